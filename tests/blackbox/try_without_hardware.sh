#!/usr/bin/env bash
# Runs the tool against a simulated module, no adapter needed:
#   sudo tests/blackbox/try_without_hardware.sh BLECONF BLECONF-SIM [bleconf-sim options...]
# As root, in a private mount namespace (nothing outside it changes), a fake FTDI port ttyUSB0
# is listed in /sys/class/tty and /dev/ttyUSB0 is the simulator's pseudo terminal. The tool
# opens on the current display; every line it sends is recorded in bleconf-sim-record.jsonl
# in the current folder. Closing the window ends the simulator too.
set -uo pipefail

if [ $# -lt 2 ]; then
  echo "usage: sudo $0 BLECONF BLECONF-SIM [bleconf-sim options...]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "run it as root (sudo): it needs a mount namespace" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: start it from a desktop session, or under xvfb-run" >&2; exit 1; }
if [ -z "${BB_IN_NAMESPACE:-}" ]; then
  BB_IN_NAMESPACE=1 exec unshare -m --propagation private "$0" "$@"
fi

tool=$(realpath "$1")
BB_SIM=$(realpath "$2")
shift 2
BB_OUT=$PWD
record=$PWD/bleconf-sim-record.jsonl
BB_PIDS=()
bb_track() { BB_PIDS+=("$1"); }
bb_fail() { echo "$*" >&2; }
source "$here/lib_check.sh"
source "$here/lib_adapter.sh"

BB_SCRATCH=$(mktemp -d /tmp/bleconf-try.XXXXXX) || exit 1
trap 'for pid in "${BB_PIDS[@]}"; do stop_pid "$pid"; done; umount -l "$BB_SCRATCH"; rmdir "$BB_SCRATCH"' EXIT
mount -t tmpfs bb-scratch "$BB_SCRATCH" && fake_sysfs && fake_dev || exit 1
start_sim "$record" "$@" && plug_adapter || exit 1
echo "simulated module on $SIM_SLAVE as /dev/ttyUSB0; lines recorded in $record"
env -u QT_QPA_PLATFORM "$tool"

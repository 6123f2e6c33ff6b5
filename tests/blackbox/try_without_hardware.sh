#!/usr/bin/env bash
# Runs the tool against a simulated module, no adapter needed:
#   tests/blackbox/try_without_hardware.sh BLECONF BLECONF-SIM [bleconf-sim options...]
# In a private mount namespace (nothing outside it changes), a fake FTDI port ttyUSB0 is
# listed in /sys/class/tty and /dev/ttyUSB0 is the simulator's pseudo terminal. That needs
# root: started by another user it asks sudo, or prints the `su -c` command to run.
# The tool and the simulator run as the user who asked for them (sudo's or pkexec's caller,
# TRY_AS_USER, else the owner of BLECONF), so every file they write stays that user's. The
# tool opens on the current display; every line it sends is recorded in
# bleconf-sim-record.jsonl in the current folder. Closing the window ends the simulator too.
set -uo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 BLECONF BLECONF-SIM [bleconf-sim options...]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: start it from a desktop session, or under xvfb-run" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ]; then
  # Again as root (through sudo, or the su command printed), naming who asked and their display.
  source "$here/../../scripts/lib_root.sh"
  keep=(TRY_AS_USER="$(id -un)" DISPLAY="$DISPLAY")
  [ -z "${XAUTHORITY:-}" ] || keep+=(XAUTHORITY="$XAUTHORITY")
  as_root "$(printf '%q ' "${keep[@]}" "$0" "$@")"
  exit
fi
if [ -z "${BB_IN_NAMESPACE:-}" ]; then
  BB_IN_NAMESPACE=1 exec unshare -m --propagation private "$0" "$@"
fi

tool=$(realpath "$1")
BB_SIM=$(realpath "$2")
shift 2

# The user to run as: who called sudo or pkexec, or who the su command names, else whoever
# built the tool. Root's own build runs as root.
if [ -n "${TRY_AS_USER:-}" ]; then
  uid=$(id -u "$TRY_AS_USER") || exit 1
elif [ -n "${SUDO_UID:-}" ]; then
  uid=$SUDO_UID
elif [ -n "${PKEXEC_UID:-}" ]; then
  uid=$PKEXEC_UID
else
  uid=$(stat -c %u "$tool")
fi
IFS=: read -r user _ _ gid _ home _ < <(getent passwd "$uid") || { echo "no user with id $uid" >&2; exit 1; }
as_user=()
if [ "$uid" -ne 0 ]; then
  as_user=(setpriv --reuid="$uid" --regid="$gid" --init-groups
    env -u XDG_RUNTIME_DIR HOME="$home" USER="$user" LOGNAME="$user")
  [ -d "/run/user/$uid" ] && as_user+=(XDG_RUNTIME_DIR="/run/user/$uid")
fi

BB_OUT=$PWD
record=$PWD/bleconf-sim-record.jsonl
BB_PIDS=()
bb_track() { BB_PIDS+=("$1"); }
bb_fail() { echo "$*" >&2; }
source "$here/lib_check.sh"
source "$here/lib_adapter.sh"

BB_SCRATCH=$(mktemp -d /tmp/bleconf-try.XXXXXX) || exit 1
trap 'for pid in "${BB_PIDS[@]}"; do stop_pid "$pid"; done; umount -l "$BB_SCRATCH"; rmdir "$BB_SCRATCH"' EXIT
mount -t tmpfs bb-scratch "$BB_SCRATCH" || exit 1
# The simulator starts before /dev is replaced: the replacement's ptmx is only for root.
"${as_user[@]}" touch "$BB_OUT/sim.log" || exit 1
BB_SIM_AS=("${as_user[@]}")
start_sim "$record" "$@" && fake_sysfs && fake_dev && plug_adapter || exit 1
echo "simulated module on $SIM_SLAVE as /dev/ttyUSB0; lines recorded in $record"
echo "bleconf runs as $user"
"${as_user[@]}" env -u QT_QPA_PLATFORM "$tool"

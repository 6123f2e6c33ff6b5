#!/usr/bin/env bash
# Black-box run of the real tool:
#   run_blackbox.sh BLECONF BLECONF-SIM BB_CLOSE_WINDOW BB_CONTROL_CENTRES OUT-FOLDER
#
# As root, in a private mount namespace, a fake FTDI adapter ttyUSB0 is backed by bleconf-sim,
# the tool runs under its own Xvfb and is driven with xdotool like a person would. Screenshots
# and logs go to OUT-FOLDER. Exits 0 when every scenario passes, 1 otherwise, and 77 (skip)
# where root, mount namespaces or the X tools are missing. BB_SCENARIOS (a blank-separated list
# of scenario names) picks some of the scenarios.
set -uo pipefail

if [ $# -ne 5 ]; then
  echo "usage: $0 BLECONF BLECONF-SIM BB_CLOSE_WINDOW BB_CONTROL_CENTRES OUT-FOLDER" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)

skip() {
  echo "SKIP: $*" >&2
  exit 77
}

if [ -z "${BB_IN_NAMESPACE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || skip "needs root (mount namespace, tmpfs and bind mounts)"
  for tool in unshare mount umount mountpoint Xvfb xdotool xclip xprop xwininfo import timeout; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  for file in "$1" "$2" "$3" "$4"; do [ -x "$file" ] || { echo "not executable: $file" >&2; exit 2; }; done
  unshare -m --propagation private true 2>/dev/null || skip "cannot make a private mount namespace here"
  BB_IN_NAMESPACE=1 exec unshare -m --propagation private "$0" "$@"
fi

BB_TOOL=$(realpath "$1")
BB_SIM=$(realpath "$2")
BB_CLOSE_WINDOW=$(realpath "$3")
BB_CONTROL_CENTRES=$(realpath "$4")
mkdir -p "$5" && BB_OUT=$(realpath "$5") || exit 2
rm -f "$BB_OUT"/*.png "$BB_OUT"/*.log "$BB_OUT"/*.jsonl

BB_PIDS=()
bb_track() { BB_PIDS+=("$1"); }

source "$here/lib_check.sh"
source "$here/lib_adapter.sh"
source "$here/lib_x11.sh"
load_control_centres || { echo "no control positions from $BB_CONTROL_CENTRES" >&2; exit 2; }

cleanup() {
  bb_signal_tracked TERM
  sleep 0.2
  bb_signal_tracked KILL
  wait 2>/dev/null
  # The mounts end with the namespace; only the scratch folder on the real disk stays.
  umount -l "$BB_SCRATCH" 2>/dev/null
  rmdir "$BB_SCRATCH" 2>/dev/null
}

BB_SCRATCH=$(mktemp -d /tmp/bleconf-blackbox.XXXXXX) || exit 1
trap cleanup EXIT
trap 'exit 1' INT TERM
mount -t tmpfs bb-scratch "$BB_SCRATCH" || skip "cannot mount a tmpfs"
fake_sysfs || skip "cannot put a fake port list over /sys/class/tty"
fake_dev || skip "cannot put a copy of /dev in place"
start_x || exit 1

# BB_SCENARIOS="ibeacon unplug" runs only those.
read -r -a scenarios <<<"${BB_SCENARIOS:-presets ibeacon name_and_settings readonly_folder port_held unplug close_at_once}"
failed=()
for scenario in "${scenarios[@]}"; do
  source "$here/scenario_$scenario.sh"
  echo "== $scenario"
  started=$SECONDS
  BB_FAILURES=0
  "scenario_$scenario"
  [ "$BB_FAILURES" -eq 0 ] || failed+=("$scenario")
  # Whatever the scenario left running goes; the next one starts from a clean slate.
  [ -n "${TOOL_PID:-}" ] && stop_pid "$TOOL_PID"
  [ -n "${SIM_PID:-}" ] && stop_pid "$SIM_PID"
  TOOL_PID="" SIM_PID=""
  unplug_adapter
  echo "   $((SECONDS - started)) s, $([ "$BB_FAILURES" -eq 0 ] && echo passed || echo FAILED)"
done

echo "screenshots and logs: $BB_OUT"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
echo "all black-box scenarios passed"

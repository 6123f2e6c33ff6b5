#!/usr/bin/env bash
# Black-box run of the real station window:
#   station_blackbox.sh BLECONF-STATION BLECONF-CLI BLECONF-SIM BB_CLOSE_WINDOW OUT-FOLDER
#
# bleconf-station runs a four-slot station under its own Xvfb, one bleconf-sim a slot, on a SQLite
# pool made with bleconf-cli. The script is the operator: it reads each tile's colour off the
# screen, takes a module out when its tile shows PASS and seats a new one, clicks the tiles'
# buttons, and closes the window. The pool's export and the simulators' records say what really
# happened; a screenshot of each tile state goes to OUT-FOLDER. Exits 0 when every run passes,
# 1 otherwise, and 77 (skip) where the X tools are missing. ST_RUNS (a blank-separated list:
# line, faults) picks some of the runs.
set -uo pipefail

if [ $# -ne 5 ]; then
  echo "usage: $0 BLECONF-STATION BLECONF-CLI BLECONF-SIM BB_CLOSE_WINDOW OUT-FOLDER" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)

skip() {
  echo "SKIP: $*" >&2
  exit 77
}

for tool in Xvfb xdpyinfo xdotool import convert od timeout; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
for file in "$1" "$2" "$3" "$4"; do [ -x "$file" ] || { echo "not executable: $file" >&2; exit 2; }; done

BB_STATION=$(realpath "$1")
BB_CLI=$(realpath "$2")
BB_SIM=$(realpath "$3")
BB_CLOSE_WINDOW=$(realpath "$4")
mkdir -p "$5" && BB_OUT=$(realpath "$5") || exit 2
rm -f "$BB_OUT"/*.png "$BB_OUT"/*.log "$BB_OUT"/*.jsonl

BB_PIDS=()
bb_track() { BB_PIDS+=("$1"); }

source "$here/lib_check.sh"
source "$here/lib_adapter.sh"
source "$here/lib_x11.sh"
source "$here/station_lib.sh"
source "$here/station_runs.sh"

cleanup() {
  bb_signal_tracked TERM
  sleep 0.2
  bb_signal_tracked KILL
  wait 2>/dev/null
  rm -rf "$BB_SCRATCH"
}

# This run's own folder: its pools, station files, control FIFOs and screen grabs.
BB_SCRATCH=$(mktemp -d /tmp/bleconf-station-blackbox.XXXXXX) || exit 1
trap cleanup EXIT
trap 'exit 1' INT TERM
start_x || exit 1

read -r -a runs <<<"${ST_RUNS:-line faults}"
failed=()
for run in "${runs[@]}"; do
  echo "== $run"
  started=$SECONDS
  BB_FAILURES=0
  "station_run_$run"
  [ "$BB_FAILURES" -eq 0 ] || failed+=("$run")
  # Whatever the run left running goes; the next one starts from a clean slate.
  [ -n "${STATION_PID:-}" ] && stop_pid "$STATION_PID"
  for slot in "${!SLOT_SIM[@]}"; do stop_pid "${SLOT_SIM[$slot]}"; done
  STATION_PID=""
  SLOT_SIM=()
  echo "   $((SECONDS - started)) s, $([ "$BB_FAILURES" -eq 0 ] && echo passed || echo FAILED)"
done

echo "screenshots, records and logs: $BB_OUT"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
echo "all station black-box runs passed"

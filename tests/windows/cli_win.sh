#!/usr/bin/env bash
# cli_win.sh WINE CLI_EXE SIM COM5_LINK WORK: bleconf-cli.exe under Wine against the module
# simulator on the pseudo terminal that Wine serves as COM5: a set with reply pacing, a batch of
# several units with its report, a silent module, an unplug, Ctrl+C during a batch, a second
# run on a report that a first run holds, and the rerun once that first run is killed.
# Expects the Wine prefix and its wineserver to be up.
set -uo pipefail
[ $# -eq 5 ] || { echo "usage: $0 WINE CLI_EXE SIM COM5_LINK WORK" >&2; exit 2; }
wine=$1 cli=$2 sim=$3 com5=$4 work=$5/cli
mkdir -p "$work"
source "$(dirname "$0")/lib_cli_win.sh"
held_pid=

cleanup() {
  stop_sim
  [ -n "$held_pid" ] && kill -KILL "$held_pid" 2>/dev/null
  exec 7>&- 2>/dev/null
}
trap cleanup EXIT

cli --version
version_line() { tr -d '\r' <"$work/out" | grep -qxE 'bleconf-cli [0-9]+\.[0-9]+\.[0-9]+'; }
check "--version" version_line

start_sim --reply-delay-ms 20
cli set --port COM5 --name BLE01 --mac 11:22:33:44:55:66 --pace reply --json
check "set with reply pacing" [ "$code" = 0 ]
check "set: each line's reply" has "$work/out" '"event":"reply","line":2,"port":"COM5","t_ms"'
check "set: the module got both lines" [ "$(lines_received)" = 2 ]

printf 'name\nU1\nU2\nU3\n' >"$work/plan.csv"
rm -f "$work/report.jsonl"
cli batch --port '\\.\COM5' --plan "$work/plan.csv" --report "$work/report.jsonl" \
  --pace reply --no-prompt -q
check "batch of three units" [ "$code" = 0 ]
check "batch: three units done on record" [ "$(grep -c '"result":"done"' "$work/report.jsonl")" = 3 ]
check "batch: the module got three names" [ "$(grep -c 'AT+NAMEU' "$work/record.jsonl")" = 3 ]

start_sim --silent
cli set --port COM5 --name BLE01 --pace reply --reply-timeout 300
check "a silent module: exit 5" [ "$code" = 5 ]
check "a silent module: the line named" has "$work/err" "no reply to AT+NAMEBLE01"

start_sim --hangup-after-lines 1
cli set --port COM5 --name BLE01 --mac 11:22:33:44:55:66 --pace reply
check "an unplug: exit 4" [ "$code" = 4 ]
check "an unplug: said so" has "$work/err" "port lost"

# Ctrl+C (Wine turns SIGINT into the console's Ctrl+C event): the unit on the wire finishes
# and is recorded, no further unit starts, the report stays whole.
start_sim --reply-delay-ms 60
printf 'name,mac\n' >"$work/plan6.csv"
for n in 1 2 3 4 5 6; do printf 'N%s,00:00:00:00:00:0%s\n' $n $n >>"$work/plan6.csv"; done
rm -f "$work/stopped.jsonl"
"$wine" "$cli" batch --port COM5 --plan "$work/plan6.csv" --report "$work/stopped.jsonl" \
  --pace reply --no-prompt -q >"$work/out" 2>"$work/err" &
batch_pid=$!
for _ in $(seq 300); do
  [ "$(lines_received)" -ge 3 ] && break  # the second unit is on the wire
  sleep 0.02
done
kill -INT "$batch_pid"
wait "$batch_pid"
code=$?
units=$(wc -l <"$work/stopped.jsonl")
check "Ctrl+C: exit 1, rows left" [ "$code" = 1 ]
check "Ctrl+C: said so" has "$work/err" "stopping"
check "Ctrl+C: units on record, each done" \
  [ "$units" -ge 2 -a "$units" -lt 6 -a "$(grep -c '"result":"done"' "$work/stopped.jsonl")" = "$units" ]
check "Ctrl+C: no unit cut short" [ "$(lines_received)" = $((2 * units)) ]

# A first run waits for Enter after its first unit, holding its report; a second run on the
# same report stops before it opens a port, and names the first.
start_sim
rm -f "$work/held.jsonl" "$work/input"
mkfifo "$work/input"
"$wine" "$cli" batch --port COM5 --plan "$work/plan.csv" \
  --report "$work/held.jsonl" --pace reply -q <"$work/input" >/dev/null 2>"$work/held.err" &
held_pid=$!
exec 7>"$work/input"
for _ in $(seq 200); do
  grep -q "press Enter" "$work/held.err" 2>/dev/null && break
  sleep 0.05
done
cli batch --port COM5 --plan "$work/plan.csv" --report "$work/held.jsonl" --pace reply --no-prompt
check "a held report: exit 2" [ "$code" = 2 ]
check "a held report: the holder named" has "$work/err" "is in use by another run (process "
check "a held report: its program named" has "$work/err" "bleconf-cli.exe)"
check "a held report: nothing more sent" [ "$(lines_received)" = 1 ]
# Killed, the first run leaves no lock behind: the rerun does the rows left.
kill -KILL "$held_pid"
wait "$held_pid" 2>/dev/null
held_pid=
exec 7>&-
cli batch --port COM5 --plan "$work/plan.csv" --report "$work/held.jsonl" --pace reply \
  --no-prompt -q
check "a killed holder: the rerun runs" [ "$code" = 0 ]
check "a killed holder: the rows left, once" [ "$(grep -c 'AT+NAMEU' "$work/record.jsonl")" = 3 ]
stop_sim

[ "$failures" = 0 ] || { echo "$failures bleconf-cli.exe checks failed" >&2; exit 1; }
echo "bleconf-cli.exe passed its checks under Wine"

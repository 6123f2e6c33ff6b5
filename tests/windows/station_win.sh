#!/usr/bin/env bash
# bleconf-station.exe under Wine on the X display in DISPLAY, as an operator runs it: a station
# of two slots, COM5 and COM6, made by bleconf-cli.exe `station init` on a SQLite pool of four
# identities, with the presence probe. The module simulator plays a module on each port: the one
# on COM5 is seated from the start, the one on COM6 only once the station runs. Each seated
# module gets exactly one identity and then nothing more while it stays seated; the module on
# COM5 is taken out and a new one seated, which gets one more. The window is closed as a window
# manager closes it and the program must end with 0; then the pool has exactly the names the
# modules received as done (each in one module, none twice), the fourth still free, and the
# station's report has the same names. Pictures of the window go to OUT.
#
# station_win.sh WINE CLI_EXE STATION_EXE SIM CLOSE_WINDOW COM5_LINK COM6_LINK WORK OUT
# (CLOSE_WINDOW: bb_close_window; COMn_LINK: the paths that Wine's COM5 and COM6 name; WORK: a
# scratch folder, OUT: the pictures' folder; both are emptied first). Wine's prefix and its
# wineserver are the caller's, with both ports mapped (HKLM\Software\Wine\Ports).
set -uo pipefail
[ $# -eq 9 ] || {
  echo "usage: $0 WINE CLI_EXE STATION_EXE SIM CLOSE_WINDOW COM5_LINK COM6_LINK WORK OUT" >&2
  exit 2
}
wine=$1 cli=$2 station_exe=$3 sim=$4 close_window=$5 com5=$6 com6=$7 work=$8/station out=$9
# shellcheck source=../blackbox/lib_check.sh
source "$(dirname "$0")/../blackbox/lib_check.sh"

rm -rf "$work" "$out"
# The station's files live in a folder named in Chinese, as on a Chinese Windows.
folder=$work/工位
mkdir -p "$folder" "$out"
sim5_pid= sim6_pid= station_pid=

finish() {
  [ -n "$station_pid" ] && kill "$station_pid" 2>/dev/null
  [ -n "$sim5_pid" ] && kill "$sim5_pid" 2>/dev/null
  [ -n "$sim6_pid" ] && kill "$sim6_pid" 2>/dev/null
  wait 2>/dev/null
}
trap finish EXIT

# fail_now WHY: what is wrong and the station's state as far as it shows, then the end.
fail_now() {
  bb_fail "$1"
  [ -n "$window" ] && timeout 20 import -window "$window" "$out/failed.png" 2>/dev/null
  timeout 20 import -window root "$out/failed-screen.png" 2>/dev/null
  for file in "$work"/module-com5.jsonl "$work"/module-com6.jsonl "$folder/st-w.jsonl"; do
    [ -f "$file" ] && { echo "--- $file:" >&2; tail -n 15 "$file" >&2; }
  done
  echo "bleconf-station.exe under Wine: failed; pictures and files in $out and $work" >&2
  exit 1
}

# cli ARGS...: bleconf-cli.exe, bounded; status in $code, output in $work/out and $work/err.
cli() {
  timeout --foreground 60 "$wine" "$cli" "$@" >"$work/out" 2>"$work/err"
  code=$?
  tr -d '\r' <"$work/out" >"$work/out.txt"
}
cli_or_fail() {
  cli "$@"
  [ "$code" = 0 ] || fail_now "bleconf-cli.exe $1 $2 ended with $code: $(cat "$work/err")"
}

# Each port must be the link Wine maps it to, or the station would find no adapter there.
for port in com5 com6; do
  link=${!port}
  mapped=$(readlink "${WINEPREFIX:-$HOME/.wine}/dosdevices/$port" 2>/dev/null)
  [ "$mapped" = "$link" ] || {
    echo "Wine maps ${port^^} to '$mapped', not to $link: add it under HKLM\\Software\\Wine\\Ports" \
      "before the wineserver starts" >&2
    exit 2
  }
done

window=
# The programs are given Windows paths (Z:\...), as on Windows; the station file keeps them.
windows_folder=$("$wine" winepath -w "$folder" 2>/dev/null | tr -d '\r')
[ -n "$windows_folder" ] || fail_now "winepath gave no Windows path for $folder"
pool="$windows_folder\池.db" report=$folder/st-w.jsonl station_file="$windows_folder\st-w.json"
cli_or_fail pool init --pool "$pool"
cli_or_fail pool add --pool "$pool" --count 4 --name-pattern 'W-##' --mac-first C0:22:33:55:00:01
cli_or_fail station init --pool "$pool" --station st-w --slot 1=COM5 --slot 2=COM6 \
  --report "$windows_folder\st-w.jsonl" --pace reply --reply-timeout 5000 --output "$station_file"
expect_match "station init names both slots" 'wrote .*: 2 slots' "$(cat "$work/out.txt")"

# The modules: each simulator records what its port received and which module was seated.
record5=$work/module-com5.jsonl record6=$work/module-com6.jsonl
"$sim" --link "$com5" --record "$record5" --control "$work/com5.control" >"$work/sim5.out" 2>&1 &
sim5_pid=$!
"$sim" --link "$com6" --record "$record6" --control "$work/com6.control" --start-removed \
  >"$work/sim6.out" 2>&1 &
sim6_pid=$!
wait_until 10 test -e "$com5" -a -p "$work/com5.control" -a -e "$com6" -a -p "$work/com6.control" ||
  fail_now "the simulators made no ports"

# control FIFO remove|seat: takes the module out of its adapter or seats a new one.
control() {
  timeout 10 sh -c 'echo "$2" >"$1"' control "$1" "$2" || fail_now "cannot write '$2' to $1"
}
# names RECORD MODULE: the names that module received (AT+NAME lines), one a line.
names() {
  grep '"line": "AT+NAME' "$1" 2>/dev/null | grep -F "\"module\": $2}" |
    sed 's/.*"line": "AT+NAME\([^"]*\)".*/\1/'
}
count_names() { names "$1" "$2" | grep -c .; }
# Lines received while no module was seated (the probe going unanswered).
unanswered() { grep -c '"removed": true' "$1" 2>/dev/null; }
unanswered_at_least() { [ "$(unanswered "$1")" -ge "$2" ]; }
# probes_before_unit RECORD MODULE: how many probe lines that module answered before the first
# line of its unit.
probes_before_unit() {
  awk -v tail="\"module\": $2}" 'index($0, tail) && /"line": "AT",/ { probes++ }
    index($0, tail) && /"line": "AT\+/ { print probes + 0; exit }' "$1"
}
at_least_two_probes() {
  local probes
  probes=$(probes_before_unit "$2" "$3")
  expect_match "$1: the unit started after two answered probes (answered: ${probes:-none})" \
    '^([2-9]|[1-9][0-9]+)$' "$probes"
}
done_in_report() { grep -c '"result":"done"' "$report" 2>/dev/null; }
reports_done() { [ "$(done_in_report)" -ge "$1" ]; }

"$wine" "$station_exe" "$station_file" >"$work/station.out" 2>&1 &
station_pid=$!
find_window() {
  window=$(timeout 10 xdotool search --onlyvisible --name '^bleconf-station .' 2>/dev/null | head -1)
  [ -n "$window" ]
}
error_box() { timeout 10 xdotool search --onlyvisible --name '^bleconf-station$' >/dev/null 2>&1; }
window_or_box() { find_window || error_box || ! kill -0 "$station_pid" 2>/dev/null; }
wait_until 90 window_or_box
if ! find_window; then
  error_box && fail_now "bleconf-station.exe showed an error box instead of its window"
  fail_now "no station window appeared; the program said: $(cat "$work/station.out")"
fi

# The seated module on COM5 is probed, answers twice and is configured once.
wait_until 90 reports_done 1 || fail_now "the module on COM5 was not configured"
expect_eq "the module on COM5 received one name" 1 "$(count_names "$record5" 1)"
at_least_two_probes "the module on COM5" "$record5" 1
# The empty slot is probed but nothing more is sent there.
wait_until 30 unanswered_at_least "$record6" 2 || fail_now "the empty slot 2 was never probed"
expect_eq "the empty slot 2 was sent nothing but the probe" "" \
  "$(grep '"removed": true' "$record6" | grep -v '"line": "AT",')"

control "$work/com6.control" seat
wait_until 90 reports_done 2 || fail_now "the module seated on COM6 was not configured"
# Both modules stay seated with their results: several probe periods pass without a new unit.
sleep 5
expect_eq "names on COM5 while it stays seated" 1 "$(count_names "$record5" 1)"
expect_eq "names on COM6 while it stays seated" 1 "$(count_names "$record6" 1)"
at_least_two_probes "the module seated on COM6" "$record6" 1
expect_eq "units in the report while both stay seated" 2 "$(done_in_report)"
timeout 20 import -window "$window" "$out/two-passed.png" || bb_fail "no picture of the window"

# The module on COM5 is taken out: once the probe has gone unanswered three times the slot is
# empty (a fourth unanswered probe shows it), and a new module seated there gets the next name.
before=$(unanswered "$record5")
control "$work/com5.control" remove
wait_until 60 unanswered_at_least "$record5" $((before + 4)) ||
  fail_now "slot 1 was not probed after its module was taken out"
control "$work/com5.control" seat
wait_until 90 reports_done 3 || fail_now "the new module on COM5 was not configured"
sleep 5
expect_eq "names of the first module on COM5" 1 "$(count_names "$record5" 1)"
expect_eq "names of the second module on COM5" 1 "$(count_names "$record5" 2)"
expect_eq "names on COM6" 1 "$(count_names "$record6" 1)"
at_least_two_probes "the second module on COM5" "$record5" 2
expect_eq "units in the report" 3 "$(done_in_report)"
timeout 20 import -window "$window" "$out/three-passed.png" || bb_fail "no picture of the window"

# Closed as a window manager's close button closes it: nothing is on the wire, so it ends at
# once, with 0.
"$close_window" "$window" || fail_now "the close request was not sent"
closed_at=$SECONDS
station_gone() { ! kill -0 "$station_pid" 2>/dev/null; }
if ! wait_until 30 station_gone; then
  error_box && fail_now "the station asked before closing: a unit was still on the wire"
  fail_now "bleconf-station.exe did not end within 30 s of its window's close"
fi
wait "$station_pid"
code=$?
station_pid=
window=
expect_eq "bleconf-station.exe's exit status" 0 "$code"
echo "bleconf-station.exe ended $((SECONDS - closed_at)) s after its window was closed"

# Every name a module received, once: exactly the pool's done identities and the report's.
received=$( (names "$record5" 1; names "$record5" 2; names "$record6" 1) | sort)
expect_eq "names received, each by one module" "$(sort -u <<<"$received")" "$received"
expect_eq "three names received" 3 "$(grep -c . <<<"$received")"
cli_or_fail pool export --pool "$pool" --format csv
in_state() {
  awk -F, -v want="$1" 'NR == 1 { for (i = 1; i <= NF; i++) { if ($i == "name") n = i; if ($i == "state") s = i }; next }
                        $s == want { print $n }' "$work/out.txt" | sort
}
expect_eq "the pool's done identities are the names received" "$received" "$(in_state "done")"
expect_eq "the fourth identity is still free" "W-04" "$(in_state "free")"
cli_or_fail pool status --pool "$pool" --json
expect_match "pool status: three done" '"done":3' "$(cat "$work/out.txt")"
in_report=$(grep '"result":"done"' "$report" | grep -o '"name":"[^"]*"' | sed 's/"name":"\(.*\)"/\1/' | sort)
expect_eq "the report's done units are the names received" "$received" "$in_report"

if [ "$BB_FAILURES" -ne 0 ]; then
  echo "bleconf-station.exe under Wine: $BB_FAILURES failure(s); pictures in $out, files in $work" >&2
  exit 1
fi
echo "bleconf-station.exe under Wine passed: two slots, three modules, names $(xargs <<<"$received"); pictures in $out"

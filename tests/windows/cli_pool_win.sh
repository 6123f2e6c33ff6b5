#!/usr/bin/env bash
# cli_pool_win.sh WINE CLI_EXE SIM COM5_LINK WORK: bleconf-cli.exe with an identity pool under
# Wine, against the module simulator on the pseudo terminal that Wine serves as COM5. The pool,
# its lock and the reports live in a folder named in Chinese. Three units from the pool; a
# silent module (its identity in doubt); a station killed mid-unit and started again without
# and with --resume; a second start with the same station name while the first runs; a pool
# URI that asks for TLS. Expects the Wine prefix and its wineserver to be up.
set -uo pipefail
[ $# -eq 5 ] || { echo "usage: $0 WINE CLI_EXE SIM COM5_LINK WORK" >&2; exit 2; }
wine=$1 cli=$2 sim=$3 com5=$4 work=$5/cli-pool
folder=$work/产线数据
rm -rf "$work"
mkdir -p "$folder"
source "$(dirname "$0")/lib_cli_win.sh"
station_pid=

kill_station() {
  if [ -n "$station_pid" ]; then
    kill -KILL "$station_pid" 2>/dev/null
    wait "$station_pid" 2>/dev/null
  fi
  station_pid=
}
cleanup() {
  stop_sim
  kill_station
}
trap cleanup EXIT

names_received() { grep -o 'AT+NAME[A-Z0-9-]*' "$work/record.jsonl" 2>/dev/null | sed 's/AT+NAME//' | tr '\n' ' '; }
# state_of POOL NAME: the identity's state as pool export gives it.
state_of() {
  "$wine" "$cli" pool export --pool "$1" --format csv 2>/dev/null | tr -d '\r' |
    awk -F, -v name="$2" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "state") s = i; next }
                           $0 ~ "(^|,)" name "," { print $s }'
}
new_pool() {  # new_pool FILE COUNT: a pool of COUNT identities P-01...
  rm -f "$1"
  cli pool init --pool "$1" && cli pool add --pool "$1" --count "$2" --name-pattern 'P-##' \
    --mac-first C0:22:33:44:00:01
  [ "$code" = 0 ] || { echo "cannot make the pool $1:" >&2; cat "$work/err" >&2; exit 1; }
}
# start_station POOL REPORT [options...]: a batch in the background, waiting long for replies.
start_station() {
  local pool=$1 report=$2
  shift 2
  "$wine" "$cli" batch --pool "$pool" --station st-1 --port COM5 --report "$report" \
    --pace reply --reply-timeout 60000 --no-prompt -q "$@" >/dev/null 2>"$work/station.err" &
  station_pid=$!
  for _ in $(seq 400); do
    [ "$(lines_received)" -ge 1 ] && return 0
    sleep 0.05
  done
  echo "the station sent nothing" >&2
  cat "$work/station.err" >&2
  exit 1
}
batch() {  # batch POOL REPORT [options...]: station st-1 on COM5
  local pool=$1 report=$2
  shift 2
  cli batch --pool "$pool" --station st-1 --port COM5 --report "$report" --pace reply \
    --reply-timeout 300 --no-prompt "$@"
}

pool=$folder/池.db
new_pool "$pool" 3
check "the pool in a Chinese folder, with its lock" [ -f "$pool" ]
cli pool --help
check "pool --help lists the subcommands" has "$work/out" "resolve"

start_sim --reply-delay-ms 20
batch "$pool" "$folder/报告.jsonl" -q
check "three units from the pool: exit 0" [ "$code" = 0 ]
check "three units: the module got each identity once" [ "$(names_received)" = "P-01 P-02 P-03 " ]
check "three units: done in the pool" \
  [ "$(state_of "$pool" P-01)$(state_of "$pool" P-02)$(state_of "$pool" P-03)" = donedonedone ]
check "three units: the report in the Chinese folder" \
  [ "$(grep -c '"result":"done"' "$folder/报告.jsonl")" = 3 ]
cli pool status --pool "$pool" --json
check "pool status: station st-1 did three" has "$work/out" '"done":3'

pool=$folder/静默.db
new_pool "$pool" 1
start_sim --silent
batch "$pool" "$work/silent.jsonl" -q
check "a silent module: exit 5" [ "$code" = 5 ]
check "a silent module: its identity is in doubt" [ "$(state_of "$pool" P-01)" = in_doubt ]
cli pool add --pool "$pool" --count 1 --name-pattern 'P-##' --first-number 2 \
  --mac-first C0:22:33:44:00:02
start_sim
batch "$pool" "$work/silent.jsonl" -q
check "the next module gets the next identity" [ "$(names_received)" = "P-02 " ]
cli pool resolve --pool "$pool" --release 1
check "pool resolve releases the identity in doubt" [ "$(state_of "$pool" P-01)" = free ]

# Killed mid-unit while the module is silent; started again while the killed one is gone.
for resume in no yes; do
  pool=$folder/中断-$resume.db report=$folder/中断-$resume.jsonl
  rm -f "$report"
  new_pool "$pool" 2
  start_sim --silent
  start_station "$pool" "$report"
  if [ "$resume" = no ]; then
    # The first station still runs: a second start with its name is refused.
    cli batch --pool "$pool" --station st-1 --port COM5 --report "$work/second.jsonl" \
      --pace reply --no-prompt
    check "the same station twice: exit 9" [ "$code" = 9 ]
    check "the same station twice: the holder named" has "$work/err" "bleconf-cli.exe"
    check "the same station twice: nothing more sent" [ "$(lines_received)" = 1 ]
  fi
  kill_station
  start_sim
  options=(-q)
  [ "$resume" = yes ] && options+=(--resume)
  batch "$pool" "$report" "${options[@]}"
  check "killed, restarted (--resume $resume): exit 0" [ "$code" = 0 ]
  check "killed, restarted (--resume $resume): the held identity named" \
    has "$work/err" "identity 1 (name P-01, MAC C02233440001) on COM5"
  if [ "$resume" = yes ]; then
    check "--resume sends the held identity again" has "$work/err" "sent again on"
    check "--resume: the module got both" [ "$(names_received)" = "P-01 P-02 " ]
    check "--resume: the held identity is done" [ "$(state_of "$pool" P-01)" = done ]
  else
    check "no --resume: the held identity is in doubt" [ "$(state_of "$pool" P-01)" = in_doubt ]
    check "no --resume: the module got the next" [ "$(names_received)" = "P-02 " ]
  fi
  check "killed, restarted (--resume $resume): the next is done" \
    [ "$(state_of "$pool" P-02)" = done ]
done
stop_sim

cli pool status --pool 'postgresql://station@127.0.0.1:9/line?sslmode=require'
check "sslmode=require: refused, exit 9" [ "$code" = 9 ]
check "sslmode=require: says this build has no TLS" has "$work/err" "without TLS"
PGSSLMODE=verify-full cli pool status --pool 'postgresql://station@127.0.0.1:9/line'
check "PGSSLMODE=verify-full: refused, exit 9" [ "$code" = 9 ]
check "PGSSLMODE=verify-full: says this build has no TLS" has "$work/err" "(sslmode=verify-full)"

[ "$failures" = 0 ] || { echo "$failures bleconf-cli.exe pool checks failed" >&2; exit 1; }
echo "bleconf-cli.exe with an identity pool passed its checks under Wine"

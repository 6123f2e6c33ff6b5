#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all in one go, then prints one table: each
# figure, its goal, and whether it is met. Nothing here fails on a number; a missed goal is
# a line in the table. Needs Xvfb and xvfb-run (scripts/install-deps.sh installs them); the
# cutecom row runs only when cutecom is installed (apt-get install cutecom).
#
#   scripts/bench.sh [ROUNDS]     ROUNDS: start-up rounds per program (default 15)
#
# BLECONF_BENCH_BUILD names the build folder (default build-bench). The raw outputs stay in
# <build folder>/bench-results.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-15}
build=${BLECONF_BENCH_BUILD:-build-bench}
results="$build/bench-results"

for tool in xvfb-run Xvfb; do
  command -v "$tool" >/dev/null || { echo "bench.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 2 --target bleconf bench_scan bench_serial bench_window bench_startup \
  startup_empty_window startup_replica_window bench_cli bench_pool bleconf-station bench_station bench_watch
mkdir -p "$results"

# The tool saves config.ini beside its executable when it closes: run a copy in a temporary
# folder. Programs that keep settings in the home folder get a temporary one too.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tool" "$scratch/home"
cp "$build/app/bleconf" "$scratch/tool/bleconf"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

gbench() {  # gbench NAME BINARY [args...]: runs a Google Benchmark program, keeps its JSON
  local name=$1
  shift
  echo "== $name" >&2
  "$@" --benchmark_format=json --benchmark_out="$results/$name.json" \
    --benchmark_out_format=json >/dev/null
}

gbench scan "$build/bench/scan/bench_scan"
gbench serial "$build/bench/serial/bench_serial"
gbench cli "$build/bench/cli/bench_cli"
gbench pool "$build/bench/cli/bench_pool"
# The line's page on 1,000,000 identities and 5,000,000 events; the SQLite pool it makes is kept
# in $build/bench/watch/watch-bench-data for the next run.
gbench watch "$build/bench/watch/bench_watch"
QT_QPA_PLATFORM=offscreen gbench window "$build/bench/window/bench_window"
QT_QPA_PLATFORM=offscreen gbench station "$build/bench/station/bench_station"

# The station window starts on a station file: one made by bleconf-cli station init, a small
# plan and 4 slots on adapters that are not there (lost tiles), as the station's own defaults
# have it (sounds on), and the same without sounds. bench_startup starts the station window
# itself, given the file (--with).
station_file() {  # station_file NAME [station init options...]: the file's path
  local name=$1 folder="$scratch/station/$1"
  shift
  mkdir -p "$folder"
  printf 'name\nBLE-00001\nBLE-00002\n' >"$folder/plan.csv"
  "$build/cli/bleconf-cli" station init -o "$folder/station.json" --plan plan.csv \
    --report report.jsonl --slot 1=/dev/bleconf-bench-absent-1 --slot 2=/dev/bleconf-bench-absent-2 \
    --slot 3=/dev/bleconf-bench-absent-3 --slot 4=/dev/bleconf-bench-absent-4 "$@" >/dev/null
  echo "$folder/station.json"
}

echo "== startup ($rounds rounds)" >&2
startup_programs=(
  "empty=$build/bench/startup/startup_empty_window"
  "replica=$build/bench/startup/startup_replica_window"
  "tool=$scratch/tool/bleconf"
  "station=$build/station_app/bleconf-station" --with "$(station_file station)"
  "quiet=$build/station_app/bleconf-station" --with "$(station_file quiet --no-sounds)"
)
peer_note="cutecom is not installed: its rows are left out (apt-get install cutecom)"
if command -v cutecom >/dev/null; then
  startup_programs+=("cutecom=$(command -v cutecom)")
  peer_note=""
fi
HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
  xvfb-run -a -s "-screen 0 1920x1200x24" \
  "$build/bench/startup/bench_startup" --rounds "$rounds" "${startup_programs[@]}" \
  >"$results/startup.txt"

# value FILE BENCHMARK KEY: a field of one benchmark in Google Benchmark's JSON output.
value() {
  awk -v want="$2" -v key="\"$3\":" '
    $1 == "\"name\":" { name = $2; gsub(/[",]/, "", name) }
    name == want && $1 == key { v = $2; gsub(/,/, "", v); print v + 0; exit }
  ' "$results/$1.json"
}
# startup LABEL COLUMN: a column of bench_startup's row for LABEL (2 = median ms,
# 5 = CPU ms, 6 = peak RSS KiB, 7 = close-to-exit ms).
startup() {
  awk -v label="$1" -v column="$2" '$1 == label { print $column }' "$results/startup.txt"
}

rows=()
row() {  # row FIGURE VALUE GOAL-TEXT MET(yes/no/-)
  rows+=("$1|$2|$3|$4")
}
# check EXPRESSION: "yes" when awk finds it true. A start-up figure of 0 means no run of that
# program showed its window (see the failed column of startup.txt): the checks ask for > 0.
check() { awk "BEGIN { print (($1) ? \"yes\" : \"no\") }"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
fmt() { awk -v v="$1" -v d="$2" 'BEGIN { printf "%.*f", d, v }'; }  # fmt VALUE DECIMALS

tool_ms=$(startup tool 2)
replica_ms=$(startup replica 2)
tool_rss=$(startup tool 6)
replica_rss=$(startup replica 6)
row "start-up, empty Qt window (floor)" "$(startup empty 2) ms" "-" "-"
row "start-up, replica window (floor)" "$replica_ms ms" "-" "-"
row "start-up, tool" "$tool_ms ms" "-" "-"
r=$(ratio "$tool_ms" "$replica_ms")
row "start-up time, tool / replica" "${r}x" "<= 1.1x" "$(check "$r > 0 && $r <= 1.1")"
r=$(ratio "$(startup tool 5)" "$(startup replica 5)")
row "start-up CPU time, tool / replica" "${r}x" "(context)" "-"
row "close to exit, tool / replica" "$(startup tool 7) / $(startup replica 7) ms" "(context)" "-"
row "peak RSS, tool / replica" "$tool_rss / $replica_rss KiB" "<= 1.1x" \
  "$(check "$tool_rss > 0 && $tool_rss <= 1.1 * $replica_rss")"
station_ms=$(startup station 2)
station_rss=$(startup station 6)
r=$(ratio "$station_ms" "$tool_ms")
row "start-up time, station window (4 lost slots) / tool" "$station_ms / $tool_ms ms (${r}x)" \
  "<= 1.2x" "$(check "$r > 0 && $r <= 1.2")"
r=$(ratio "$station_rss" "$tool_rss")
row "peak RSS, station window / tool" "$station_rss / $tool_rss KiB (${r}x)" "<= 1.2x" \
  "$(check "$r > 0 && $r <= 1.2")"
r=$(ratio "$(startup quiet 2)" "$tool_ms")
row "start-up time, station window without sounds / tool" "${r}x" "(context)" "-"
r=$(ratio "$(startup quiet 6)" "$tool_rss")
row "peak RSS, station window without sounds / tool" "${r}x" "(context)" "-"
if [ -z "$peer_note" ]; then
  cutecom_ms=$(startup cutecom 2)
  cutecom_rss=$(startup cutecom 6)
  r=$(ratio "$tool_ms" "$cutecom_ms")
  row "start-up time, tool / cutecom ($cutecom_ms ms)" "${r}x" "< 0.5x" "$(check "$r > 0 && $r < 0.5")"
  r=$(ratio "$tool_rss" "$cutecom_rss")
  row "peak RSS, tool / cutecom ($cutecom_rss KiB)" "${r}x" "< 0.5x" "$(check "$r > 0 && $r < 0.5")"
fi

v=$(value serial BM_IdleOpenPortCpu/iterations:1 cpu_ms_per_s)
row "idle CPU, port open (10 s)" "$(fmt "$v" 4) ms/s" "< 1 ms/s" "$(check "$v < 1")"
v=$(value serial BM_ReplyLatency/iterations:60/manual_time median_ms)
row "reply latency, median" "$(fmt "$v" 1) ms" "<= 55 ms" "$(check "$v <= 55")"
v=$(value serial BM_ReplyLatency/iterations:60/manual_time p95_ms)
row "reply latency, p95" "$(fmt "$v" 1) ms" "<= 55 ms" "$(check "$v <= 55")"
v=$(value window BM_ReceiveBurst/iterations:3/manual_time bytes_per_second)
row "1 MB burst to the window" "$(fmt "$v" 0) B/s" ">= 96000 B/s" "$(check "$v >= 96000")"

small=$(value window BM_AddLog/lines:1000/iterations:300/manual_time median_us)
large=$(value window BM_AddLog/lines:100000/iterations:300/manual_time median_us)
r=$(ratio "$large" "$small")
row "AddLog + repaint at 1k / 100k lines (median)" \
  "$(fmt "$small" 0) / $(fmt "$large" 0) us (${r}x)" "<= 2x" \
  "$(check "$r <= 2")"
small=$(value window BM_ReceiveIntoHistory/chunks:1000/iterations:300/manual_time median_us)
large=$(value window BM_ReceiveIntoHistory/chunks:100000/iterations:300/manual_time median_us)
r=$(ratio "$large" "$small")
row "receive handler at 1k / 100k history chunks (median)" \
  "$(fmt "$small" 1) / $(fmt "$large" 1) us (${r}x)" "<= 2x" \
  "$(check "$r <= 2")"
v=$(value window BM_ShowHistory/iterations:3/manual_time real_time)
p=$(value window BM_ShowHistory/iterations:3/manual_time painted_ms)
row "history dialog, 1 MB (painted / returned)" "$(fmt "$p" 0) / $(fmt "$v" 0) ms" "< 1000 ms" \
  "$(check "$v < 1000")"

window_unit=$(value cli BM_UnitTime/0/iterations:3/manual_time real_time)
reply_unit=$(value cli BM_UnitTime/1/iterations:20/manual_time real_time)
row "bleconf-cli unit (name + iBeacon + reset), --pace window" "$(fmt "$window_unit" 0) ms" \
  "(figure only)" "-"
r=$(awk -v a=3100 -v b="$reply_unit" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')
row "bleconf-cli unit, --pace reply (module answers after 20 ms)" \
  "$(fmt "$reply_unit" 0) ms (${r}x faster than 3.1 s)" ">= 10x" "$(check "$r >= 10")"
one=$(value cli BM_BatchUnitsPerMinute/1/iterations:3/manual_time units_per_minute)
two=$(value cli BM_BatchUnitsPerMinute/2/iterations:3/manual_time units_per_minute)
four=$(value cli BM_BatchUnitsPerMinute/4/iterations:3/manual_time units_per_minute)
r=$(ratio "$four" "$one")
row "bleconf-cli batch, units per minute on 1 / 2 / 4 adapters" \
  "$(fmt "$one" 0) / $(fmt "$two" 0) / $(fmt "$four" 0) (4 = ${r}x 1)" ">= 3.6x" \
  "$(check "$r >= 3.6")"
row "bleconf-cli batch, units per minute on 1 adapter (units back to back share one quiet)" \
  "$(fmt "$one" 0)" ">= 300" "$(check "$one >= 300")"

station_run="BM_StationAgainstBatch/16/iterations:3/manual_time"
b=$(value station "$station_run" batch_units_per_minute)
s=$(value station "$station_run" station_units_per_minute)
r=$(ratio "$s" "$b")
row "16 slots, units per minute: station window / bleconf-cli batch" \
  "$(fmt "$s" 0) / $(fmt "$b" 0) (${r}x)" ">= 0.95x" "$(check "$r > 0 && $r >= 0.95")"
median=$(value station "$station_run" event_median_ms)
p95=$(value station "$station_run" event_p95_ms)
most=$(value station "$station_run" event_max_ms)
row "16 slots, engine event to painted window: median / p95 / max" \
  "$(fmt "$median" 1) / $(fmt "$p95" 1) / $(fmt "$most" 1) ms" "p95 <= 16 ms" \
  "$(check "$p95 > 0 && $p95 <= 16")"
wait=$(value station "$station_run" wait_for_refresh_p95_ms)
paint=$(value station "$station_run" refresh_to_painted_p95_ms)
row "16 slots, event: wait for the window's refresh / refresh to painted (p95)" \
  "$(fmt "$wait" 1) / $(fmt "$paint" 1) ms" "(context)" "-"
row "16 slots, 1-minute load average at the end of the station's rounds" \
  "$(fmt "$(value station "$station_run" load_average)" 2)" "(context)" "-"

v=$(value pool BM_PoolClaimFinishSqlite/iterations:1000/manual_time median_ms)
row "pool: claim + finish, SQLite file (median)" "$(fmt "$v" 2) ms" "<= 2 ms" "$(check "$v > 0 && $v <= 2")"
v=$(value pool BM_PoolClaimFinishPostgres/iterations:1000/manual_time median_ms)
row "pool: claim + finish, PostgreSQL, Unix socket (median)" "$(fmt "$v" 2) ms" "<= 5 ms" \
  "$(check "$v > 0 && $v <= 5")"
plan_ms=$(value pool BM_OneAdapterBatch/0/iterations:5/manual_time ms_per_unit)
pool_ms=$(value pool BM_OneAdapterBatch/1/iterations:5/manual_time ms_per_unit)
one_rate=$(value pool BM_OneAdapterBatch/0/iterations:5/manual_time units_per_minute)
r=$(ratio "$pool_ms" "$plan_ms")
row "batch on 1 adapter, unit from pool / from plan" \
  "$(fmt "$pool_ms" 1) / $(fmt "$plan_ms" 1) ms (${r}x)" "<= 1.05x" "$(check "$r > 0 && $r <= 1.05")"
line=$(value pool BM_LineOnPostgres/iterations:2/manual_time units_per_minute)
goal=$(awk -v one="$one_rate" 'BEGIN { printf "%.0f", 0.9 * 32 * one }')
row "line: 8 processes x 4 adapters, PostgreSQL pool" \
  "$(fmt "$line" 0) units/min (1 adapter: $(fmt "$one_rate" 0))" ">= $goal (0.9 x 32 x 1)" \
  "$(check "$line > 0 && $line >= $goal")"
busy=$(value pool BM_LineOnPostgres/iterations:2/manual_time machine_busy_percent)
stations=$(value pool BM_LineOnPostgres/iterations:2/manual_time station_cpu_percent)
row "line: CPU busy, whole machine (100% = all cores) / 8 stations (100% = 1 core)" \
  "$(fmt "$busy" 0)% / $(fmt "$stations" 0)%" "(context)" "-"

for end in Sqlite Postgres; do
  run="BM_LineFigures$end/iterations:20/manual_time"
  median=$(value watch "$run" median_ms)
  p95=$(value watch "$run" p95_ms)
  row "line page: its figures on 1M identities / 5M events, $end (median / p95)" \
    "$(fmt "$median" 0) / $(fmt "$p95" 0) ms" "< 100 ms" "$(check "$p95 > 0 && $p95 < 100")"
done
for end in Postgres Sqlite; do
  v=$(value watch "BM_ServeMemory$end/iterations:1/manual_time" peak_rss_kib)
  row "line page: bleconf-cli serve's peak RSS, 50 browsers every 2 s for 20 s, $end" \
    "$(fmt "$v" 0) KiB" "< 50 MB" "$(check "$v > 0 && $v < 51200")"
done
run="BM_ClaimsUnderBrowsersPostgres/iterations:1/manual_time"
alone=$(value watch "$run" claims_per_s_alone)
polled=$(value watch "$run" claims_per_s_polled)
r=$(value watch "$run" polled_over_alone)
row "line page: claims a second with 50 browsers polling / without, PostgreSQL" \
  "$(fmt "$polled" 0) / $(fmt "$alone" 0) ($(fmt "$r" 3)x)" ">= 0.95x" \
  "$(check "$r > 0 && $r >= 0.95")"

v=$(value scan BM_Scan256Adapters real_time)
row "port scan, 256 adapters" "$(fmt "$v" 1) ms" "(figure only)" "-"
v=$(value scan BM_ScanOrdinaryPc real_time)
row "port scan, ordinary PC" "$(fmt "$v" 2) ms" "(figure only)" "-"
v=$(value scan BM_StationLook16Adapters real_time)
row "station's look at its adapters, 16 on an ordinary PC" "$(fmt "$v" 2) ms" "(figure only)" "-"
for arg in 0 1; do
  label=$([ $arg = 0 ] && echo "idle port" || echo "backed-up transmitter")
  v=$(value serial "BM_StopComm/$arg/iterations:30/manual_time" real_time)
  row "StopComm, $label" "$(fmt "$v" 2) ms" "(figure only)" "-"
done

echo
echo "machine: $(nproc) CPUs, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s\n' "${rows[@]}" | awk -F'|' '
  { for (i = 1; i <= 4; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
  END {
    printf "%-*s  %-*s  %-*s  %s\n", w[1], "figure", w[2], "measured", w[3], "goal", "met"
    for (r = 1; r <= NR; r++)
      printf "%-*s  %-*s  %-*s  %s\n", w[1], cell[r, 1], w[2], cell[r, 2], w[3], cell[r, 3], cell[r, 4]
  }'
[ -z "$peer_note" ] || echo "note: $peer_note"
echo "raw outputs: $results"

# What the Wine runs of bleconf-cli.exe share (sourced): the simulator on the pty Wine serves as
# COM5, a run of the program, and checks that count failures. Expects wine, cli, sim, com5 and
# work to be set; keeps sim_pid, code and failures.
sim_pid= failures=0

stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
  fi
  sim_pid=
}

start_sim() {  # start_sim [simulator options...]
  stop_sim
  rm -f "$work/record.jsonl"
  "$sim" --link "$com5" --record "$work/record.jsonl" "$@" >"$work/sim.out" &
  sim_pid=$!
  for _ in $(seq 100); do
    [ -e "$com5" ] && return 0
    sleep 0.05
  done
  echo "the simulator did not start" >&2
  exit 1
}

cli() {  # cli ARGS...: runs bleconf-cli.exe; status in $code, output in out/err files
  timeout --foreground 60 "$wine" "$cli" "$@" >"$work/out" 2>"$work/err"
  code=$?
}

check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then
    echo "ok      $name"
  else
    echo "FAILED  $name" >&2
    echo "--- exit $code; stdout:" >&2
    cat "$work/out" >&2
    echo "--- stderr:" >&2
    cat "$work/err" >&2
    failures=$((failures + 1))
  fi
}

has() { grep -qF -- "$2" "$1"; }
lines_received() { cat "$work/record.jsonl" 2>/dev/null | grep -c '"line"'; }

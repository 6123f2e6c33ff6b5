# Checks and bounded waits for the black-box scenarios. A failed check prints what was expected
# and what was seen, and marks the running scenario as failed; the scenario goes on.

BB_FAILURES=0

bb_fail() {
  echo "  FAIL: $*" >&2
  BB_FAILURES=$((BB_FAILURES + 1))
}

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
  if [ "$2" != "$3" ]; then
    bb_fail "$1"$'\n    expected: '"$(printf '%q' "$2")"$'\n    actual:   '"$(printf '%q' "$3")"
    return 1
  fi
}

# expect_match WHAT EXTENDED-REGEX ACTUAL
expect_match() {
  if ! [[ $3 =~ $2 ]]; then
    bb_fail "$1"$'\n    pattern: '"$2"$'\n    actual:  '"$(printf '%q' "$3")"
    return 1
  fi
}

# wait_until SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds; false on timeout.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# The fields of a record file written by bleconf-sim.
record_count() { if [ -f "$1" ]; then grep -c '^{' "$1"; else echo 0; fi; }
record_has_lines() { [ "$(record_count "$1")" -ge "$2" ]; }
record_texts() { sed -n 's/^{"t_ms": [0-9.]*, "line": "\(.*\)", "hex": "[0-9A-F]*"}$/\1/p' "$1"; }
record_hexes() { sed -n 's/.*"hex": "\([0-9A-F]*\)"}$/\1/p' "$1"; }
record_times() { sed -n 's/^{"t_ms": \([0-9.]*\),.*/\1/p' "$1"; }

# The gaps between consecutive received lines, in whole milliseconds, one a line.
record_gaps() {
  record_times "$1" | awk 'NR > 1 { printf "%d\n", $1 - previous + 0.5 } { previous = $1 }'
}

# expect_gaps RECORD "1000 500 ..." LESS MORE: each gap within [expected - LESS, expected + MORE].
expect_gaps() {
  local record=$1 less=$3 more=$4 expected actual i=0
  read -r -a expected <<<"$2"
  mapfile -t actual < <(record_gaps "$record")
  if [ "${#actual[@]}" -ne "${#expected[@]}" ]; then
    bb_fail "gaps between lines: expected ${#expected[@]}, got: ${actual[*]}"
    return 1
  fi
  for i in "${!expected[@]}"; do
    if [ "${actual[$i]}" -lt $((expected[i] - less)) ] || [ "${actual[$i]}" -gt $((expected[i] + more)) ]; then
      bb_fail "gap $((i + 1)) between lines: expected ${expected[$i]} ms (-$less/+$more), got ${actual[$i]} ms (all: ${actual[*]})"
    fi
  done
}

# The bytes of a file as upper-case hex, no separators.
file_hex() { od -An -v -tx1 "$1" | tr -d ' \n' | tr 'a-f' 'A-F'; }

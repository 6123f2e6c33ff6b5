#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a number of seconds
# (first argument, default 20) on a copy of its seed corpus, so the checked-in corpus never
# grows. Any crash, sanitizer report or broken property fails the script; the input that
# caused it is left in the work folder it names.
#
#   scripts/fuzz.sh            # 20 s per target
#   scripts/fuzz.sh 600        # ten minutes per target
#   scripts/fuzz.sh 60 fuzz_codepage fuzz_discovery   # only these targets
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_text_to_int fuzz_command_lines fuzz_profile_text fuzz_codepage fuzz_discovery
    fuzz_csv_plan fuzz_identity_key)
fi
case $seconds in
  '' | *[!0-9]*) echo "usage: $0 [seconds] [target...]" >&2; exit 2 ;;
esac

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DBLECONF_BUILD_APP=OFF \
  -DBLECONF_BUILD_TESTS=OFF -DBLECONF_BUILD_BENCH=OFF -DBLECONF_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" -j 2 --target "${targets[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/bleconf-fuzz.XXXXXX")
echo "work folder: $work"
failed=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target/corpus" "$work/$target/findings"
  cp fuzz/corpus/"$target"/* "$work/$target/corpus/"
  echo "== $target, $seconds s"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/$target" "$work/$target/corpus" -max_total_time="$seconds" \
    -artifact_prefix="$work/$target/findings/" -print_final_stats=1 \
    >"$work/$target/log" 2>&1; then
    failed+=("$target")
    tail -n 40 "$work/$target/log"
  fi
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units)' "$work/$target/log" || true
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "findings in: ${failed[*]} (inputs and logs under $work)" >&2
  exit 1
fi
rm -rf "$work"
echo "no findings"

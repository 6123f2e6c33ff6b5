#!/usr/bin/env bash
# man_page_options.sh PROGRAM PAGE: every option PROGRAM --help names (--word) is described in
# its roff man page PAGE, and the page describes none that the program no longer has.
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: $0 PROGRAM PAGE" >&2; exit 2; }

options_in() { grep -o -- '--[a-z][a-z0-9-]*' | sort -u; }
from_help=$("$1" --help | options_in)
[ -n "$from_help" ] || { echo "$1 --help names no options" >&2; exit 1; }
# In roff a hyphen is written \-.
from_page=$(sed 's/\\-/-/g' "$2" | options_in)

status=0
missing=$(comm -23 <(echo "$from_help") <(echo "$from_page"))
extra=$(comm -13 <(echo "$from_help") <(echo "$from_page"))
if [ -n "$missing" ]; then
  echo "options of $(basename "$1") missing from $2:" $missing >&2
  status=1
fi
if [ -n "$extra" ]; then
  echo "options in $2 that $(basename "$1") --help does not name:" $extra >&2
  status=1
fi
exit $status

#!/usr/bin/env bash
# bash_completion.sh BLECONF_CLI COMPLETION: the bash completion of bleconf-cli offers its
# subcommands, for each subcommand exactly the options its --help names, the two paces, and for
# --port the port names that `list --all` prints.
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BLECONF_CLI COMPLETION" >&2; exit 2; }
cli=$1
# shellcheck source=/dev/null
source "$2"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

complete_line() {  # complete_line WORD...: what completing the last word offers, sorted
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _bleconf_cli
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}

expect() {  # expect NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAILED $1: expected [$2], got [$3]" >&2
    status=1
  fi
}

# The options a --help text lists: the first field of each line of its Options section.
options_of() {
  "$cli" "$@" --help | sed -n '/^Options:/,/^$/p' | grep -E '^  -' | awk '{print $1}' |
    tr ',' '\n' | sort -u
}

expect "subcommands" "$( (options_of; printf '%s\n' batch list pool serve set station) | sort)" \
  "$(complete_line "$cli" '')"
for command in list set batch serve; do
  expect "options of $command" "$(options_of "$command")" "$(complete_line "$cli" "$command" '')"
done
expect "pool's subcommands" "$( (options_of pool; printf '%s\n' add export init resolve status) | sort)" \
  "$(complete_line "$cli" pool '')"
for command in init add status export resolve; do
  expect "options of pool $command" "$(options_of pool "$command")" \
    "$(complete_line "$cli" pool "$command" --pool line7.db '')"
done
expect "station's subcommands" "$( (options_of station; printf '%s\n' check init) | sort)" \
  "$(complete_line "$cli" station '')"
expect "options of station init" "$(options_of station init)" \
  "$(complete_line "$cli" station init --slot 1=ttyUSB0 '')"
expect "options of station check" "$(options_of station check)" \
  "$(complete_line "$cli" station check -)"
touch "$scratch/st-03.json"
expect "the station file to check" "$scratch/st-03.json" \
  "$(complete_line "$cli" station check "$scratch/st")"
expect "the export formats" "$(printf 'csv\njsonl\n')" \
  "$(complete_line "$cli" pool export --format '')"
expect "an option's prefix" "--pace" "$(complete_line "$cli" set --port ttyUSB0 --pa)"
expect "the paces" "$(printf 'reply\nwindow\n')" "$(complete_line "$cli" batch --pace '')"

# Port names come from the program being completed: a stand-in that lists two ports.
cat >"$scratch/bleconf-cli" <<'STUB'
#!/bin/sh
[ "$1 $2" = "list --all" ] || exit 2
printf 'ttyUSB0\t/dev/ttyUSB0\tUSB Serial Port\nttyACM1\t/dev/ttyACM1\tUSB Serial Device\n'
STUB
chmod +x "$scratch/bleconf-cli"
expect "port names" "$(printf 'ttyACM1\nttyUSB0\n')" \
  "$(complete_line "$scratch/bleconf-cli" set --port '')"
expect "a port name's prefix" "ttyUSB0" \
  "$(complete_line "$scratch/bleconf-cli" batch --port ttyU)"
exit $status

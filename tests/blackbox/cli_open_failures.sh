#!/usr/bin/env bash
# Black-box run of bleconf-cli's open failures: cli_open_failures.sh BLECONF-CLI BLECONF-SIM
#
# A port the user may not open, and a port another program holds, each as a user without
# rights (nobody) and the held one as root too: the program exits 3, and its message keeps
# "串口打开失败" as the first line with the cause and the device path on the second. Needs root
# to become nobody; exits 77 (skip) otherwise. Uses the simulator's pseudo terminal, whose
# slave belongs to root with mode 620, as the adapter.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BLECONF-CLI BLECONF-SIM" >&2
  exit 2
fi
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to run as nobody" >&2; exit 77; }
command -v setpriv >/dev/null || { echo "SKIP: setpriv is not installed" >&2; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib_check.sh"

scratch=$(mktemp -d /tmp/bleconf-cli-bb.XXXXXX) || exit 1
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
# nobody must be able to run the program: a copy in a folder anyone can enter.
chmod 755 "$scratch"
install -m 755 "$1" "$scratch/bleconf-cli"

"$2" >"$scratch/sim.out" 2>"$scratch/sim.err" &
pids+=($!)
wait_until 5 grep -qs . "$scratch/sim.out" || { echo "bleconf-sim printed no slave path" >&2; exit 1; }
slave=$(head -n 1 "$scratch/sim.out")

# cli_as USER ARGS...: runs the copy as USER (root or nobody); sets CODE and ERR.
cli_as() {
  local user=$1
  shift
  if [ "$user" = nobody ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env \
      "$scratch/bleconf-cli" "$@" >"$scratch/out" 2>"$scratch/err"
  else
    "$scratch/bleconf-cli" "$@" >"$scratch/out" 2>"$scratch/err"
  fi
  CODE=$?
  ERR=$(cat "$scratch/err")
}

echo "== no permission"
chmod 600 "$slave"
cli_as nobody set --port "$slave" --reset
expect_eq "exit code without permission" 3 "$CODE"
expect_eq "message without permission" \
  "bleconf-cli: $slave: 串口打开失败
没有权限打开 $slave：请把用户加入 dialout 组（sudo usermod -aG dialout \$USER），重新登录后生效." "$ERR"

echo "== held by another program"
chmod 666 "$slave"
(exec 9<>"$slave" && flock -x -n 9 && touch "$scratch/held" && exec sleep 120) &
holder=$!
pids+=("$holder")
wait_until 5 test -e "$scratch/held" || bb_fail "the holder could not take the port"
# As root the holders are in view: the holder and the simulator, which keeps the slave open.
cli_as root set --port "$slave" --reset
expect_eq "exit code of a held port" 3 "$CODE"
expect_match "message of a held port, as root" \
  "^bleconf-cli: $slave: 串口打开失败"$'\n'"$slave 已被其他程序占用：.*sleep（进程号 $holder）.*\.\$" "$ERR"
# nobody cannot look into root's processes: the cause without the program.
cli_as nobody set --port "$slave" --reset
expect_eq "exit code of a held port, as nobody" 3 "$CODE"
expect_eq "message of a held port, as nobody" \
  "bleconf-cli: $slave: 串口打开失败
$slave 已被其他程序占用." "$ERR"

[ "$BB_FAILURES" -eq 0 ] && echo "all passed"
exit $((BB_FAILURES > 0))

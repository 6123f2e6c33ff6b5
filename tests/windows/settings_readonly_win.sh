#!/usr/bin/env bash
# bleconf.exe under Wine in a folder that cannot be written, as under Program Files once
# installed: here a read-only bind mount. config.ini beside the executable holds name=Shipped.
# 1. The first start shows Shipped (the file beside the executable is the starting point).
# 2. The user types PerUser and closes: the per-user file (%APPDATA%\bleconf) holds it.
# 3. The next start shows PerUser, and closing again keeps it; the file beside the executable
#    never changes.
#
# settings_readonly_win.sh BLECONF_EXE DRIVE_FORM_EXE OUT_FOLDER
# Needs root: it runs itself in a private mount namespace (unshare -m). Wine's wineserver opens
# the files, so it must see the mount: no wineserver may run for the prefix when this starts;
# one is started inside the namespace and ends with it.
set -uo pipefail
if [ -z "${BLECONF_PRIVATE_MOUNTS:-}" ]; then
  exec env BLECONF_PRIVATE_MOUNTS=1 unshare -m --propagation private "$0" "$@"
fi
exe=$1 drive=$2 out=$3
# shellcheck source=../blackbox/lib_check.sh
source "$(dirname "$0")/../blackbox/lib_check.sh"
wine_bin=/usr/lib/wine
wine=$wine_bin/wine64

rm -rf "$out"
mkdir -p "$out/app"
cp "$exe" "$out/app/bleconf.exe"
printf '[default]\r\nname=Shipped\r\n' >"$out/app/config.ini"
shipped=$(cat "$out/app/config.ini")
tool_pid=
finish() {
  [ -n "$tool_pid" ] && kill "$tool_pid" 2>/dev/null
  wait 2>/dev/null
  "$wine_bin/wineserver" -k 2>/dev/null
  "$wine_bin/wineserver" -w 2>/dev/null
}
trap finish EXIT

mount --bind "$out/app" "$out/app" && mount -o remount,bind,ro "$out/app" ||
  { bb_fail "no read-only mount of $out/app"; exit 1; }
if touch "$out/app/probe" 2>/dev/null; then
  bb_fail "the program folder can still be written"
  exit 1
fi

appdata=$("$wine" cmd /c echo '%APPDATA%' 2>/dev/null | tr -d '\r')
per_user_folder=$("$wine" winepath -u "$appdata\\bleconf" 2>/dev/null)
[ -n "$appdata" ] && [ -n "$per_user_folder" ] || { bb_fail "no per-user folder"; exit 1; }
rm -rf "$per_user_folder"
per_user=$per_user_folder/config.ini

# start_shows EXPECTED: starts the program, checks its name box, types NEW over it, closes.
run_once() {  # run_once STEP EXPECTED-NAME NEW-NAME
  "$wine" "$out/app/bleconf.exe" >>"$out/bleconf.out" 2>&1 &
  tool_pid=$!
  expect_eq "$1: name shown at start" "$2" "$("$wine" "$drive" text edtname 2>>"$out/drive.err" | tr -d '\r')"
  "$wine" "$drive" type edtname "$3" 2>>"$out/drive.err" || bb_fail "$1: could not type"
  "$wine" "$drive" close 2>>"$out/drive.err" || bb_fail "$1: close not sent"
  tool_gone() { ! kill -0 "$tool_pid" 2>/dev/null; }
  wait_until 20 tool_gone || bb_fail "$1: the window did not close"
  tool_pid=
}

run_once "first start" "Shipped" "PerUser"
expect_eq "per-user file after the first close" "[default]
name=PerUser" "$(tr -d '\r' <"$per_user" 2>/dev/null | sed -n '1,2p')"
run_once "next start" "PerUser" "PerUser"
run_once "third start" "PerUser" "PerUser"
expect_eq "per-user name after three closes" "name=PerUser" \
  "$(tr -d '\r' <"$per_user" 2>/dev/null | grep '^name=')"
expect_eq "config.ini beside the executable" "$shipped" "$(cat "$out/app/config.ini")"
expect_eq "nothing new beside the executable" "bleconf.exe config.ini" \
  "$(find "$out/app" -mindepth 1 -printf '%f\n' | sort | xargs)"

if [ "$BB_FAILURES" -ne 0 ]; then
  echo "settings in a read-only program folder: $BB_FAILURES failure(s); logs in $out" >&2
  exit 1
fi
echo "settings in a read-only program folder: kept per user across starts"

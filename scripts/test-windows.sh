#!/usr/bin/env bash
# Cross-builds the Windows executables (64- and 32-bit) and their downloads
# (scripts/package-windows.sh) and runs the 64-bit ones under Wine: the core and platform
# tests and the identity pool's rule suite through ctest (the pool's PostgreSQL back end on a
# throw-away server of this machine, reached over TCP with a password), the serial tests
# against the module simulator on a pseudo terminal registered with Wine as COM5,
# bleconf-cli.exe against the same simulator, with and without an identity pool, one black-box run
# of bleconf.exe on a virtual display (pictures and logs in build-win64/blackbox-out), a
# two-slot station in bleconf-station.exe against two simulators on COM5 and COM6, the
# downloads as a user takes them (the installer, the installed program and the uninstaller,
# the portable zips) and, as root, bleconf.exe's settings kept per user when its folder is a
# read-only mount.
#
# Wine runs in a fresh prefix in a temporary folder, with a private zh_CN.UTF-8 locale so that
# the ANSI code page is 936, and with one persistent wineserver for all tests (a wineserver
# started by a test would hold ctest's output open). Everything is removed at the end, also
# after a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/package-windows.sh >/dev/null

echo "== module simulator, window closer, control positions and the pool's server (Linux)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target bleconf-sim bb_close_window bb_control_centres serve_test_postgres
sim=$PWD/build/sim/bleconf-sim

wine_bin=/usr/lib/wine
wine=$wine_bin/wine64
work=$(mktemp -d /tmp/bleconf-wine.XXXXXX)
sim_pid= xvfb_pid= postgres_pid=

cleanup() {
  if [ -n "$postgres_pid" ]; then
    kill "$postgres_pid" 2>/dev/null || true
    wait "$postgres_pid" 2>/dev/null || true
  fi
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  "$wine_bin/wineserver" -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# One virtual display for every Wine process, from the prefix's first boot on.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
export DISPLAY=:$(cat "$work/display")

echo "== Wine prefix in $work"
mkdir -p "$work/locale"
localedef -i zh_CN -f UTF-8 "$work/locale/zh_CN.UTF-8"
export LOCPATH=$work/locale LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot --init >/dev/null 2>&1
# The pseudo terminals' links become COM5 and COM6 when the wineserver next starts.
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$work/com5" /f >/dev/null
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM6 /d "$work/com6" /f >/dev/null
"$wine_bin/wineserver" -w
# The server dumps its objects to its standard error each time a simulated port hangs up:
# keep that out of the output.
"$wine_bin/wineserver" -p 2>"$work/wineserver.log"
"$wine" cmd /c ver >/dev/null

echo "== core and platform tests under Wine"
cmake -S . -B build-win64 -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" >/dev/null
# The identity pool's tests reach a throw-away PostgreSQL server on Linux over TCP: its
# superuser's URI (with its random password) goes to them in BLECONF_TEST_POSTGRES. The server
# stops when its standard input, the coprocess's pipe, is closed.
coproc postgres { exec build/tests/support/serve_test_postgres 2>"$work/postgres.err"; }
postgres_pid=$postgres_PID
if ! read -r -t 120 -u "${postgres[0]}" BLECONF_TEST_POSTGRES; then
  echo "the test PostgreSQL server did not start:" >&2
  cat "$work/postgres.err" >&2
  exit 1
fi
export BLECONF_TEST_POSTGRES
# On a loaded machine Wine now and then fails to start a test process at all (the test
# "fails" in no time with no output); a test that fails is run once more, so only a test that
# fails twice fails the stage.
ctest --test-dir build-win64 --output-on-failure -j 2 --timeout 300 --repeat until-pass:2
unset BLECONF_TEST_POSTGRES
postgres_in=${postgres[1]}
exec {postgres_in}>&-
wait "$postgres_pid"
postgres_pid=

echo "== serial tests on COM5 under Wine"
com_tests=$PWD/build-win64/tests/windows/windows_com_port_tests.exe

run_com_group() {  # run_com_group GTEST_FILTER [simulator options...]
  local filter=$1
  shift
  "$sim" --link "$work/com5" "$@" >"$work/sim.out" &
  sim_pid=$!
  for _ in $(seq 100); do
    [ -e "$work/com5" ] && break
    sleep 0.1
  done
  BLECONF_TEST_PORT=COM5 timeout --foreground 120 "$wine" "$com_tests" --gtest_filter="$filter"
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}
run_com_group 'Answering.*' --split-ms 200
# One unplug per simulator run.
run_com_group 'Unplug.DeviceReportsHangupOnReadAndWrite' --hangup-after-lines 1
run_com_group 'Unplug.ComponentRaisesHangupOnceAndRefusesFurtherLines' --hangup-after-lines 1
BLECONF_TEST_PORT=COM5 timeout --foreground 120 "$wine" "$com_tests" --gtest_filter='Gone.*'
echo "== bleconf-cli.exe on COM5 under Wine"
tests/windows/cli_win.sh "$wine" build-win64/cli/bleconf-cli.exe "$sim" "$work/com5" "$work"
echo "== bleconf-cli.exe with an identity pool on COM5 under Wine"
tests/windows/cli_pool_win.sh "$wine" build-win64/cli/bleconf-cli.exe "$sim" "$work/com5" "$work"
echo "== bleconf.exe under Wine on the virtual display"
tests/windows/blackbox_win.sh build-win64/win32/bleconf.exe \
  build-win64/tests/windows/register_port_device.exe "$sim" build/tests/blackbox/bb_close_window \
  "$PWD/build-win64/blackbox-out" "$work/com5" build-win64/tests/windows/drive_form.exe \
  build/tests/blackbox/bb_control_centres
echo "== bleconf-station.exe with two slots, COM5 and COM6, under Wine on the virtual display"
tests/windows/station_win.sh "$wine" build-win64/cli/bleconf-cli.exe \
  build-win64/station_win32/bleconf-station.exe "$sim" build/tests/blackbox/bb_close_window \
  "$work/com5" "$work/com6" "$work" "$PWD/build-win64/blackbox-out/station"
echo "== the Windows downloads under Wine, in a prefix of their own"
mkdir "$work/downloads"
tests/windows/downloads_win.sh build-windows-package build/tests/blackbox/bb_close_window \
  "$work/downloads"
echo "== bleconf.exe in a read-only program folder under Wine"
if [ "$(id -u)" = 0 ]; then
  # Its own wineserver runs inside its private mount namespace: stop the shared one first.
  "$wine_bin/wineserver" -k 2>/dev/null || true
  "$wine_bin/wineserver" -w
  tests/windows/settings_readonly_win.sh build-win64/win32/bleconf.exe \
    build-win64/tests/windows/drive_form.exe "$PWD/build-win64/blackbox-out/readonly-folder"
else
  echo "skipped: a read-only bind mount needs root"
fi
echo "== Windows tests passed"

#!/usr/bin/env bash
# Builds the .deb (scripts/package.sh) and checks it without installing it: its file list,
# lintian (no errors), desktop-file-validate, appstreamcli validate; then unpacks it into a
# temporary root and starts the unpacked tool under Xvfb as a user who is not root, closes
# its window as a window manager would, and looks for that user's settings in
# ~/.config/bleconf/config.ini. Run as root, the tool runs as `nobody`; otherwise as the
# caller, with a temporary home folder either way.
#
# BLECONF_TEST_BUILD names the build folder with the tests, where the window closer
# bb_close_window is built (default build, the one scripts/test.sh uses).
set -uo pipefail
cd "$(dirname "$0")/.."
here=$PWD

scripts/install-deps.sh || exit 1
package=$(scripts/package.sh | tail -n 1) || exit 1
# scripts/run.sh may have configured the folder without the tests.
test_build=${BLECONF_TEST_BUILD:-build}
cmake -S . -B "$test_build" -G Ninja -DBLECONF_BUILD_TESTS=ON >/dev/null || exit 1
cmake --build "$test_build" --target bb_close_window >/dev/null || exit 1

BB_SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/bleconf-package.XXXXXX") || exit 1
BB_OUT=$BB_SCRATCH
BB_CLOSE_WINDOW=$here/$test_build/tests/blackbox/bb_close_window
BB_PIDS=()
bb_track() { BB_PIDS+=("$1"); }
source tests/blackbox/lib_check.sh
source tests/blackbox/lib_adapter.sh # stop_pid
source tests/blackbox/lib_x11.sh
trap 'for pid in "${BB_PIDS[@]}"; do stop_pid "$pid"; done; chmod -R u+w "$BB_SCRATCH"; rm -rf "$BB_SCRATCH"' EXIT
chmod 755 "$BB_SCRATCH"

echo "package: $package"

# The files it holds, folders left out.
app_id=$(sed -n 's/^BLECONF_APP_ID:STRING=//p' "${BLECONF_PACKAGE_BUILD:-build-package}/CMakeCache.txt")
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "${BLECONF_PACKAGE_BUILD:-build-package}/CMakeCache.txt")
expected=(
  usr/bin/bleconf
  usr/bin/bleconf-sim
  "usr/share/applications/$app_id.desktop"
  usr/share/doc/bleconf/changelog.gz
  usr/share/doc/bleconf/copyright
  usr/share/icons/hicolor/scalable/apps/bleconf.svg
  usr/share/man/man1/bleconf-sim.1.gz
  usr/share/man/man1/bleconf.1.gz
  "usr/share/metainfo/$app_id.metainfo.xml"
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x$size/apps/bleconf.png")
done
if [ -f cli/bleconf-cli.1 ]; then
  expected+=(usr/bin/bleconf-cli usr/share/man/man1/bleconf-cli.1.gz
    usr/share/bash-completion/completions/bleconf-cli)
fi
if [ -f station_app/bleconf-station.1 ]; then
  # The station window's tones module, where it looks for it: ../$libdir/bleconf from usr/bin.
  expected+=(usr/bin/bleconf-station usr/share/man/man1/bleconf-station.1.gz
    "usr/share/applications/$app_id.station.desktop" "usr/$libdir/bleconf/bleconf-station-tones.so")
fi
expect_eq "files in the package" "$(printf '%s\n' "${expected[@]}" | sort)" \
  "$(dpkg-deb --fsys-tarfile "$package" | tar -t | grep -v '/$' | sed 's|^\./||' | sort)"

# Lintian: errors fail; warnings are shown.
report=$(lintian --fail-on error --display-level '>=warning' "$package" 2>&1) ||
  bb_fail "lintian reports errors (below)"
grep -v 'root privileges' <<<"$report"

root=$BB_SCRATCH/root
dpkg-deb -x "$package" "$root" || exit 1
# As installed: nobody but root may write there (the unpacked files are the caller's).
chmod -R a-w "$root/usr"
desktop-file-validate "$root"/usr/share/applications/*.desktop || bb_fail "desktop-file-validate"
# Each menu entry starts a program of the package and shows an icon of the package.
for entry in "$root"/usr/share/applications/*.desktop; do
  program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -n "$program" ] && [ -x "$root/usr/bin/$program" ] ||
    bb_fail "$(basename "$entry") starts '$program', which the package does not hold in /usr/bin"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -n "$icon" ] && [ -f "$root/usr/share/icons/hicolor/48x48/apps/$icon.png" ] ||
    bb_fail "$(basename "$entry")'s icon '$icon' is not in the package's hicolor theme"
done
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml ||
  bb_fail "appstreamcli validate"
man --warnings -l "$root"/usr/share/man/man1/*.gz 2>&1 >/dev/null | grep . &&
  bb_fail "man reports problems in the man pages (above)"
ldd "$root"/usr/bin/* | grep 'not found' && bb_fail "a program needs a library that is missing"

# The unpacked tool, started by a user who is not root: root's own folders are not theirs,
# so the settings go to their home folder.
home=$BB_SCRATCH/home
mkdir -m 700 "$home" "$home/runtime"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$home"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
start_x || exit 1
# The X server answered root; the tool starts once it answers the user too (a start as nobody
# once found no display just after root had reached it).
if ! wait_until 10 "${as_user[@]}" env -i DISPLAY="$DISPLAY" xdpyinfo >/dev/null 2>&1; then
  bb_fail "the X display $DISPLAY does not answer the user the tool runs as:"$'\n'"$(
    "${as_user[@]}" env -i DISPLAY="$DISPLAY" xdpyinfo 2>&1 | head -n 5)"
  exit 1
fi
# Starts the unpacked tool as the user on DISPLAY; sets TOOL_PID.
start_unpacked_tool() {
  "${as_user[@]}" env -i DISPLAY="$DISPLAY" HOME="$home" XDG_RUNTIME_DIR="$home/runtime" \
    PATH=/usr/bin:/bin LANG=C.UTF-8 "$root/usr/bin/bleconf" >"$BB_SCRATCH/tool.log" 2>&1 &
  TOOL_PID=$!
  bb_track "$TOOL_PID"
}
tool_shown_or_ended() { find_tool_window || ! kill -0 "$TOOL_PID" 2>/dev/null; }
start_unpacked_tool
wait_until 20 tool_shown_or_ended
# Twice, at this point of the whole test command, the tool could not connect to an X server
# the same user had just reached; the same check on its own passed every time (cause not
# found). Such a start is shown with the X server's log and made once more on a new server.
if ! find_tool_window && grep -q "could not connect to display" "$BB_SCRATCH/tool.log"; then
  echo "NOTE: the tool could not connect to $DISPLAY; the X server's log ends:"
  tail -n 20 "$BB_OUT/xvfb.log"
  start_x || exit 1
  start_unpacked_tool
fi
if ! wait_until 20 find_tool_window; then
  bb_fail "the unpacked tool showed no window; its output:"$'\n'"$(cat "$BB_SCRATCH/tool.log")"
elif ! close_tool; then
  if error_box_open; then
    bb_fail "closing the window left the tool running with an error box open: it could not" \
      "save its settings (the user may not write beside /usr/bin/bleconf, and the tool has no" \
      "per-user settings file)"
  else
    bb_fail "the tool did not end within 10 s of its window being closed"
  fi
else
  settings=$home/.config/bleconf/config.ini
  if [ ! -f "$settings" ]; then
    bb_fail "no settings in ~/.config/bleconf/config.ini after the window closed; the home" \
      "folder holds:"$'\n'"$(cd "$home" && find . -mindepth 1 | sort)"
  else
    expect_eq "owner of ~/.config/bleconf/config.ini" "$(stat -c %U "$home")" \
      "$(stat -c %U "$settings")"
    expect_match "section and first key of config.ini" $'^\[default\]\r?\nname=' \
      "$(head -c 200 "$settings")"
  fi
fi
[ -e "$root/usr/bin/config.ini" ] && bb_fail "a config.ini was written beside the executable"

if [ "$BB_FAILURES" -ne 0 ]; then
  echo "the package check failed ($BB_FAILURES problems)" >&2
  exit 1
fi
echo "the package passed its checks"

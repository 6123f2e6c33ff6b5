#!/usr/bin/env bash
# The Windows downloads under Wine, as a user would take them, in a Wine prefix of their own
# (a fresh Windows): the 64-bit installer installs silently into Program Files with its
# Start-menu entry and its Apps & Features entry; the installed bleconf.exe shows its window
# (found by its title), is closed, and leaves config.ini where the settings rule puts it, also
# with its folder read-only as on Windows; the silent uninstaller leaves Program Files, the
# Start menu and the registry clean. Each zip holds exactly its files and its programs run
# from the unpacked folder.
#
# downloads_win.sh DOWNLOADS CLOSE_WINDOW SCRATCH
# (DOWNLOADS: the folder scripts/package-windows.sh filled; CLOSE_WINDOW: bb_close_window;
# SCRATCH: an empty folder of this script's own). DISPLAY names the X display to use.
set -uo pipefail
downloads=$1 close_window=$2 scratch=$3
# shellcheck source=../blackbox/lib_check.sh
source "$(dirname "$0")/../blackbox/lib_check.sh"
wine_bin=/usr/lib/wine
wine=$wine_bin/wine64

export WINEPREFIX=$scratch/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
tool_pid=
finish() {
  [ -n "$tool_pid" ] && kill "$tool_pid" 2>/dev/null
  "$wine_bin/wineserver" -k 2>/dev/null
  wait 2>/dev/null
}
trap finish EXIT

setup=$(ls "$downloads"/bleconf-*-windows-x86_64-setup.exe)
version=$(basename "$setup" | sed 's/^bleconf-\(.*\)-windows-x86_64-setup.exe$/\1/')
"$wine" wineboot --init >/dev/null 2>&1
"$wine_bin/wineserver" -w

drive_c=$WINEPREFIX/drive_c
folder="$drive_c/Program Files/bleconf"
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/bleconf.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\bleconf'
appdata=$("$wine" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
user_settings=$("$wine" winepath -u "$appdata\\bleconf\\config.ini" 2>/dev/null)
[ -n "$user_settings" ] || bb_fail "no %APPDATA% folder in the prefix"

# The files a download holds: the programs, README.txt and LICENSE.txt, never config.ini. A
# build with the station library has both of its programs: bleconf-cli.exe and bleconf-station.exe.
expected_files() {
  {
    printf '%s\n' LICENSE.txt README.txt bleconf.exe
    [ -n "$with_cli" ] && printf '%s\n' bleconf-cli.exe bleconf-station.exe
  } | LC_ALL=C sort
}
zip64=$downloads/bleconf-$version-windows-x86_64.zip
with_cli=
unzip -Z1 "$zip64" | grep '/bleconf-cli\.exe$' >/dev/null && with_cli=1

# start_and_close LABEL EXE [COMMAND PREFIX...]: starts the tool, finds its window by its
# title, closes it as a window manager would and waits for the tool to end.
start_and_close() {
  local label=$1 exe=$2
  shift 2
  "$@" "$wine" "$exe" >"$scratch/tool.log" 2>&1 &
  tool_pid=$!
  window=
  find_window() { window=$(xdotool search --onlyvisible --name '^配置软件$' 2>/dev/null | head -1); [ -n "$window" ]; }
  if ! wait_until 60 find_window; then
    bb_fail "$label: no window titled 配置软件 appeared; the tool said: $(cat "$scratch/tool.log")"
    return 1
  fi
  sleep 1  # the first paint
  "$close_window" "$window" || bb_fail "$label: the close request was not sent"
  tool_gone() { ! kill -0 "$tool_pid" 2>/dev/null; }
  wait_until 20 tool_gone || bb_fail "$label: the tool did not end after its window was closed"
  tool_pid=
}

# expect_settings LABEL FILE: FILE holds the saved presets.
expect_settings() {
  if [ -f "$2" ]; then
    expect_match "$1: config.ini" $'^\\[default\\]\r?\nname=BTMAC\r?\n' "$(head -c 100 "$2")"
  else
    bb_fail "$1: no config.ini at $2"
  fi
}

echo "  installer: silent install"
"$wine" "$setup" /S || bb_fail "the silent install failed"
"$wine_bin/wineserver" -w
expect_eq "installed files" "$(expected_files; echo uninstall.exe)" \
  "$(ls "$folder" 2>/dev/null | LC_ALL=C sort)"
[ -f "$shortcut" ] || bb_fail "no Start-menu entry at $shortcut"
grep -q 'bleconf\.exe' "$shortcut" 2>/dev/null || bb_fail "the Start-menu entry names no bleconf.exe"
registered=$("$wine" reg query "$uninstall_key" 2>/dev/null | tr -d '\r')
expect_match "Apps & Features: uninstaller" \
  'QuietUninstallString +REG_SZ +"C:\\Program Files\\bleconf\\uninstall.exe" /S' "$registered"
expect_match "Apps & Features: version" "DisplayVersion +REG_SZ +$version" "$registered"
expect_match "Apps & Features: icon" 'DisplayIcon +REG_SZ +C:\\Program Files\\bleconf\\bleconf.exe' \
  "$registered"

# Wine lets the prefix's owner write in Program Files, so the rule (beside the executable while
# that can be written) keeps the settings there; a read-only bind mount of the folder in a
# private mount namespace (root only), for the tool and the Wine server it starts, makes it
# what it is on Windows for a user, and the settings go to %APPDATA%\bleconf\config.ini.
echo "  installer: the installed bleconf.exe, its folder writable under Wine"
start_and_close "installed tool" 'C:\Program Files\bleconf\bleconf.exe'
if touch "$folder/.probe" 2>/dev/null; then
  rm -f "$folder/.probe"
  expect_settings "installed tool, writable folder" "$folder/config.ini"
  [ -e "$user_settings" ] && bb_fail "config.ini went to %APPDATA% although the folder is writable"
else
  expect_settings "installed tool, read-only folder" "$user_settings"
fi
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  echo "  installer: the installed bleconf.exe, its folder read-only"
  rm -f "$folder/config.ini" "$user_settings"
  # Wine's server opens the files for its programs: it starts anew in the namespace, once the
  # prefix's present one has ended.
  "$wine_bin/wineserver" -w
  start_and_close "installed tool, read-only folder" 'C:\Program Files\bleconf\bleconf.exe' \
    unshare -m sh -c 'mount --bind -o ro "$0" "$0" && exec "$@"' "$folder"
  expect_settings "installed tool, read-only folder" "$user_settings"
  [ -e "$folder/config.ini" ] && bb_fail "a config.ini appeared in the read-only program folder"
  "$wine_bin/wineserver" -w  # the server of the namespace, for which the folder is read-only
else
  echo "  (not root or no mount namespaces: the read-only program folder is not tried)"
fi

echo "  installer: silent uninstall"
# The uninstaller runs a copy of itself from the temporary folder and returns at once; the
# prefix's server ends when that copy has.
"$wine" 'C:\Program Files\bleconf\uninstall.exe' /S || bb_fail "the silent uninstall failed"
"$wine_bin/wineserver" -w
[ -e "$folder" ] && bb_fail "Program Files\\bleconf is still there:"$'\n'"$(ls -la "$folder")"
[ -e "$shortcut" ] && bb_fail "the Start-menu entry is still there"
"$wine" reg query "$uninstall_key" >/dev/null 2>&1 && bb_fail "Apps & Features still lists bleconf"

# The portable zips: exactly their files in one folder; the 64-bit programs run from there
# (bleconf.exe keeps its settings beside itself). The 32-bit programs need Wine's 32-bit
# part (package wine32, of the i386 architecture).
for arch in x86_64 i686; do
  zip=$downloads/bleconf-$version-windows-$arch.zip
  name=bleconf-$version-windows-$arch
  echo "  portable zip ($arch)"
  unzip -q "$zip" -d "$scratch/unpacked-$arch" || { bb_fail "$zip does not unpack"; continue; }
  expect_eq "$arch zip: files" "$(expected_files)" \
    "$(cd "$scratch/unpacked-$arch" && find . -type f | sed "s|^\./$name/||" | LC_ALL=C sort)"
  here=$scratch/unpacked-$arch/$name
  grep -q '^SQLite' "$here/LICENSE.txt" && grep -q 'PostgreSQL Global Development Group' \
    "$here/LICENSE.txt" || bb_fail "$arch zip: LICENSE.txt names no SQLite or PostgreSQL terms"
  if [ -n "$with_cli" ]; then
    # The identity pool is inside the program: it imports no SQLite or libpq DLL.
    imports=$("$arch-w64-mingw32-objdump" -p "$here/bleconf-cli.exe" | sed -n 's/^\s*DLL Name: //p')
    if grep -qi 'sqlite\|libpq' <<<"$imports"; then
      bb_fail "$arch zip: bleconf-cli.exe needs a DLL for the pool: $imports"
    fi
    # Where no Wine runs the program, its pool commands are looked for in it.
    grep -qa 'Decide identities in doubt' "$here/bleconf-cli.exe" ||
      bb_fail "$arch zip: bleconf-cli.exe has no pool commands"
  fi
  if [ "$arch" = i686 ] && [ ! -x "$wine_bin/wine" ]; then
    echo "  (no 32-bit Wine on this machine: the i686 programs are not started)"
    continue
  fi
  run_wine=$wine
  [ "$arch" = i686 ] && run_wine=$wine_bin/wine
  if [ -n "$with_cli" ]; then
    said=$(timeout 60 "$run_wine" "$here/bleconf-cli.exe" --version 2>&1 | tr -d '\r')
    expect_match "$arch zip: bleconf-cli.exe --version" "$version" "$said"
    said=$(timeout 60 "$run_wine" "$here/bleconf-cli.exe" pool --help 2>&1 | tr -d '\r')
    expect_match "$arch zip: bleconf-cli.exe pool --help" $'init.*\n.*add.*\n.*status.*\n.*export.*\n.*resolve' "$said"
  else
    echo "  (no bleconf-cli.exe in this build: bleconf.exe is started instead)"
  fi
  wine=$run_wine start_and_close "$arch zip: bleconf.exe" "$here/bleconf.exe"
  expect_settings "$arch zip: bleconf.exe" "$here/config.ini"
done

if [ "$BB_FAILURES" -ne 0 ]; then
  echo "Windows downloads: $BB_FAILURES failure(s)" >&2
  exit 1
fi
echo "Windows downloads passed"

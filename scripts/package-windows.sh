#!/usr/bin/env bash
# Cross-builds the Windows programs (scripts/build-windows.sh) and makes the Windows downloads
# in build-windows-package/ (BLECONF_WINDOWS_PACKAGE_DIR names another folder), for x86_64
# and i686:
#   bleconf-<version>-windows-<arch>.zip        portable: one folder with bleconf.exe,
#                                               bleconf-cli.exe (when built), README.txt and
#                                               LICENSE.txt; no config.ini (the tool makes it)
#   bleconf-<version>-windows-<arch>-setup.exe  the installer (NSIS)
# and prints their paths, one a line. Files packed carry the time of the last commit (or
# SOURCE_DATE_EPOCH), so the same sources give the same zip.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD
scripts/build-windows.sh >&2

out=${BLECONF_WINDOWS_PACKAGE_DIR:-build-windows-package}
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-win64/CMakeCache.txt)
stamp=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}

# crlf: a text for Windows, its lines ending in CR LF.
crlf() { sed 's/\r$//; s/$/\r/'; }

for arch in x86_64 i686; do
  build=build-win64
  [ "$arch" = i686 ] && build=build-win32
  name=bleconf-$version-windows-$arch
  files=$out/$name
  mkdir "$files"

  # The programs this build has, without their symbol tables.
  have_cli=
  while read -r program; do
    [ -n "$program" ] || continue
    "$arch-w64-mingw32-strip" -o "$files/$(basename "$program")" "$program"
    [ "$(basename "$program")" = bleconf-cli.exe ] && have_cli=1
  done <"$build/windows/programs.txt"

  # README.txt in UTF-8 with a byte order mark, which every Notepad reads as UTF-8; the part
  # on the command-line program only when it is packed.
  if [ -n "$have_cli" ]; then
    drop_cli='/^@CLI_\(BEGIN\|END\)@$/d'
  else
    drop_cli='/^@CLI_BEGIN@$/,/^@CLI_END@$/d'
  fi
  { printf '\357\273\277'; sed -e "$drop_cli" -e "s/@VERSION@/$version/" dist/windows/README.txt.in; } |
    crlf >"$files/README.txt"
  { cat LICENSE; printf '\n\n'; cat dist/windows/runtime-notices.txt; } | crlf >"$files/LICENSE.txt"

  touch -d "@$stamp" "$files" "$files"/*
  (cd "$out" && find "$name" | LC_ALL=C sort | zip -q -X -@ "$name.zip")

  makensis -V2 -DVERSION="$version" -DARCH="$arch" -DFILES="$files" \
    -DICON="$here/$build/windows/bleconf.ico" -DOUTFILE="$out/$name-setup.exe" \
    ${have_cli:+-DHAVE_CLI} dist/windows/bleconf.nsi >&2
  rm -rf "$files"
  echo "$out/$name.zip"
  echo "$out/$name-setup.exe"
done

#!/usr/bin/env bash
# Checks where the toolkit, the operating system and the project's own headers may be included:
# - a Qt header (<QWidget>, <QtCore/...>) only in app/, platform/qt/ and the station window's Qt
#   view (station_app/), and in the tests and benchmarks of the Qt views (tests/app/,
#   tests/station_app/, bench/startup/, bench/station/, bench/window/);
# - an OS header (<unistd.h>, <sys/...>, <windows.h>, ...) or a per-OS platform header
#   (platform/linux/, platform/posix/, platform/windows/) only in platform/, and in tests/,
#   sim/, bench/ and fuzz/, which fake devices with POSIX; never in core/, station/, app/ or
#   cli/. The native Win32 window (win32/) is to Windows what app/ is to Qt: its toolkit is
#   the system's own, so it may include <windows.h> and the Win32 window headers, nothing else;
#   so may the station window's native view (station_win32/). The display system's headers
#   (<X11/...>, <xcb/...>) count as the operating system's.
# - another project's library only in the layer that is its one user, and in the tests,
#   benchmarks and fuzz targets: the HTTP server (<httplib.h>) and the argument parser
#   (<CLI/...>) and zlib in cli/; SQLite (<sqlite3.h>) and libpq (<libpq-fe.h>, <libpq/...>,
#   <postgres_ext.h>) in station/pool/. The JSON library is used by every layer.
# - a header of sim/, tests/, bench/ or fuzz/ never in the product (core/, platform/,
#   station/, app/, win32/, station_win32/, station_app/, cli/); those four may include each
#   other's and the product's.
# - the project's own layers only downwards:
#     text <- commands, settings, serial <- form <- app, win32
#   platform/ stands beside text (its interfaces use the tool's error and texts) and every
#   layer above text may use it. The station library (station/), the engine that runs units
#   on a production line, has one layer per sub-folder, each using only those before it:
#     station/identity <- station/plan <- station/wire <- station/report <- station/batch
#     station/identity <- station/pool <- station/batch
#     station/batch <- station/line (the station window's rules and its file)
#     station/line <- station/view (every text, colour and measure the station window shows)
#   on top of commands, text and platform (wire and report: serial too; batch: settings too).
#   cli/ uses every station layer, the line's page (web/) and commands, serial, settings,
#   text and platform, never the form; the form, app/ and win32/ never use station/, and station/ never uses cli/.
#   station_win32/ (the station window on Win32) and station_app/ (the same on Qt) use
#   station/view and what it may use, never the form; station/view is toolkit-free, so it
#   includes neither of them nor a toolkit's or the system's headers.
# The layer of an include is read from its path as spelled, "form/x.h" and "core/form/x.h"
# alike (both the root and core/ are include folders), "station/wire/x.h" as station/wire; a
# path with "." or ".." in it is first made relative to the root (from the including file's
# folder when it starts with one of them). <...> spellings are judged as "..." ones.
# Prints every include that breaks a rule, with its file and line, and fails if there is one.
# Usage: scripts/check-layers.sh [ROOT]   (default: the repository this script is in; files
# are those git knows, tracked or not ignored, or every source file below ROOT when ROOT is not
# the top of a git work tree)
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

qt_allowed='^(app|platform/qt|station_app|tests/app|tests/station_app|bench/startup|bench/station|bench/window)/'
os_allowed='^(platform|tests|sim|bench|fuzz)/'
product='^(core|platform|station|app|win32|station_win32|station_app|cli|web)/'
qt_include='^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q[^>]*>'
os_headers='windows\.h|winsock2?\.h|ws2tcpip\.h|io\.h|direct\.h|shlobj\.h|setupapi\.h|winreg\.h|mmsystem\.h|cfgmgr32\.h|devguid\.h|winioctl\.h|shlwapi\.h|iphlpapi\.h|termios\.h|unistd\.h|sys/[^>]*|fcntl\.h|poll\.h|dirent\.h|pty\.h|pthread\.h|dlfcn\.h|iconv\.h|libgen\.h|pwd\.h|grp\.h|glob\.h|spawn\.h|syslog\.h|malloc\.h|netdb\.h|ifaddrs\.h|linux/[^>]*|asm/[^>]*|arpa/[^>]*|netinet/[^>]*|X11/[^>]*|xcb/[^>]*'
win32_toolkit='<(windows|windowsx|commctrl|shellapi)\.h>'
os_include="^[[:space:]]*#[[:space:]]*include[[:space:]]*(<($os_headers)>|[<\"]platform/(linux|posix|windows)/[^>\"]*[>\"])"
# Other projects' libraries: the header's pattern, and the folders it may be included in.
library_test_folders='tests|bench|fuzz'
declare -A library_users=(
  ['httplib\.h']="cli"
  ['CLI/[^>]*']="cli"
  ['zlib\.h']="cli"
  ['sqlite3\.h']="station/pool"
  ['libpq-fe\.h|libpq/[^>]*|postgres_ext\.h']="station/pool"
)

sources=('*.cpp' '*.cc' '*.c' '*.h' '*.hpp' '*.h.in')
if prefix=$(git rev-parse --show-prefix 2>/dev/null) && [ -z "$prefix" ]; then # a work tree's top
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- "${sources[@]}" | sort -u)
else
  mapfile -t files < <(find . -path './build*' -prune -o -type f \
    \( -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.h' -o -name '*.hpp' -o -name '*.h.in' \) \
    -print | sed 's|^\./||')
fi

# The layers a file of each layer may include (its own always, by a bare file name too).
station_all="station/identity station/plan station/wire station/report station/pool station/batch station/line station/watch"
declare -A may_use=(
  [text]="text"
  [platform]="platform text"
  [commands]="commands text platform"
  [settings]="settings text platform"
  [serial]="serial text platform"
  [form]="form commands settings serial text platform"
  [app]="app form commands settings serial text platform"
  [win32]="win32 form commands settings serial text platform"
  [station/identity]="station/identity commands text platform"
  [station/plan]="station/plan station/identity commands text platform"
  [station/wire]="station/wire station/plan station/identity commands serial text platform"
  [station/report]="station/report station/wire station/plan station/identity commands serial text platform"
  [station/pool]="station/pool station/identity text platform"
  [station/batch]="station/identity station/plan station/wire station/report station/pool station/batch commands serial settings text platform"
  [station/line]="$station_all commands serial settings text platform"
  [station/watch]="station/watch station/pool station/identity text platform"
  [station/view]="station/view $station_all commands serial settings text platform"
  [web]="web"
  [cli]="cli web $station_all commands serial settings text platform"
  [station_win32]="station_win32 station/view $station_all commands serial settings text platform"
  [station_app]="station_app station/view $station_all commands serial settings text platform"
)
test_only='^(sim|tests|bench|fuzz)$'
layer_of() {  # layer_of PATH: the layer a path from the root belongs to, or its first folder
  case $1 in
    core/*/*) local rest=${1#core/} && echo "${rest%%/*}" ;;
    station/*/*) local rest=${1#station/} && echo "station/${rest%%/*}" ;;
    */*) echo "${1%%/*}" ;;
  esac
}
included_layer() {  # included_layer FILE INCLUDED: the layer (or folder) an include path names
  local path=$2
  if [[ /$path/ == */./* || /$path/ == */../* ]]; then
    local from=.
    [[ $path == ./* || $path == ../* ]] && from=$(dirname "$1")
    path=$(realpath -ms --relative-to=. "$from/$path")
  fi
  [[ $path == core/*/* ]] && path=${path#core/}
  layer_of "$path"
}
project_include='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]*/'

failures=0
report() {  # report FILE MATCH RULE
  local line=${2%%:*} text=${2#*:}
  text=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*//' <<<"$text")
  echo "check-layers: $1:$line includes $text: $3" >&2
  failures=$((failures + 1))
}

for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  if [[ ! $file =~ $qt_allowed ]]; then
    while IFS= read -r match; do
      report "$file" "$match" "Qt headers belong in app/, platform/qt/ and station_app/"
    done < <(grep -nE "$qt_include" "$file")
  fi
  if [[ ! $file =~ $os_allowed ]]; then
    while IFS= read -r match; do
      [[ ($file == win32/* || $file == station_win32/*) && $match =~ $win32_toolkit ]] && continue
      report "$file" "$match" "operating-system headers belong in platform/"
    done < <(grep -nE "$os_include" "$file")
  fi
  for library in "${!library_users[@]}"; do
    users=${library_users[$library]}
    [[ $file =~ ^(${users// /|}|$library_test_folders)/ ]] && continue
    while IFS= read -r match; do
      report "$file" "$match" "this library belongs in ${users// /, }/ (and the tests)"
    done < <(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($library)>" "$file")
  done
  [[ $file =~ $product ]] || continue
  layer=$(layer_of "$file")
  if [ -z "${may_use[$layer]+known}" ]; then
    echo "check-layers: $file belongs to no layer: put it in one of $layer/'s sub-folders" >&2
    failures=$((failures + 1))
    continue
  fi
  while IFS= read -r match; do
    used=$(included_layer "$file" "$(sed -E 's/^[^"<]*["<]([^">]*).*/\1/' <<<"${match#*:}")")
    if [[ $used =~ $test_only ]]; then
      report "$file" "$match" "headers of sim/, tests/, bench/ and fuzz/ stay out of the product"
      continue
    fi
    [[ " ${may_use[$layer]} " == *" $used "* ]] && continue
    [ -n "${may_use[$used]+known}" ] || continue # not one of the layers: a library's path
    report "$file" "$match" "$layer/ may include only ${may_use[$layer]// /, }"
  done < <(grep -nE "$project_include" "$file")
done

if [ "$failures" -gt 0 ]; then
  echo "check-layers: $failures include(s) in the wrong layer" >&2
  exit 1
fi
echo "check-layers: every Qt, operating-system and project include is in its layer (${#files[@]} files)"

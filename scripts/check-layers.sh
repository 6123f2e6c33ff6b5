#!/usr/bin/env bash
# Checks where the toolkit and the operating system may be included:
# - a Qt header (<QWidget>, <QtCore/...>) only in app/ and platform/qt/, and in the tests and
#   benchmarks of the Qt view (tests/app/, bench/startup/, bench/window/);
# - an OS header (<unistd.h>, <sys/...>, <windows.h>, ...) or a per-OS platform header
#   (platform/linux/, platform/posix/, platform/windows/) only in platform/, and in tests/,
#   sim/, bench/ and fuzz/, which fake devices with POSIX; never in core/, app/ or cli/.
#   The native Win32 window (win32/) is to Windows what app/ is to Qt: its toolkit is the
#   system's own, so it may include <windows.h> and the Win32 window headers, nothing else.
# - the project's own layers only downwards:
#     text <- commands, settings, serial <- form <- app, win32
#   platform/ stands beside text (its interfaces use the tool's error and texts) and every
#   layer above text may use it; cli/ uses commands, serial, settings, text and platform,
#   never the form.
# Prints every include that breaks a rule, with its file and line, and fails if there is one.
# Usage: scripts/check-layers.sh [ROOT]   (default: the repository this script is in)
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

qt_allowed='^(app|platform/qt|tests/app|bench/startup|bench/window)/'
os_allowed='^(platform|tests|sim|bench|fuzz)/'
qt_include='^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q[^>]*>'
os_headers='windows\.h|winsock2?\.h|ws2tcpip\.h|io\.h|direct\.h|shlobj\.h|setupapi\.h|termios\.h|unistd\.h|sys/[^>]*|fcntl\.h|poll\.h|dirent\.h|pty\.h|pthread\.h|dlfcn\.h|iconv\.h|libgen\.h|pwd\.h|grp\.h|glob\.h|spawn\.h|syslog\.h|linux/[^>]*|asm/[^>]*|arpa/[^>]*|netinet/[^>]*'
win32_toolkit='<(windows|windowsx|commctrl|shellapi)\.h>'
os_include="^[[:space:]]*#[[:space:]]*include[[:space:]]*(<($os_headers)>|[<\"]platform/(linux|posix|windows)/[^>\"]*[>\"])"

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.cc' '*.c' '*.h' '*.hpp' '*.h.in')
else
  mapfile -t files < <(find . -path './build*' -prune -o -type f \
    \( -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.h' -o -name '*.hpp' -o -name '*.h.in' \) \
    -print | sed 's|^\./||')
fi

# The layers a file of each layer may include (its own always, by a bare file name too).
declare -A may_use=(
  [text]="text"
  [platform]="platform text"
  [commands]="commands text platform"
  [settings]="settings text platform"
  [serial]="serial text platform"
  [form]="form commands settings serial text platform"
  [app]="app form commands settings serial text platform"
  [win32]="win32 form commands settings serial text platform"
  [cli]="cli commands serial settings text platform"
)
layer_of() {  # layer_of PATH: the layer a source file belongs to, or nothing
  case $1 in
    core/*/*) local rest=${1#core/} && echo "${rest%%/*}" ;;
    platform/* | app/* | win32/* | cli/*) echo "${1%%/*}" ;;
  esac
}
project_include='^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/'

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
      report "$file" "$match" "Qt headers belong in app/ and platform/qt/"
    done < <(grep -nE "$qt_include" "$file")
  fi
  if [[ ! $file =~ $os_allowed ]]; then
    while IFS= read -r match; do
      [[ $file == win32/* && $match =~ $win32_toolkit ]] && continue
      report "$file" "$match" "operating-system headers belong in platform/"
    done < <(grep -nE "$os_include" "$file")
  fi
  layer=$(layer_of "$file")
  if [ -n "$layer" ]; then
    while IFS= read -r match; do
      used=$(sed -E 's/^[^"]*"([^"/]+)\/.*/\1/' <<<"${match#*:}")
      [[ " ${may_use[$layer]} " == *" $used "* ]] && continue
      [ -n "${may_use[$used]+known}" ] || continue # not one of the layers: a library's path
      report "$file" "$match" "$layer/ may include only ${may_use[$layer]// /, }"
    done < <(grep -nE "$project_include" "$file")
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "check-layers: $failures include(s) in the wrong layer" >&2
  exit 1
fi
echo "check-layers: every Qt, operating-system and project include is in its layer (${#files[@]} files)"

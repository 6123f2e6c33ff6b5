#!/usr/bin/env bash
# Installs the Debian 12 packages bleconf needs, only the missing ones:
#   scripts/install-deps.sh run    building, running and packaging
#   scripts/install-deps.sh        the same plus the test tool chain (the default)
# As root it calls apt-get itself; otherwise through sudo when sudo is there, else it prints
# the one `su -c` command that does it as root, and stops: run that, then the same script
# (or scripts/run.sh, scripts/test.sh) again.
set -euo pipefail
source "$(dirname "$0")/lib_root.sh"

# Building, running and packaging.
run_packages=(
  cmake ninja-build g++ pkg-config # the build
  qt6-base-dev libgl-dev           # Qt Widgets (qt6-base-dev brings the display plugins)
  libxcb1-dev                       # the station window's image handed to the X server early
  qt6-multimedia-dev               # the station window's sounds (Qt Multimedia)
  fonts-wqy-microhei               # Chinese texts in the window
  librsvg2-bin                     # the icon images, rendered from dist/bleconf.svg
  dpkg-dev file                    # the .deb: dpkg-shlibdeps, dpkg-buildflags
  util-linux                       # setpriv and unshare for tests/blackbox/try_without_hardware.sh
  libcli11-dev nlohmann-json3-dev  # bleconf-cli: argument parsing and JSON
  libsqlite3-dev libpq-dev         # bleconf-cli: the identity pool (SQLite, PostgreSQL)
  libcpp-httplib-dev               # bleconf-cli serve: the line's page (brings libcpp-httplib0.11)
  zlib1g-dev                       # bleconf-cli serve: the line's figures sent in gzip
)
# Testing, benchmarks and fuzzing, on top of the above.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev                              # gtest, benchmarks
  xvfb xauth xdotool xclip x11-utils imagemagick libx11-dev libxext-dev libxdamage-dev  # the window on Xvfb
  twm                                                                     # a window manager on Xvfb
  clang libclang-rt-14-dev                                                # sanitizers, libFuzzer
  socat                                                                   # (no script uses it now)
  lintian desktop-file-utils appstream                                    # checks of the .deb
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 locales  # Windows build, under Wine
  make tcl bzip2 xz-utils  # SQLite and libpq for Windows, from Debian's sources (windows-pool-libs.sh)
  icoutils nsis zip unzip                                                 # Windows icon, downloads
  postgresql                                                              # a throw-away pool server
  chromium chromium-driver python3-selenium                               # the line's page in a headless browser
)

case ${1:-test} in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if ! as_root "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ${missing[*]}"; then
  echo "install-deps.sh: installing the packages failed" >&2
  exit 1
fi

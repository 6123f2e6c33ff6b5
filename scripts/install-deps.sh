#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing bleconf need; only the
# missing ones, through sudo when not root.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wqy-microhei
  xvfb xauth xdotool xclip x11-utils imagemagick libx11-dev libxext-dev
  clang libclang-rt-14-dev
  util-linux socat
  # Windows build (MinGW-w64 with posix threads), and its tests under Wine in a zh_CN locale
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 locales
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

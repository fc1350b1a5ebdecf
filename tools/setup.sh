#!/usr/bin/env bash
# Installs the Debian packages the build needs (as root), or names them.
# Usage: tools/setup.sh [run|test]
set -euo pipefail

build_pkgs=(g++ cmake make pkg-config libsdl2-dev libx11-dev libxrandr-dev libgl-dev libegl-dev libgl1-mesa-dri libglx-mesa0 libegl-mesa0
  libpng-dev libjpeg-dev zlib1g-dev libogg-dev libvorbis-dev libfreetype-dev googletest libgtest-dev)
test_pkgs=(xvfb xauth xdotool clang libclang-rt-14-dev)

pkgs=("${build_pkgs[@]}")
if [ "${1:-run}" = test ]; then
  pkgs+=("${test_pkgs[@]}")
fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages; install them with:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need,
# asking apt-get only for the ones that are missing.
set -euo pipefail
packages=(
  g++ cmake ninja-build libgtest-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-image-formats-plugins
  libglew-dev libglu1-mesa-dev libgl1-mesa-dev libgl1-mesa-dri
  libassimp-dev libstb-dev xvfb xauth openbox
  libmeshoptimizer-dev libtinyobjloader-dev
  clang-14 libclang-rt-14-dev clang-format
  locales
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

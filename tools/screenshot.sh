#!/usr/bin/env bash
# Starts the desktop program on MODEL under a virtual display and saves a
# picture of its window, for people to look at:
#
#   tools/screenshot.sh MODEL OUT.png [STEP...]
#
# Each STEP changes the view before the picture: the objectName of an action
# to trigger (actionShowWireframe, actionShowTexture, actionColorThemeLight,
# ...), rotate:DX,DY, a drag of the camera by DX and DY pixels, zoom:N, N
# wheel notches in, or faces:N, a move along the simplification hierarchy
# (built first when there is none) to N faces; questions are answered with
# their default button. The picture is what the display shows.
# Builds the program first; uses a fresh settings folder (never the user's)
# and no update check.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: tools/screenshot.sh MODEL OUT.png [STEP...]" >&2
  exit 2
fi
model=$(realpath "$1")
out=$(realpath -m "$2")
shift 2
steps="$*"
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target quorvane
config_home=$(mktemp -d)
trap 'rm -rf "$config_home"' EXIT
XDG_CONFIG_HOME="$config_home" QUORVANE_SCREENSHOT="$out" QUORVANE_SCREENSHOT_VIEW="$steps" QUORVANE_NO_UPDATE_CHECK=1 \
  QT_QPA_PLATFORM=xcb QT_XCB_GL_INTEGRATION=xcb_glx \
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" build/app/quorvane "$model"
echo "screenshot.sh: window saved to $out"

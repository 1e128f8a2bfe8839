#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and
# runs the tests. The whole run is under Xvfb, as the desktop program's tests
# need a display with GLX: the settings store points at a fresh folder (never
# the user's), numbers run under the C locale unless a test sets another, and
# the update check stays off.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON
cmake --build build -j "$jobs"

config_home=$(mktemp -d)
trap 'rm -rf "$config_home"' EXIT
export XDG_CONFIG_HOME="$config_home" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb \
  QT_XCB_GL_INTEGRATION=xcb_glx QUORVANE_NO_UPDATE_CHECK=1
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

#!/usr/bin/env bash
# Installs what is missing, checks that the C++ files are laid out as
# .clang-format says (tools/check-format.sh), builds everything with warnings
# as errors and runs the tests. The whole run is under Xvfb, as the desktop
# program's tests need a display with GLX: the settings store points at a
# fresh folder (never the user's), numbers run under the C locale unless a
# test sets another, and the update check stays off.
#
# The core (target qv_core: libraries, driver, the core's tests, benchmarks)
# is built first; build/ci-timing.txt then records when that build ended and
# how long the tests took, which CI uses to judge what the hardening stages,
# which build the core alone, will cost (.ci/run).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
tools/check-format.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON
rm -f build/ci-timing.txt
cmake --build build -j "$jobs" --target qv_core
core_done=$(date +%s)
cmake --build build -j "$jobs"
tests_start=$(date +%s)

config_home=$(mktemp -d)
trap 'rm -rf "$config_home"' EXIT
export XDG_CONFIG_HOME="$config_home" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb \
  QT_XCB_GL_INTEGRATION=xcb_glx QUORVANE_NO_UPDATE_CHECK=1
tools/with-display.sh ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
printf 'core_done=%d\ntests=%d\n' "$core_done" $(( $(date +%s) - tests_start )) > build/ci-timing.txt

#!/usr/bin/env bash
# The 3D view benchmark (bench/view.cpp) on the dragon and its 1-to-4 split,
# under Xvfb with GLX on this machine's GL (Mesa's software renderer on a
# machine without a GPU). Builds bench_view in build-bench-view/ (Release).
#
#   bench/run_view.sh [--no-subdivided] [--frames N]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${QV_BENCH_VIEW_BUILD:-build-bench-view}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target bench_view >/dev/null
export QT_QPA_PLATFORM=xcb QT_XCB_GL_INTEGRATION=xcb_glx LC_ALL=C.UTF-8
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$build/bench/bench_view" "$@"

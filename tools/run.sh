#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on a model:
#
#   tools/run.sh [MODEL]
#
# MODEL defaults to the sample model kept in the repository
# (resources/samples/spot/spot_triangulated.obj). With a display the desktop
# program opens the model; without one it says so and runs the command-line
# driver on the same model instead: load, simplify to 10 % of its faces, save
# under out/.
#
#   tools/run.sh --driver ARGS...   # the driver alone, with its own arguments
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ "${1:-}" = "--driver" ]; then
  shift
  cmake --build build -j "$(nproc)" --target quorvane-driver
  exec build/driver/quorvane-driver "$@"
fi
model=${1:-resources/samples/spot/spot_triangulated.obj}
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  cmake --build build -j "$(nproc)" --target quorvane
  exec build/app/quorvane "$model"
fi
echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset): running the command-line driver on $model instead"
cmake --build build -j "$(nproc)" --target quorvane-driver
mkdir -p out
base=$(basename "$model")
exec build/driver/quorvane-driver simplify "$model" "out/${base%.*}_10pc.obj" --percent 10

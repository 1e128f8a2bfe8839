#!/usr/bin/env bash
# Installs what is missing, builds the command-line driver and runs the
# program's main job on a real model: load, simplify to 10 % of its faces,
# save. Arguments, when given, are passed to the driver instead.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target quorvane-driver
mkdir -p out
if [ $# -gt 0 ]; then
  exec build/tools/quorvane-driver "$@"
fi
exec build/tools/quorvane-driver simplify ../shared/data/ply/horse_binLE_normals.ply out/horse_10pc.obj --percent 10

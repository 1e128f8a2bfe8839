#!/usr/bin/env bash
# Hardening checks that run after tools/test.sh:
#  1. the unit tests once more in an AddressSanitizer + UndefinedBehaviorSanitizer
#     build (g++, build-asan);
#  2. every importer's libFuzzer target for a short bounded time over its seed
#     corpus (clang-14, build-fuzz).
# Installs nothing beyond tools/deps.sh. QV_FUZZ_SECONDS sets the time per
# target (default 25).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
jobs=$(nproc)
fuzz_seconds=${QV_FUZZ_SECONDS:-25}

echo "== sanitizer build and unit tests (build-asan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON \
  -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF -DQV_BUILD_GUI=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900

echo "== fuzz targets (build-fuzz, ${fuzz_seconds} s each)"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_FUZZ=ON -DQV_SANITIZE=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF -DQV_BUILD_GUI=OFF
formats=(obj mtl ply stl vrml)
targets=()
for f in "${formats[@]}"; do targets+=("fuzz_$f"); done
cmake --build build-fuzz -j "$jobs" --target "${targets[@]}"

# Each run works in a scratch directory of the build: new inputs go to a
# scratch corpus (the seeds in fuzz/corpus stay as committed), crash inputs
# and the importer's temp files stay inside it too.
status=0
for f in "${formats[@]}"; do
  run=build-fuzz/run-ci/$f
  rm -rf "$run"
  mkdir -p "$run/work" "$run/artifacts" "$run/tmp"
  echo "-- fuzz_$f"
  if ! TMPDIR="$PWD/$run/tmp" build-fuzz/fuzz/fuzz_$f -max_total_time="$fuzz_seconds" \
      -rss_limit_mb=2048 -max_len=65536 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$PWD/$run/artifacts/" "$run/work" "fuzz/corpus/$f" >"$run/log.txt" 2>&1; then
    echo "fuzz_$f FAILED; log follows (input in $run/artifacts/)"
    tail -n 80 "$run/log.txt"
    status=1
  else
    grep -E '^stat::number_of_executed_units' "$run/log.txt" || true
  fi
done
exit "$status"

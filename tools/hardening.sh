#!/usr/bin/env bash
# Hardening checks that run after tools/test.sh:
#  1. the unit tests once more in an AddressSanitizer + UndefinedBehaviorSanitizer
#     build (g++, build-asan);
#  2. every importer's libFuzzer target for a short bounded time over its seed
#     corpus (clang-14, build-fuzz).
# Installs nothing beyond tools/deps.sh. QV_FUZZ_SECONDS sets the time per
# target (default 25), QV_FUZZ_SEED the fuzzer's seed (default 1: every CI
# run walks the same inputs, so a red run is one anyone can repeat; set 0 for
# a fresh random walk when fuzzing by hand). Each target also stops after a
# fixed number of inputs (QV_FUZZ_RUNS_TEXT for the built-in formats,
# QV_FUZZ_RUNS_EXCHANGE for FBX, 3DS and DAE): with the fixed seed, CI never
# goes past the walk that was run to its end on a developer's machine.
#
# Time budget (set by .ci/run): QV_CI_DEADLINE is the time (seconds since the
# epoch) by which CI must be done, QV_CI_TEST_SECONDS how long the plain build
# of the core (without the desktop program) and the unit tests took on this
# machine. Each stage costs about a fixed multiple
# of that (its own full build dominates); a stage that would end past the
# deadline is skipped with a note, so a slow machine still finishes in time.
# Without QV_CI_DEADLINE every stage runs.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
# Leaks inside third-party code the exchange runs (Assimp and its zlib) are
# not ours to free; fuzz/lsan.supp names them.
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
jobs=$(nproc)
fuzz_seconds=${QV_FUZZ_SECONDS:-25}
fuzz_seed=${QV_FUZZ_SEED:-1}
runs_text=${QV_FUZZ_RUNS_TEXT:-25000}
runs_exchange=${QV_FUZZ_RUNS_EXCHANGE:-1500}
test_seconds=${QV_CI_TEST_SECONDS:-0}

# fits TENTHS EXTRA: whether a stage of TENTHS/10 times the unit-test time
# plus EXTRA seconds ends before the deadline.
fits() {
  [ -z "${QV_CI_DEADLINE:-}" ] && return 0
  local need=$(( test_seconds * $1 / 10 + $2 ))
  local left=$(( QV_CI_DEADLINE - $(date +%s) ))
  if [ "$need" -gt "$left" ]; then
    echo "   (needs about ${need} s, ${left} s left in the CI budget)"
    return 1
  fi
  return 0
}

echo "== sanitizer build and unit tests (build-asan)"
if fits 22 0; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON \
    -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF -DQV_BUILD_GUI=OFF
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900
else
  echo "   skipped: it would not end within the CI budget on this machine"
fi

echo "== fuzz targets (build-fuzz, ${fuzz_seconds} s each)"
formats=(obj mtl ply stl vrml fbx 3ds dae)
if ! fits 5 $(( ${#formats[@]} * fuzz_seconds + 30 )); then
  echo "   skipped: they would not end within the CI budget on this machine"
  exit 0
fi
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_FUZZ=ON -DQV_SANITIZE=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF -DQV_BUILD_GUI=OFF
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
  case $f in fbx | 3ds | dae) runs=$runs_exchange ;; *) runs=$runs_text ;; esac
  if ! TMPDIR="$PWD/$run/tmp" build-fuzz/fuzz/fuzz_$f -max_total_time="$fuzz_seconds" -seed="$fuzz_seed" -runs="$runs" \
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

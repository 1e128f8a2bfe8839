#!/usr/bin/env bash
# The benchmark suite: builds the benchmark programs and the driver in
# build-bench/ (Release) and runs, side by side on real models,
#   - simplification: hierarchy build and moves to 50 %, 10 % and 1 % of the
#     faces next to meshopt_simplify to the same face counts, with sampled
#     symmetric Hausdorff and RMS distances (relative to the bounding-box
#     diagonal) for both; on the dragon scan (871 k faces), the horse split
#     1-to-4 twice (1.55 M) and the dragon split 1-to-4 (3.49 M);
#   - import of OBJ, binary PLY and binary STL files made from the dragon,
#     next to tinyobjloader and Assimp, in MB/s;
#   - welding and face ordering through the driver, next to
#     meshopt_generateVertexRemap and meshopt_optimizeVertexCache (shown as
#     n/a while those engine passes are not in the build). The weld row is
#     the whole exact join (tolerance 0: positions within the 1e-8 floor
#     join, vertices of a short face edge stay apart, members are averaged,
#     flattened faces deleted, the corner table relinked) against the peer's
#     remap of bit-identical positions alone; bench/weld.cpp (`bench_weld
#     peer`) shows the analysis alone beside it;
#   - the whole process: `quorvane-driver simplify` of the dragon to 1 %, 10 %
#     and 50 % next to a program that loads the same file, runs
#     meshopt_simplify and writes the result, and next to Fast Quadric Mesh
#     Simplification's `simplify` on the same model as OBJ (wall time and
#     peak memory of each process; QV_FQMS_SRC below);
#   - the topology of every whole-process result next to the input's:
#     manifold, pieces, boundary loops and genus;
#   - the peak resident memory of each side.
# and prints one table. ours/peer below 1 is better for times, distances and
# memory; above 1 is better for MB/s and Mfaces/s.
#
#   bench/run_all.sh [--quick]      (--quick: the dragon only, fewer samples)
#   bench/run_all.sh --table        (the table of the last run again)
#
# Work files go to ${QV_BENCH_DIR:-/tmp/quorvane-bench}; raw figures are
# kept in results.txt there.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
table_only=0
[ "${1:-}" = "--quick" ] && quick=1
[ "${1:-}" = "--table" ] && table_only=1
work="${QV_BENCH_DIR:-/tmp/quorvane-bench}"
build="${QV_BENCH_BUILD:-build-bench}"
mkdir -p "$work"
results="$work/results.txt"

run_benchmarks() {
: > "$results"

echo "building in $build ..." >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_GUI=OFF -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target quorvane-driver bench_quality bench_peer_import bench_whole_process bench_topology >/dev/null

driver="$build/driver/quorvane-driver"
quality="$build/bench/bench_quality"
peer_import="$build/bench/bench_peer_import"
whole_process="$build/bench/bench_whole_process"
topology="$build/bench/bench_topology"

models="dragon horse16 dragon4"
samples=100000
if [ "$quick" = 1 ]; then
  models="dragon"
  samples=30000
fi

# ---- simplification: one process per model and side -----------------------
for model in $models; do
  for side in ours meshopt; do
    echo "simplification: $model, $side ..." >&2
    "$quality" "$model" "$side" --samples "$samples" >> "$results" || echo "row $model $side failed 1" >> "$results"
  done
done

# ---- import ----------------------------------------------------------------
echo "import: writing the files ..." >&2
"$peer_import" --make "$work"
for reader in ours tinyobj assimp; do
  echo "import: dragon.obj, $reader ..." >&2
  "$peer_import" "$work/dragon.obj" "$reader" >> "$results" || true
done
for file in dragon.ply dragon.stl; do
  for reader in ours assimp; do
    echo "import: $file, $reader ..." >&2
    "$peer_import" "$work/$file" "$reader" >> "$results" || true
  done
done

# ---- whole process: the driver's simplify next to two peer programs ---------
# To 1 %, 10 % and 50 % of the dragon's faces: `quorvane-driver simplify` of
# dragon.ply (and of dragon.obj), the meshopt peer (bench_whole_process: load
# the PLY, meshopt_simplify, write) and Fast Quadric Mesh Simplification's
# own command-line program `simplify` (reads and writes OBJ) on dragon.obj.
# That program is built here from its public repository's src.cmd folder, as
# its Makefile does (g++ -O3 Main.cpp): QV_FQMS_SRC names a git directory of
# the repository, a checkout of it, or the src.cmd folder itself; without
# one its rows read n/a. Wall time from start to exit and peak resident
# memory of each process; three rounds, the sides taking turns within each
# round, the best time of each side kept.
fqms=""
fqms_src="${QV_FQMS_SRC:-/work/.mirror/sp4cerat+Fast-Quadric-Mesh-Simplification/repo}"
if [ -n "$fqms_src" ] && [ -e "$fqms_src" ]; then
  rm -rf "$work/fqms" && mkdir -p "$work/fqms"
  if [ -f "$fqms_src/Main.cpp" ]; then
    cp "$fqms_src"/*.cpp "$fqms_src"/*.h "$work/fqms/"
  elif [ -f "$fqms_src/src.cmd/Main.cpp" ]; then
    cp "$fqms_src"/src.cmd/*.cpp "$fqms_src"/src.cmd/*.h "$work/fqms/"
  elif git --git-dir="$fqms_src" rev-parse --verify -q HEAD >/dev/null 2>&1; then
    (git --git-dir="$fqms_src" archive HEAD src.cmd 2>/dev/null | tar -x -C "$work/fqms" --strip-components=1) || true
  fi
  if [ -f "$work/fqms/Main.cpp" ] && (cd "$work/fqms" && g++ Main.cpp -O3 -o simplify) >/dev/null 2>&1; then
    fqms="$work/fqms/simplify"
  else
    echo "whole process: Fast Quadric Mesh Simplification could not be built from $fqms_src" >&2
  fi
fi
# Prints "SECONDS PEAK_KB" of one run; fails when the program does.
timed() {
  local t0 t1
  t0=$(date +%s.%N)
  /usr/bin/time -f %M -o "$work/rss.txt" "$@" >/dev/null 2>&1 || return 1
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" -v m="$(tail -1 "$work/rss.txt")" 'BEGIN { printf "%.3f %d\n", b - a, m }'
}
# keep SIDE PERCENT "SECONDS KB": the best time of a side and its memory.
declare -A best_t best_m
keep() {
  local k="$1.$2" t m
  read -r t m <<< "$3"
  if [ -z "${best_t[$k]:-}" ] || awk -v a="$t" -v b="${best_t[$k]}" 'BEGIN { exit !(a < b) }'; then
    best_t[$k]=$t
  fi
  if [ -z "${best_m[$k]:-}" ] || [ "$m" -gt "${best_m[$k]}" ]; then best_m[$k]=$m; fi
}
for round in 1 2 3; do
  for p in 1 10 50; do
    echo "whole process: round $round, dragon to $p % ..." >&2
    r=$(awk -v p="$p" 'BEGIN { printf "%g", p / 100 }')
    if out=$(timed "$driver" simplify "$work/dragon.ply" "$work/dragon_${p}pc.ply" --percent "$p"); then keep ours "$p" "$out"; fi
    if out=$(timed "$whole_process" "$work/dragon.ply" "$work/dragon_${p}pc_peer.ply" "$p"); then keep meshopt "$p" "$out"; fi
    if [ -n "$fqms" ] && out=$(timed "$fqms" "$work/dragon.obj" "$work/dragon_${p}pc_fqms.obj" "$r"); then keep fqms "$p" "$out"; fi
    if out=$(timed "$driver" simplify "$work/dragon.obj" "$work/dragon_${p}pc.obj" --percent "$p"); then keep ours_obj "$p" "$out"; fi
  done
done
# The topology of each side's file next to the input's (the last round's files).
for p in 1 10 50; do
  "$topology" dragon ours "process.$p" "$work/dragon.ply" "$work/dragon_${p}pc.ply" >> "$results" || true
  "$topology" dragon meshopt "process.$p" "$work/dragon.ply" "$work/dragon_${p}pc_peer.ply" >> "$results" || true
  if [ -n "$fqms" ]; then
    "$topology" dragon fqms "process.$p" "$work/dragon.ply" "$work/dragon_${p}pc_fqms.obj" >> "$results" || true
  fi
done
for k in "${!best_t[@]}"; do
  side=${k%.*}; p=${k##*.}
  echo "row dragon $side time.process.$p ${best_t[$k]}" >> "$results"
  echo "row dragon $side rss.process.$p ${best_m[$k]}" >> "$results"
done

# ---- welding and face ordering through the driver ----------------------------
echo "welding and face ordering ..." >&2
# One pass per run: a pass that is not in the build refuses the whole command.
weld_out="$("$driver" repair "$work/dragon.ply" "$work/dragon_welded.ply" --weld 0 2>/dev/null || true)"
order_out="$("$driver" repair "$work/dragon.ply" "$work/dragon_ordered.ply" --order 2>/dev/null || true)"
printf '%s\n%s\n' "$weld_out" "$order_out" | awk -F': ' '
  $1 == "time.weld"  { print "row dragon ours time.weld "  $2 }
  $1 == "time.order" { print "row dragon ours time.order " $2 }' >> "$results"
}

[ "$table_only" = 1 ] || run_benchmarks

# ---- the table ---------------------------------------------------------------
awk '
function get(m, s, k) { key = m SUBSEP s SUBSEP k; return (key in v) ? v[key] : "" }
function fmt(x, unit) {
  if (x == "") return "n/a"
  if (unit == "s") return sprintf("%.3f", x)
  if (unit == "rel") return sprintf("%.2e", x)
  if (unit == "MB") return sprintf("%.0f", x / 1024)
  if (unit == "i") return sprintf("%d", x)
  return sprintf("%.1f", x)
}
function line(section, item, ours, peer, unit,   r) {
  r = (ours != "" && peer != "" && peer + 0 != 0) ? sprintf("%.2f", ours / peer) : "-"
  printf "| %-16s | %-48s | %12s | %12s | %9s |\n", section, item, fmt(ours, unit), fmt(peer, unit), r
}
function yesno(x) { return x == "" ? "n/a" : (x + 0 == 1 ? "yes" : "no") }
# Whether each side keeps the topology of the input, and what it has: manifold
# (m) or not (nm), pieces, boundary loops, genus.
function shape(m, s, k) {
  if (get(m, s, "pieces." k) == "") return "n/a"
  return sprintf("%s %dp %dl g%d", get(m, s, "manifold." k) + 0 == 1 ? "m" : "nm", get(m, s, "pieces." k), get(m, s, "loops." k), get(m, s, "genus." k))
}
function topo(p) {
  printf "| %-16s | %-48s | %12s | %12s | %9s |\n", "whole process", sprintf("to %s%%: keeps the input topology (meshopt)", p), yesno(get("dragon", "ours", "topology.process." p)), yesno(get("dragon", "meshopt", "topology.process." p)), "-"
  printf "| %-16s | %-48s | %12s | %12s | %9s |\n", "whole process", sprintf("to %s%%: keeps the input topology (FQMS)", p), yesno(get("dragon", "ours", "topology.process." p)), yesno(get("dragon", "fqms", "topology.process." p)), "-"
  printf "| %-16s | %-48s | %12s | %12s | %9s |\n", "whole process", sprintf("to %s%%: manifold, pieces, loops, genus (meshopt)", p), shape("dragon", "ours", "process." p), shape("dragon", "meshopt", "process." p), "-"
  printf "| %-16s | %-48s | %12s | %12s | %9s |\n", "whole process", sprintf("to %s%%: manifold, pieces, loops, genus (FQMS)", p), shape("dragon", "ours", "process." p), shape("dragon", "fqms", "process." p), "-"
}
function models_name(m) {
  if (m == "dragon") return "dragon 871k"
  if (m == "horse16") return "horse x16 1.55M"
  if (m == "dragon4") return "dragon x4 3.49M"
  return m
}
$1 == "row" { v[$2, $3, $4] = $5 }
END {
  printf "| %-16s | %-48s | %12s | %12s | %9s |\n", "section", "measure (peer)", "ours", "peer", "ours/peer"
  printf "|%s|%s|%s|%s|%s|\n", "------------------", "--------------------------------------------------", "--------------", "--------------", "-----------"
  n = split("dragon horse16 dragon4", ms, " ")
  for (i = 1; i <= n; i++) {
    m = ms[i]
    if (get(m, "ours", "faces.input") == "" && get(m, "meshopt", "faces.input") == "") continue
    name = models_name(m)
    line(name, "hierarchy build [s] (meshopt_simplify to 1%)", get(m, "ours", "time.build"), get(m, "meshopt", "time.simplify.1"), "s")
    b = get(m, "ours", "time.build"); m50 = get(m, "ours", "time.move.50"); m10 = get(m, "ours", "time.move.10"); m1 = get(m, "ours", "time.move.1")
    p50 = get(m, "meshopt", "time.simplify.50"); p10 = get(m, "meshopt", "time.simplify.10"); p1 = get(m, "meshopt", "time.simplify.1")
    line(name, "build + 3 moves [s] (3 x meshopt_simplify)", (b != "" && m1 != "") ? b + m50 + m10 + m1 : "", (p1 != "") ? p50 + p10 + p1 : "", "s")
    split("50 10 1", ps, " ")
    for (j = 1; j <= 3; j++) {
      p = ps[j]
      fo = get(m, "ours", "faces." p); fp = get(m, "meshopt", "faces." p)
      line(name, sprintf("to %s%%: move [s] (meshopt_simplify)", p), get(m, "ours", "time.move." p), get(m, "meshopt", "time.simplify." p), "s")
      line(name, sprintf("to %s%%: faces reached", p), fo, fp, "i")
      line(name, sprintf("to %s%%: Hausdorff / bbox diagonal", p), get(m, "ours", "hausdorff." p), get(m, "meshopt", "hausdorff." p), "rel")
      line(name, sprintf("to %s%%: RMS / bbox diagonal", p), get(m, "ours", "rms." p), get(m, "meshopt", "rms." p), "rel")
    }
    line(name, "peak RSS while simplifying [MB]", get(m, "ours", "rss.kb"), get(m, "meshopt", "rss.kb"), "MB")
  }
  line("import OBJ", "dragon.obj [MB/s] (tinyobjloader)", get("dragon.obj", "ours", "mb.s"), get("dragon.obj", "tinyobj", "mb.s"), "n")
  line("import OBJ", "dragon.obj [MB/s] (Assimp)", get("dragon.obj", "ours", "mb.s"), get("dragon.obj", "assimp", "mb.s"), "n")
  line("import PLY", "dragon.ply binary LE [MB/s] (Assimp)", get("dragon.ply", "ours", "mb.s"), get("dragon.ply", "assimp", "mb.s"), "n")
  line("import STL", "dragon.stl binary [MB/s] (Assimp)", get("dragon.stl", "ours", "mb.s"), get("dragon.stl", "assimp", "mb.s"), "n")
  line("import OBJ", "peak RSS [MB] (tinyobjloader)", get("dragon.obj", "ours", "rss.kb"), get("dragon.obj", "tinyobj", "rss.kb"), "MB")
  line("import OBJ", "peak RSS [MB] (Assimp)", get("dragon.obj", "ours", "rss.kb"), get("dragon.obj", "assimp", "rss.kb"), "MB")
  line("import PLY", "peak RSS [MB] (Assimp)", get("dragon.ply", "ours", "rss.kb"), get("dragon.ply", "assimp", "rss.kb"), "MB")
  line("import STL", "peak RSS [MB] (Assimp)", get("dragon.stl", "ours", "rss.kb"), get("dragon.stl", "assimp", "rss.kb"), "MB")
  faces = get("dragon", "meshopt", "faces.input") / 1e6
  wo = get("dragon", "ours", "time.weld"); wp = get("dragon", "meshopt", "time.weld")
  oo = get("dragon", "ours", "time.order"); op = get("dragon", "meshopt", "time.order")
  line("weld", "dragon, exact [Mfaces/s] (generateVertexRemap)", (wo != "" && wo > 0) ? faces / wo : "", (wp != "" && wp > 0) ? faces / wp : "", "n")
  line("face order", "dragon [Mfaces/s] (meshopt_optimizeVertexCache)", (oo != "" && oo > 0) ? faces / oo : "", (op != "" && op > 0) ? faces / op : "", "n")
  split("1 10 50", pcs, " ")
  for (j = 1; j <= 3; j++) {
    p = pcs[j]
    line("whole process", sprintf("dragon.ply to %s%% [s] (load + meshopt + write)", p), get("dragon", "ours", "time.process." p), get("dragon", "meshopt", "time.process." p), "s")
    line("whole process", sprintf("dragon to %s%% [s] (FQMS simplify, OBJ)", p), get("dragon", "ours", "time.process." p), get("dragon", "fqms", "time.process." p), "s")
    line("whole process", sprintf("dragon.obj to %s%% [s] (FQMS simplify, OBJ)", p), get("dragon", "ours_obj", "time.process." p), get("dragon", "fqms", "time.process." p), "s")
    line("whole process", sprintf("peak RSS to %s%% [MB] (load + meshopt + write)", p), get("dragon", "ours", "rss.process." p), get("dragon", "meshopt", "rss.process." p), "MB")
    line("whole process", sprintf("peak RSS to %s%% [MB] (FQMS simplify, OBJ)", p), get("dragon", "ours", "rss.process." p), get("dragon", "fqms", "rss.process." p), "MB")
    topo(p)
  }
  printf "| %-16s | %-48s | %12s | %12s | %9s |\n", "whole process", "input topology: manifold, pieces, loops, genus", shape("dragon", "ours", "input"), "", "-"
}' "$results"

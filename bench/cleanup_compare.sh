#!/usr/bin/env bash
# Times the clean-ups of the root folder with nothing to delete (100,000 listed files) against
# `find | sort | comm`, which lists the same tree, sorts the relative names and compares them with
# the sorted names the manifest lists. Each figure is the median of RUNS (default 5, made odd)
# alternating rounds: a round runs the cleanup_bench cases once, then the pipeline once. The
# files are made in a temporary folder and removed at the end.
#   bench/cleanup_compare.sh [build folder, default build] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
runs=${2:-5}
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "cleanup_compare: RUNS must be a positive number" >&2; exit 1; }
((runs % 2 == 1)) || runs=$((runs + 1))  # an odd count has a middle value
bench="$build/bench/cleanup_bench"
[ -x "$bench" ] || { echo "cleanup_compare: $bench not built (ninja -C $build cleanup_bench)" >&2; exit 1; }

data="$(mktemp -d "${TMPDIR:-/tmp}/hotshell-cleanup-compare.XXXXXX")"
trap 'rm -rf "$data"' EXIT
"$bench" --generate "$data"
tree="$data/HotfixResources"
# The names the manifest lists, sorted: what comm compares the listing with.
export LC_ALL=C
grep -o '"path":"[^"]*"' "$tree/Update-1.0.0.json" | sed 's/^"path":"//; s/"$//' | sort >"$data/listed"
echo Update-1.0.0.json >>"$data/listed"
sort -o "$data/listed" "$data/listed"

median() { sort -g | awk '{ a[NR] = $1 } END { printf "%.3f", a[(NR + 1) / 2] }'; }

timed() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
pipeline() {
  local stale
  stale=$(find "$tree" -type f -printf '%P\n' | sort | comm -23 - "$data/listed")
  [ -z "$stale" ] || { echo "cleanup_compare: the pipeline found files to delete" >&2; exit 1; }
}

# Seconds per iteration of one case. columns: name, iterations, real_time (ms), ...
ours() { awk -F, -v name="\"$2\"" '$1 == name { printf "%.3f\n", $3 / 1000 }' "$1"; }

declare -A times=()
for ((i = 0; i < runs; i++)); do
  csv="$data/bench-$i.csv"
  HS_CLEANUP_BENCH_DIR="$data" "$bench" --benchmark_format=csv 2>/dev/null >"$csv"
  for c in DeleteAllInvalidAssets DeleteStaleAssets; do times[$c]+="$(ours "$csv" "BM_$c")"$'\n'; done
  times[pipeline]+="$(timed pipeline)"$'\n'
done
m() { printf '%s' "${times[$1]}" | median; }
all=$(m DeleteAllInvalidAssets)
stale=$(m DeleteStaleAssets)
tool=$(m pipeline)
echo "medians of $runs alternating rounds, 100000 files, nothing to delete"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-44s %9s %9s %7s\n' "case" "hotshell" "tool" "ratio"
printf '%-44s %8.3fs %8.3fs %7s\n' "DeleteAllInvalidAssets vs find|sort|comm" "$all" "$tool" "$(ratio "$all" "$tool")"
printf '%-44s %8.3fs %8.3fs %7s\n' "DeleteStaleAssets vs find|sort|comm" "$stale" "$tool" "$(ratio "$stale" "$tool")"

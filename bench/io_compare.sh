#!/usr/bin/env bash
# Times hotshell's extraction and MD5 against unzip and md5sum on the same files, in one run, and
# prints the ratios. The data (about 1.5 GiB) is made in a temporary folder and removed at the end.
#   bench/io_compare.sh [build folder, default build]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
bench="$build/bench/io_bench"
[ -x "$bench" ] || { echo "io_compare: $bench not built (ninja -C $build io_bench)" >&2; exit 1; }
command -v unzip >/dev/null || { echo "io_compare: unzip is missing" >&2; exit 1; }

data="$(mktemp -d "${TMPDIR:-/tmp}/hotshell-io-compare.XXXXXX")"
trap 'rm -rf "$data"' EXIT
"$bench" --generate "$data"

# Best of three wall-clock seconds of a command (output folders cleared before each run).
best() {
  local best="" t
  for _ in 1 2 3; do
    rm -rf "$data/u"
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

unzip_large=$(best unzip -o -q "$data/large.zip" -d "$data/u")
unzip_small=$(best unzip -o -q "$data/small.zip" -d "$data/u")
md5sum_big=$(best md5sum "$data/big.bin")

# Our figures: the fastest iteration of each benchmark, in seconds.
csv="$data/bench.csv"
HS_IO_BENCH_DIR="$data" "$bench" --benchmark_format=csv --benchmark_repetitions=1 \
  --benchmark_report_aggregates_only=false 2>/dev/null >"$csv"
ours() {
  # columns: name, iterations, real_time (ms), ...
  awk -F, -v name="\"$1" 'index($1, name) == 1 { t = $3 / 1000; if (best == "" || t < best) best = t }
    END { printf "%.3f", best }' "$csv"
}
large=$(ours "BM_UnzipLargeFiles/iterations")
large_async=$(ours "BM_UnzipLargeFilesAsync/")
small_async=$(ours "BM_UnzipSmallFilesAsync/")
small_sync=$(ours "BM_UnzipSmallFilesSync/")
md5=$(ours "BM_GetMD5/")
md5_async=$(ours "BM_GetMD5Async/")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-44s %9s %9s %7s\n' "case" "hotshell" "tool" "ratio"
printf '%-44s %8.3fs %8.3fs %7s\n' "200 MiB large files: UnzipFile vs unzip" "$large" "$unzip_large" "$(ratio "$large" "$unzip_large")"
printf '%-44s %8.3fs %8.3fs %7s\n' "200 MiB large files: UnzipFileAsync vs unzip" "$large_async" "$unzip_large" "$(ratio "$large_async" "$unzip_large")"
printf '%-44s %8.3fs %8.3fs %7s\n' "5000 small files: UnzipFile vs unzip" "$small_sync" "$unzip_small" "$(ratio "$small_sync" "$unzip_small")"
printf '%-44s %8.3fs %8.3fs %7s\n' "5000 small files: UnzipFileAsync vs 1 ms x n" "$small_async" "5.000" "$(ratio "$small_async" 5)"
printf '%-44s %8.3fs %8.3fs %7s\n' "1 GiB: GetMD5 vs md5sum" "$md5" "$md5sum_big" "$(ratio "$md5" "$md5sum_big")"
printf '%-44s %8.3fs %8.3fs %7s\n' "1 GiB: GetMD5Async vs md5sum" "$md5_async" "$md5sum_big" "$(ratio "$md5_async" "$md5sum_big")"

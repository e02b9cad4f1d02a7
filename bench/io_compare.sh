#!/usr/bin/env bash
# Times hotshell's extraction and MD5 against unzip and md5sum on the same files and prints the
# ratios. Each figure is the median of RUNS (default 5, made odd) alternating rounds: a round runs
# the io_bench cases once, then unzip and md5sum once each. Both sides read their input from the
# files inside the timing. The data (about 1.5 GiB) is made in a temporary folder and removed at
# the end.
#   bench/io_compare.sh [build folder, default build] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
runs=${2:-5}
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "io_compare: RUNS must be a positive number" >&2; exit 1; }
((runs % 2 == 1)) || runs=$((runs + 1))  # an odd count has a middle value
bench="$build/bench/io_bench"
[ -x "$bench" ] || { echo "io_compare: $bench not built (ninja -C $build io_bench)" >&2; exit 1; }
command -v unzip >/dev/null || { echo "io_compare: unzip is missing" >&2; exit 1; }

data="$(mktemp -d "${TMPDIR:-/tmp}/hotshell-io-compare.XXXXXX")"
trap 'rm -rf "$data"' EXIT
"$bench" --generate "$data"

median() { sort -g | awk '{ a[NR] = $1 } END { printf "%.3f", a[(NR + 1) / 2] }'; }

# Wall-clock seconds of one run of a command (the output folder cleared first).
timed() {
  rm -rf "$data/u"
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

# Seconds per iteration of one benchmark case in one io_bench run.
# columns: name, iterations, real_time (ms), ...
ours() { awk -F, -v name="\"$2" 'index($1, name) == 1 { printf "%.3f\n", $3 / 1000 }' "$1"; }

cases=(UnzipLargeFiles UnzipLargeFilesAsync UnzipSmallFilesAsync UnzipSmallFilesSync GetMD5 GetMD5Async)
declare -A times=()
for ((i = 0; i < runs; i++)); do
  csv="$data/bench-$i.csv"
  HS_IO_BENCH_DIR="$data" "$bench" --benchmark_format=csv 2>/dev/null >"$csv"
  for c in "${cases[@]}"; do times[$c]+="$(ours "$csv" "BM_$c/")"$'\n'; done
  times[unzip_large]+="$(timed unzip -o -q "$data/large.zip" -d "$data/u")"$'\n'
  times[unzip_small]+="$(timed unzip -o -q "$data/small.zip" -d "$data/u")"$'\n'
  times[md5sum]+="$(timed md5sum "$data/big.bin")"$'\n'
done
rm -rf "$data/u"
m() { printf '%s' "${times[$1]}" | median; }
large=$(m UnzipLargeFiles)
large_async=$(m UnzipLargeFilesAsync)
small_async=$(m UnzipSmallFilesAsync)
small_sync=$(m UnzipSmallFilesSync)
md5=$(m GetMD5)
md5_async=$(m GetMD5Async)
unzip_large=$(m unzip_large)
unzip_small=$(m unzip_small)
md5sum_big=$(m md5sum)
echo "medians of $runs alternating rounds"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-44s %9s %9s %7s\n' "case" "hotshell" "tool" "ratio"
printf '%-44s %8.3fs %8.3fs %7s\n' "200 MiB large files: UnzipFile vs unzip" "$large" "$unzip_large" "$(ratio "$large" "$unzip_large")"
printf '%-44s %8.3fs %8.3fs %7s\n' "200 MiB large files: UnzipFileAsync vs unzip" "$large_async" "$unzip_large" "$(ratio "$large_async" "$unzip_large")"
printf '%-44s %8.3fs %8.3fs %7s\n' "5000 small files: UnzipFile vs unzip" "$small_sync" "$unzip_small" "$(ratio "$small_sync" "$unzip_small")"
printf '%-44s %8.3fs %8.3fs %7s\n' "5000 small files: UnzipFileAsync vs 1 ms x n" "$small_async" "5.000" "$(ratio "$small_async" 5)"
printf '%-44s %8.3fs %8.3fs %7s\n' "1 GiB: GetMD5 vs md5sum" "$md5" "$md5sum_big" "$(ratio "$md5" "$md5sum_big")"
printf '%-44s %8.3fs %8.3fs %7s\n' "1 GiB: GetMD5Async vs md5sum" "$md5_async" "$md5sum_big" "$(ratio "$md5_async" "$md5sum_big")"

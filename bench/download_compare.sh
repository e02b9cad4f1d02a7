#!/usr/bin/env bash
# Whole-process comparison in one run, against nginx on 127.0.0.1 (configured here, in a temporary
# folder): the hot update's download (`download_bench --update`, 60 frames per second, the main
# thread serving posted work between frames as the player does) against curl.
#   1. one file of SIZE_MIB (default 1024) through DownloadAssets against `curl -o`, with the
#      longest main-thread step
#   2. 200 files of 20 KiB through DownloadAssets: frames per file
#   3. COUNT (default 4000) files of 20 KiB through DownloadAssetsConcurrently (8 transfers)
#      against `curl --parallel --parallel-max 8`, with and without each file's MD5 checked
#   4. with HUGE > 0 (default 0), HUGE files the same way once, with the client's peak memory
#
# Each figure is the median of RUNS (default 3) alternating runs: loopback timings on a shared
# machine vary from run to run.
#
#   bench/download_compare.sh [BUILD_DIR] [SIZE_MIB] [COUNT] [RUNS] [HUGE]
set -euo pipefail

build=${1:-build}
size_mib=${2:-1024}
count=${3:-4000}
runs=${4:-3}
huge=${5:-0}
bin="$build/bench/download_bench"
[ -x "$bin" ] || { echo "download_compare: $bin not found (build download_bench)" >&2; exit 1; }
command -v curl >/dev/null || { echo "download_compare: curl is not installed" >&2; exit 1; }
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx" ] || { echo "download_compare: nginx is not installed (scripts/setup.sh)" >&2; exit 1; }

work=$(mktemp -d /tmp/hs-download-compare.XXXXXX)
mkdir -p "$work/big" "$work/many"
nginx_pid=""
cleanup() {
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/nginx.sh"
hs_nginx "$nginx" "$work" "$work"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", b - a}'; }
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

"$bin" --prepare "$work/big" 1 $((size_mib << 20))
"$bin" --prepare "$work/pace" 200 20480
"$bin" --prepare "$work/many" "$count" 20480
"$bin" --prepare "$work/hashed" "$count" 20480 --md5
big_url="http://127.0.0.1:$port/big/$(head -1 "$work/big/urls.txt")"
cfg="$work/curl.cfg"
: >"$cfg"
i=0
while read -r path; do
  printf 'url = "http://127.0.0.1:%s/many/%s"\noutput = "%s/curl-many/%d"\n' "$port" "$path" "$work" "$i" >>"$cfg"
  i=$((i + 1))
done <"$work/many/urls.txt"

# Prints the seconds of one timed run of "$@" (its output goes to $work/last.out).
timed() {
  local t0 t1
  t0=$(now); "$@" >"$work/last.out"; t1=$(now)
  elapsed "$t0" "$t1"
}
fps=(--fps 60)

hs_big=() cu_big=() hs_many=() cu_many=() hs_hashed=()
for ((r = 0; r < runs; r++)); do
  hs_big+=("$(timed "$bin" --update "http://127.0.0.1:$port/big" "$work/client" "${fps[@]}")"); big_out=$(cat "$work/last.out")
  rm -rf "$work/client"
  cu_big+=("$(timed curl -s -o "$work/curl-big.bin" "$big_url")")
  rm -f "$work/curl-big.bin"
  hs_many+=("$(timed "$bin" --update "http://127.0.0.1:$port/many" "$work/client" "${fps[@]}" --concurrent 8)"); many_out=$(cat "$work/last.out")
  rm -rf "$work/client"
  hs_hashed+=("$(timed "$bin" --update "http://127.0.0.1:$port/hashed" "$work/client" "${fps[@]}" --concurrent 8)"); hashed_out=$(cat "$work/last.out")
  rm -rf "$work/client"
  rm -rf "$work/curl-many" && mkdir -p "$work/curl-many"
  cu_many+=("$(timed curl -s --no-progress-meter --parallel --parallel-max 8 -K "$cfg")")
done
"$bin" --update "http://127.0.0.1:$port/pace" "$work/client" "${fps[@]}" >"$work/last.out"; pace_out=$(cat "$work/last.out")
rm -rf "$work/client"
report() {  # name target hs-times curl-times last-output peer
  local hs cu
  hs=$(printf '%s\n' $3 | median); cu=$(printf '%s\n' $4 | median)
  echo "  hotshell: $hs s (last run: $5)"
  echo "  $6: $cu s"
  awk -v a="$hs" -v b="$cu" -v t="$2" 'BEGIN {printf "  ratio: %.2fx (target within %sx)\n", a / b, t}'
}
echo "One file of $size_mib MiB at 60 fps (DownloadAssets), median of $runs runs; longest step target under 1 ms"
report big 1.1 "${hs_big[*]}" "${cu_big[*]}" "$big_out" "curl -o"
echo "200 files of 20 KiB at 60 fps (DownloadAssets): target at most 2 frames per file"
echo "  $pace_out"
echo "$count files of 20 KiB at 60 fps (DownloadAssetsConcurrently, 8 transfers), median of $runs runs"
report many 1.2 "${hs_many[*]}" "${cu_many[*]}" "$many_out" "curl --parallel --parallel-max 8"
echo "The same files with their MD5 in the manifest (as hotshell pack writes it), each verified"
report hashed 1.2 "${hs_hashed[*]}" "${cu_many[*]}" "$hashed_out" "curl --parallel (no verification)"

if ((huge > 0)); then
  "$bin" --prepare "$work/huge" "$huge" 20480
  : >"$cfg"
  i=0
  while read -r path; do
    printf 'url = "http://127.0.0.1:%s/huge/%s"\noutput = "%s/curl-huge/%d"\n' "$port" "$path" "$work" "$i" >>"$cfg"
    i=$((i + 1))
  done <"$work/huge/urls.txt"
  mkdir -p "$work/curl-huge"
  hs=$(timed "$bin" --update "http://127.0.0.1:$port/huge" "$work/client" "${fps[@]}" --concurrent 8); huge_out=$(cat "$work/last.out")
  rm -rf "$work/client"
  cu=$(timed curl -s --no-progress-meter --parallel --parallel-max 8 -K "$cfg")
  echo "$huge files of 20 KiB at 60 fps (DownloadAssetsConcurrently, 8 transfers), one run"
  echo "  hotshell: $hs s ($huge_out)"
  echo "  curl --parallel --parallel-max 8: $cu s"
fi

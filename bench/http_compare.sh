#!/usr/bin/env bash
# Whole-process comparison in one run: Http.Get of a 256 MiB body, once text and once binary (not
# UTF-8), from the loopback test server (`http_bench --get`, the engine's HTTP client in a process
# of its own) against curl's command-line tool on the same URL. Prints the median wall times, their
# ratio and peak memory. For reference it also times two clients that keep the body in memory, as
# Http.Get must: a plain libcurl program (`http_bench --libcurl`) and curl writing to a file in
# /dev/shm. Both pay for the body's pages, which curl writing to /dev/null never touches.
#
#   bench/http_compare.sh [BUILD_DIR] [RUNS]
set -euo pipefail

build=${1:-build}
runs=${2:-5}
bin="$build/bench/http_bench"
size=$((256 << 20))
[ -x "$bin" ] || { echo "http_compare: $bin not found (build the http_bench target)" >&2; exit 1; }
command -v curl >/dev/null || { echo "http_compare: curl is not installed" >&2; exit 1; }

# The server prints its base URL and serves until its standard input closes.
coproc server { exec "$bin" --serve; }
read -r base <&"${server[0]}"
shm=$(mktemp /dev/shm/hs-http-compare.XXXXXX)
cleanup() {
  rm -f "$shm"
  exec {server[1]}>&- 2>/dev/null || true
  wait "$server_PID" 2>/dev/null || true
}
trap cleanup EXIT

now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
# Peak resident memory (KiB) of a command, when GNU time is there.
peak() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1
  else
    echo "n/a"
  fi
}

# compare NAME URL: one body, every client, medians and ratios.
compare() {
  local name=$1 url=$2
  local hs_times=() curl_times=() shm_times=() lib_times=()
  for ((i = 0; i < runs; i++)); do
    t0=$(now); "$bin" --get "$url" >/dev/null; t1=$(now)
    curl -s -o /dev/null "$url"; t2=$(now)
    curl -s -o "$shm" "$url"; t3=$(now)
    rm -f "$shm"
    t4=$(now); "$bin" --libcurl "$url" >/dev/null; t5=$(now)
    lib_times+=("$(awk -v a="$t4" -v b="$t5" 'BEGIN {print b - a}')")
    hs_times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')")
    curl_times+=("$(awk -v a="$t1" -v b="$t2" 'BEGIN {print b - a}')")
    shm_times+=("$(awk -v a="$t2" -v b="$t3" 'BEGIN {print b - a}')")
  done
  local hs cu cs cl hs_peak curl_peak
  hs=$(printf '%s\n' "${hs_times[@]}" | median)
  cu=$(printf '%s\n' "${curl_times[@]}" | median)
  cs=$(printf '%s\n' "${shm_times[@]}" | median)
  cl=$(printf '%s\n' "${lib_times[@]}" | median)
  hs_peak=$(peak "$bin" --get "$url")
  curl_peak=$(peak curl -s -o /dev/null "$url")

  printf 'GET of a %d MiB %s body over loopback, median of %d runs\n' $((size >> 20)) "$name" "$runs"
  printf '  Http.Get (http_bench --get): %.3f s, peak RSS %s KiB\n' "$hs" "$hs_peak"
  printf '  curl -s -o /dev/null:        %.3f s, peak RSS %s KiB\n' "$cu" "$curl_peak"
  printf '  plain libcurl into memory:   %.3f s\n' "$cl"
  printf '  curl -s -o /dev/shm/FILE:    %.3f s\n' "$cs"
  printf '  ratio Http.Get / curl:       %.2f (target: at most 1.2)\n' "$(awk -v a="$hs" -v b="$cu" 'BEGIN {print a / b}')"
  printf '  ratio Http.Get / plain libcurl into memory: %.2f\n' "$(awk -v a="$hs" -v b="$cl" 'BEGIN {print a / b}')"
  printf '  ratio Http.Get / curl to /dev/shm: %.2f\n' "$(awk -v a="$hs" -v b="$cs" 'BEGIN {print a / b}')"
}

compare text "$base/text?size=$size"
# Bytes that are not UTF-8, as bundles, archives and images are: their text is never read here.
compare binary "$base/bytes?size=$size"

#!/usr/bin/env bash
# Wall time of the script author's tools on the demo project: `hotshell check` (compile every Lua
# asset, then lua-check with the shell's globals) and `hotshell api --lua-stubs`. Prints the median
# and the slowest of RUNS runs of each.
#
#   bench/script_tools_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail

build=${1:-build}
runs=${2:-21}
bin="$build/src/cli/hotshell"
root=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$bin" ] || { echo "script_tools_bench: $bin not found" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

now() { date +%s%N; }
measure() {
  local name=$1
  shift
  local times=()
  for ((i = 0; i < runs; i++)); do
    local t0 t1
    t0=$(now)
    "$@" >/dev/null
    t1=$(now)
    times+=($(((t1 - t0) / 1000)))
  done
  IFS=$'\n' sorted=($(sort -n <<<"${times[*]}"))
  unset IFS
  awk -v n="$name" -v m="${sorted[$((runs / 2))]}" -v x="${sorted[$((runs - 1))]}" -v r="$runs" \
    'BEGIN { printf "%-34s median %6.1f ms   max %6.1f ms   (%d runs)\n", n, m / 1000, x / 1000, r }'
}

command -v luacheck >/dev/null || echo "script_tools_bench: luacheck is missing: check only compiles" >&2
measure "hotshell check samples/demo" "$bin" check "$root/samples/demo"
measure "hotshell api --lua-stubs DIR" "$bin" api --lua-stubs "$out/stubs"
measure "hotshell api --markdown FILE" "$bin" api --markdown "$out/api.md"

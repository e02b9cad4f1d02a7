#!/usr/bin/env bash
# Times zstd_patch's Apply and Make against the zstd tool's --patch-from on one core and prints
# the medians and ratios (bench/patch_bench.cpp says what each side includes). The tool makes its
# patches with `-<level> --long=27` (a 2^27-byte window, as Make's) and its default -T1.
#   bench/patch_compare.sh [build folder, default build] [SIZE_MIB, default 40] [LEVELS, default 3,12,19]
# PATCH_BENCH_CPU picks the core (default: the last one this shell may use); PATCH_BENCH_TEXT=1
# makes the files of words instead of random bytes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
size="${2:-40}"
levels="${3:-3,12,19}"
bench="$build/bench/patch_bench"
[ -x "$bench" ] || { echo "patch_compare: $bench not built (ninja -C $build patch_bench)" >&2; exit 1; }
command -v zstd >/dev/null || { echo "patch_compare: the zstd tool is missing" >&2; exit 1; }
extra=()
if [ -n "${PATCH_BENCH_CPU:-}" ]; then extra+=(--cpu "$PATCH_BENCH_CPU"); fi
if [ "${PATCH_BENCH_TEXT:-0}" = 1 ]; then extra+=(--text); fi

zstd --version
"$bench" --apply --size-mib "$size" "${extra[@]}"
"$bench" --make --size-mib "$size" --levels "$levels" "${extra[@]}"

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan/UBSan) and runs each for a bounded time.
#   fuzz/run_fuzz.sh [seconds per target, default 20]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
seconds="${1:-20}"
build="${HS_FUZZ_BUILD:-$root/build-fuzz}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHS_FUZZ=ON -DHS_BUILD_TESTS=OFF -DHS_BUILD_BENCH=OFF \
  -Dfuzz_seconds="$seconds" >/dev/null
ninja -C "$build" zip_reader_fuzz gzip_fuzz audio_clip_fuzz
ctest --test-dir "$build" -L fuzz --output-on-failure

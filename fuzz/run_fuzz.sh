#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan/UBSan) and runs each for a bounded time.
#   fuzz/run_fuzz.sh [seconds per target, default 20] [target ...]
# Without targets, every one runs. HS_FUZZ_BUILD names the build folder (default build-fuzz).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
seconds="${1:-20}"
shift || true
build="${HS_FUZZ_BUILD:-$root/build-fuzz}"
all=(zip_reader_fuzz gzip_fuzz audio_clip_fuzz scene_template_fuzz update_manifest_fuzz
  digest_file_fuzz sdk_message_fuzz sdk_scenario_fuzz png_decode_fuzz jpeg_decode_fuzz
  zstd_patch_fuzz)
if (($#)); then targets=("$@"); else targets=("${all[@]}"); fi

# Frame pointers in the libraries too: the sanitizers' fast unwinder otherwise records a stack
# with junk frames at every allocation, and their store of stacks grows without bound.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fno-omit-frame-pointer -DCMAKE_CXX_FLAGS=-fno-omit-frame-pointer \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHS_FUZZ=ON -DHS_BUILD_TESTS=OFF -DHS_BUILD_BENCH=OFF \
  -Dfuzz_seconds="$seconds" >/dev/null
ninja -C "$build" -j"${HS_FUZZ_JOBS:-4}" "${targets[@]}"
pattern="^($(IFS='|'; echo "${targets[*]}"))\$"
ctest --test-dir "$build" -L fuzz -R "$pattern" --output-on-failure

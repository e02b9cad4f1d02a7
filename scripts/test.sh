#!/usr/bin/env bash
# Sets up, builds and runs every test. Exits non-zero on any failure.
#   BUILD_DIR   build folder (default: build)
#   SANITIZE=1  build with AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan)
#   SANITIZE=thread  build with ThreadSanitizer (in build-tsan; suppressions in tests/tsan.supp)
#   RELEASE=0   skip the Release build of the executable (as a user makes it: no -Werror)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${BUILD_DIR:-build}
args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHS_WERROR=ON -DHS_BUILD_TESTS=ON -DHS_BUILD_BENCH=ON)
if [ "${SANITIZE:-0}" = 1 ]; then
  build=${BUILD_DIR:-build-asan}
  args+=(-DHS_SANITIZE=ON -DHS_BUILD_BENCH=OFF)
elif [ "${SANITIZE:-0}" = thread ]; then
  build=${BUILD_DIR:-build-tsan}
  args+=(-DHS_SANITIZE=thread -DHS_BUILD_BENCH=OFF)
elif [ "${SANITIZE:-0}" != 0 ]; then
  echo "test.sh: SANITIZE is 1 (address and undefined) or thread, not '$SANITIZE'" >&2
  exit 2
fi
cmake -S . -B "$build" "${args[@]}"
cmake --build "$build" --parallel "$(nproc)"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600

# A user's build: Release, warnings not errors, the executable only.
if [ "${RELEASE:-1}" = 1 ] && [ "${SANITIZE:-0}" = 0 ]; then
  cmake -S . -B "$build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHS_BUILD_TESTS=OFF \
    -DHS_BUILD_BENCH=OFF
  cmake --build "$build-release" --parallel "$(nproc)" --target hotshell
fi

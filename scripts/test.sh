#!/usr/bin/env bash
# Sets up, builds and runs every test. Exits non-zero on any failure.
#   BUILD_DIR   build folder (default: build)
#   SANITIZE=1  build with AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan)
#   SANITIZE=thread  build with ThreadSanitizer (in build-tsan; suppressions in tests/tsan.supp)
#   RELEASE=0   skip the Release build and install (as a user makes it: no -Werror)
#   JOBS=N      parallel build and test jobs (default: the number of cores)
#   NETWORK_TESTS=1  also runs the bad-network tests (tests/network/badnet.sh: root, about 12 min)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/config.sh

build=${BUILD_DIR:-build}
args=("${hs_dev_args[@]}")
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

bash scripts/setup.sh

cmake -S . -B "$build" "${args[@]}"
cmake --build "$build" --parallel "$jobs"
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 600

# A user's build and install, into a folder of its own: Release, warnings not errors.
if [ "${RELEASE:-1}" = 1 ] && [ "${SANITIZE:-0}" = 0 ]; then
  prefix=$(mktemp -d)
  PREFIX="$prefix" BUILD_DIR="$build-release" bash scripts/install.sh
  "$prefix/bin/hotshell" --version
  rm -rf "$prefix"
fi

#!/usr/bin/env bash
# Installs a built tree into a temporary prefix, builds samples/embed against that installed
# package alone, and runs it on samples/demo up to the hotfix script's entry.
#   embed_test.sh BUILD_DIR C_COMPILER CXX_COMPILER [EXTRA_FLAGS]
# EXTRA_FLAGS go to the sample's compile and link lines (the sanitizer build needs its runtime).
#   KEEP=1 keeps the temporary folder for a look afterwards.
set -euo pipefail
build=$(realpath -- "$1")
cc=$2
cxx=$3
flags=${4:-}
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; echo "embed_test: install failed" >&2; exit 1; }
for f in bin/hotshell include/hotshell/app/client.h lib/cmake/hotshell/hotshellConfig.cmake; do
  [ -e "$work/prefix/$f" ] || { echo "embed_test: the install has no $f" >&2; exit 1; }
done

# Only the installed prefix is offered: the sample must not reach the source or build tree.
cmake -S samples/embed -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; echo "embed_test: configure failed" >&2; exit 1; }
if grep -q -- "$PWD/src" "$work/build/build.ninja"; then
  echo "embed_test: the package points into the source tree" >&2
  exit 1
fi
if grep -q -- "-Werror\|-Wold-style-cast" "$work/build/build.ninja"; then
  echo "embed_test: the package passes the shell's warning flags on to the game" >&2
  exit 1
fi
cmake --build "$work/build" --parallel 4 >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; echo "embed_test: build failed" >&2; exit 1; }

set +e
"$work/build/embed" samples/demo "$work/data" 600 >"$work/run.log" 2>&1
rc=$?
set -e
cat "$work/run.log"
[ "$rc" -eq 0 ] || { echo "embed_test: the sample exited with $rc" >&2; exit 1; }
grep -q "^AppHotfix.Main: " "$work/run.log" ||
  { echo "embed_test: the demo's hotfix entry did not run" >&2; exit 1; }

#!/usr/bin/env bash
# The include check on a small made-up tree: a file including a header of a target its own target
# does not reach must fail it, named with its line and include, also through a test helper header
# of no target; declaring the edge must pass it, and a public dependency of a dependency is
# reached too.
set -u
check="$(dirname "$0")/check_includes.py"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/src/{low,mid,top} "$tree"/tests/{low,support}
echo 'hs_library(hs_low)' >"$tree/src/low/CMakeLists.txt"
echo 'hs_library(hs_mid DEPS hs_low)' >"$tree/src/mid/CMakeLists.txt"
echo 'hs_library(hs_top PRIVATE_DEPS hs_mid)' >"$tree/src/top/CMakeLists.txt"
: >"$tree/src/low/low.h"
: >"$tree/src/mid/mid.h"
: >"$tree/src/top/top.h"
printf '#include "low/low.h"\n' >"$tree/src/top/top.cpp"  # hs_mid's public hs_low: allowed
printf '#include "low/low.h"\n\n#include "top/top.h"\n' >"$tree/src/low/low.cpp"
echo 'hs_test_folder(low DEPS hs_low)' >"$tree/tests/CMakeLists.txt"
printf '#include "top/top.h"\n' >"$tree/tests/support/helper.h"
printf '#include "support/helper.h"\n' >"$tree/tests/low/low_test.cpp"

fail=0
out=$(python3 "$check" "$tree")
if [ $? -eq 0 ] || ! grep -q '^src/low/low.cpp:3: includes "top/top.h" of hs_top' <<<"$out"; then
  echo "a planted wrong include was not reported:"; echo "$out"; fail=1
fi
helper='^tests/support/helper.h:1: includes "top/top.h" of hs_top, which tests_low does not depend'
if ! grep -q "$helper on (included by tests/low/low_test.cpp)" <<<"$out"; then
  echo "a wrong include in a test helper was not reported:"; echo "$out"; fail=1
fi
if grep -q 'top.cpp' <<<"$out"; then
  echo "an include along a public edge was refused:"; echo "$out"; fail=1
fi

echo 'hs_library(hs_low DEPS hs_top)' >"$tree/src/low/CMakeLists.txt"
if ! out=$(python3 "$check" "$tree"); then
  echo "declared edges were refused:"; echo "$out"; fail=1
fi
exit $fail

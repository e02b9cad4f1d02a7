# Sourced by the scripts that build, so that the demo, the tests and the install share their
# configurations and each reuses what another already built.
#   JOBS=N  parallel build and test jobs (default: the number of cores)
jobs=${JOBS:-$(nproc)}
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "JOBS must be a positive whole number, got '$jobs'" >&2
  exit 2
fi
# The developers' build (build/): the demo builds its executable, the tests everything.
hs_dev_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHS_WERROR=ON -DHS_BUILD_TESTS=ON
  -DHS_BUILD_BENCH=ON)
# A user's build (build-release/): Release, warnings not errors, no tests.
hs_release_args=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DHS_BUILD_TESTS=OFF -DHS_BUILD_BENCH=OFF)

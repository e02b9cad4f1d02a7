#!/usr/bin/env bash
# Sets up, builds and runs the demo: packs samples/demo/Content, serves it on 127.0.0.1 and runs
# the client, whose hotfix script updates from that server and loads what it downloaded.
#   DEMO_DATA=DIR keeps the client's data folder between runs (a second run downloads nothing).
#   HOTSHELL=EXE  runs that executable instead of setting up and building one (the tests do).
#   JOBS=N        parallel build jobs (default: the number of cores)
# Exits with the client's exit code: 0 when the update and the load succeeded.
set -euo pipefail
# A relative DEMO_DATA names a folder under the caller's working folder, not the repository's.
[ -n "${DEMO_DATA:-}" ] && DEMO_DATA=$(realpath -m -- "$DEMO_DATA")
cd "$(dirname "$0")/.."
if [ -n "${HOTSHELL:-}" ]; then
  hotshell=$HOTSHELL
else
  source scripts/config.sh
  bash scripts/setup.sh
  build=${BUILD_DIR:-build}
  # The tests' configuration: scripts/test.sh goes on from what this builds.
  cmake -S . -B "$build" "${hs_dev_args[@]}" >/dev/null
  cmake --build "$build" --target hotshell --parallel "$jobs"
  hotshell="$build/src/cli/hotshell"
fi

source scripts/content_server.sh

version=$(cat samples/demo/Resources/AssetsVersions/Android/AssetsVersion.txt)
"$hotshell" pack samples/demo/Content --out "$work/server" --version "$version" \
  --zip 'assets/resources/hotfix/*'

hs_serve "$hotshell" "$work/server"

data=${DEMO_DATA:-$work/data}
"$hotshell" run samples/demo --data "$data" --arg server="$url" --arg greeting=hello "$@"

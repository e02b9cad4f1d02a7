#!/usr/bin/env bash
# Sets up, builds and runs the demo project.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target hotshell --parallel "$(nproc)"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
"$build/src/cli/hotshell" run samples/demo --data "$data" --arg greeting=hello "$@"

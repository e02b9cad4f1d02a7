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

work=$(mktemp -d)
server_pid=
# Keeps the script's own exit code: the stopped server's status is not the demo's.
cleanup() {
  local rc=$?
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT

version=$(cat samples/demo/Resources/AssetsVersions/Android/AssetsVersion.txt)
"$hotshell" pack samples/demo/Content --out "$work/server" --version "$version" \
  --zip 'assets/resources/hotfix/*'

# The server prints its address on its first line.
"$hotshell" serve "$work/server" --port 0 >"$work/serve.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  url=$(grep -o 'http://127.0.0.1:[0-9]*' "$work/serve.log" 2>/dev/null | head -n1 || true)
  [ -n "$url" ] && break
  sleep 0.05
done
[ -n "$url" ] || { cat "$work/serve.log" >&2; echo "demo: the content server did not start" >&2; exit 1; }

data=${DEMO_DATA:-$work/data}
"$hotshell" run samples/demo --data "$data" --arg server="$url" --arg greeting=hello "$@"

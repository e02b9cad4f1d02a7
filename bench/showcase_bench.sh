#!/usr/bin/env bash
# The showcase's figures (bench/showcase_bench.cpp) on one core: the main thread's time per frame
# of a replayed round at 1080 x 2160, with and without rendering, and the launch to the first
# interactive frame on the packaged content and after a hot update. For the second it packs and
# serves the showcase's content and lets one headless run download it into a data folder.
#   bench/showcase_bench.sh [BUILD_DIR [CPU]]   (defaults: build, the last core)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cpu=${2:-$(($(nproc) - 1))}
hotshell=$build/src/cli/hotshell
bench=$build/bench/showcase_bench
if [ ! -x "$hotshell" ] || [ ! -x "$bench" ]; then
  echo "build $hotshell and $bench first" >&2
  exit 1
fi

work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

game=samples/showcase
"$hotshell" pack "$game/Content" --out "$work/server" \
  --version "$(cat "$game/Resources/AssetsVersions/Android/AssetsVersion.txt")" >/dev/null
"$hotshell" serve "$work/server" --port 0 >"$work/serve.log" 2>&1 &
server_pid=$!
url=
for _ in $(seq 100); do
  url=$(grep -o 'http://127.0.0.1:[0-9]*' "$work/serve.log" 2>/dev/null | head -n1 || true)
  [ -n "$url" ] && break
  sleep 0.05
done
[ -n "$url" ] || { echo "the content server did not start" >&2; exit 1; }
timeout 120 "$hotshell" run "$game" --data "$work/updated" --arg server="$url" --arg rounds=1 \
  --frame-time 1/60 --audio none --input "$game/replay.txt" --exit-on-error >"$work/run.log" 2>&1 ||
  { cat "$work/run.log" >&2; exit 1; }
grep -q '^update: downloaded' "$work/run.log" || { cat "$work/run.log" >&2; exit 1; }

SHOWCASE_UPDATED_DATA=$work/updated taskset -c "$cpu" "$bench" "${@:3}"

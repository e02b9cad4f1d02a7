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

source scripts/content_server.sh

game=samples/showcase
"$hotshell" pack "$game/Content" --out "$work/server" \
  --version "$(cat "$game/Resources/AssetsVersions/Android/AssetsVersion.txt")" >/dev/null
hs_serve "$hotshell" "$work/server"
timeout 120 "$hotshell" run "$game" --data "$work/updated" --arg server="$url" --arg rounds=1 \
  --frame-time 1/60 --audio none --input "$game/replay.txt" --exit-on-error >"$work/run.log" 2>&1 ||
  { cat "$work/run.log" >&2; exit 1; }
grep -q '^update: downloaded' "$work/run.log" || { cat "$work/run.log" >&2; exit 1; }

SHOWCASE_UPDATED_DATA=$work/updated taskset -c "$cpu" "$bench" "${@:3}"

#!/usr/bin/env bash
# Star Catch, the showcase game (samples/showcase): packs its level data with `hotshell pack`,
# serves it on 127.0.0.1 with `hotshell serve`, and runs the game against that server.
#
#   bash scripts/showcase.sh           plays the checked-in replay headless twice, on one data
#                                      folder, and checks what the runs printed, their sound and
#                                      their screenshots against the references
#   bash scripts/showcase.sh --window  opens the game in a window to play it yourself; add
#                                      --record-input FILE to make a new replay of your game
#
#   With --window the other options of `hotshell run` go to the run too (--native-classpath
#   build/java/classes logs in through the Java stand-in), and the high score is kept in the
#   game's usual data folder (SHOWCASE_DATA=DIR chooses another).
#
#   HOTSHELL=EXE      runs that executable instead of setting up and building one (the tests do)
#   SHOWCASE_OUT=DIR  keeps the runs' output (logs, WAV files, screenshots) in DIR
#   JOBS=N            parallel build jobs (default: the number of cores)
set -euo pipefail
# Paths the caller gives name files under the caller's working folder, not the repository's.
[ -n "${SHOWCASE_OUT:-}" ] && SHOWCASE_OUT=$(realpath -m -- "$SHOWCASE_OUT")
[ -n "${SHOWCASE_DATA:-}" ] && SHOWCASE_DATA=$(realpath -m -- "$SHOWCASE_DATA")
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --record-input | --input | --sdk-scenario)
      [ $# -ge 2 ] || { echo "showcase: $1 takes a file" >&2; exit 2; }
      args+=("$1" "$(realpath -m -- "$2")")
      shift 2 ;;
    --native-classpath)
      [ $# -ge 2 ] || { echo "showcase: $1 takes a class path" >&2; exit 2; }
      IFS=: read -ra entries <<<"$2"
      absolute=()
      for entry in "${entries[@]}"; do absolute+=("$(realpath -m -- "$entry")"); done
      args+=("$1" "$(IFS=:; echo "${absolute[*]}")")
      shift 2 ;;
    *)
      args+=("$1")
      shift ;;
  esac
done
set -- "${args[@]}"
cd "$(dirname "$0")/.."
source scripts/content_server.sh
hs_hotshell
game=samples/showcase

"$hotshell" check "$game"
version=$(cat "$game/Resources/AssetsVersions/Android/AssetsVersion.txt")
"$hotshell" pack "$game/Content" --out "$work/server" --version "$version" >/dev/null

hs_serve "$hotshell" "$work/server"

if [ "${1:-}" = --window ]; then
  # A person plays on the real clock, round after round, until the window is closed.
  data=()
  [ -n "${SHOWCASE_DATA:-}" ] && data=(--data "$SHOWCASE_DATA")
  "$hotshell" run "$game" "${data[@]}" --arg server="$url" "$@"
  exit
fi
[ $# -eq 0 ] || { echo "usage: showcase.sh [--window [--record-input FILE]]" >&2; exit 2; }

out=${SHOWCASE_OUT:-$work/out}
mkdir -p "$out"
expected=$game/expected
read -ra frames <"$expected/screenshot-frames.txt"
failed=0
check() { "$@" || failed=1; }

# Both runs share the data folder: the second finds the content the first downloaded and its
# high score.
for run in 1 2; do
  log=$out/run$run.log
  shots=()
  for frame in "${frames[@]}"; do
    shots+=(--screenshot "$frame:$out/run$run-frame$frame.png")
  done
  # Bounded: a run that hangs (a server that never answers) is stopped.
  if ! timeout 120 "$hotshell" run "$game" --data "$work/data" --arg server="$url" --arg rounds=1 \
      --frame-time 1/60 --exit-on-error --input "$game/replay.txt" --audio-out "$out/run$run.wav" \
      "${shots[@]}" >"$log" 2>"$out/run$run.err"; then
    cat "$log" "$out/run$run.err" >&2
    echo "showcase: run $run failed" >&2
    exit 1
  fi
  # The game's own lines, without the SDK stand-in's log of its calls and the screenshots' paths.
  grep -v -e '^native ' -e '^SdkManager\.' -e '^screenshot of frame' "$log" >"$out/run$run.game.txt" || true
  if ! diff -u "$expected/run$run.txt" "$out/run$run.game.txt"; then
    echo "showcase: run $run printed other lines than $expected/run$run.txt" >&2
    failed=1
  fi
  # The start button's click and music from its frame on, a click at each catch.
  start=$(sed -n 's/^round 1: .* in frame \([0-9]*\)$/\1/p' "$log")
  caught=$(sed -n 's/^star [0-9]* caught in frame \([0-9]*\):.*/\1/p' "$log")
  if [ -z "$start" ] || [ -z "$caught" ]; then
    echo "showcase: run $run did not start a round or catch a star" >&2
    failed=1
  else
    # shellcheck disable=SC2086 # one frame number a word
    check python3 scripts/showcase_check.py wav "$out/run$run.wav" "$start" $caught
  fi
  for frame in "${frames[@]}"; do
    check python3 scripts/showcase_check.py png "$out/run$run-frame$frame.png" \
      "$expected/run$run-frame$frame.png"
  done
  # The game's own screenshot of its result, through CaptureManager.
  if [ ! -s "$work/data/showcase-result.png" ]; then
    echo "showcase: run $run wrote no result screenshot" >&2
    failed=1
  else
    mv "$work/data/showcase-result.png" "$out/run$run-result.png"
  fi
done
[ "$failed" = 0 ] || { echo "showcase: FAILED (output in ${SHOWCASE_OUT:-a temporary folder})" >&2; exit 1; }
echo "showcase: both runs replayed as expected"

#!/usr/bin/env bash
# Decoding a 3-minute Ogg Vorbis file: hotshell's clip decoder (audio_bench) against sndfile-convert
# of the same file to WAV, in one run. Usage: bench/audio_compare.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# A 48 kHz stereo tone encoded by oggenc; the benchmark decodes this very file.
export HS_AUDIO_BENCH_OGG="$dir/3min.ogg"
python3 - "$dir/src.wav" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], "wb"); w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
frames = bytearray()
for i in range(48000 * 180):
    v = int(9000 * math.sin(2 * math.pi * 220 * i / 48000)); frames += struct.pack("<hh", v, v)
w.writeframes(bytes(frames)); w.close()
PY
oggenc -Q -o "$HS_AUDIO_BENCH_OGG" "$dir/src.wav"
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
convert_times=()
for i in 1 2 3 4 5; do
  s=$(date +%s.%N); sndfile-convert -pcm16 "$HS_AUDIO_BENCH_OGG" "$dir/out.wav"; e=$(date +%s.%N)
  convert_times+=("$(echo "($e - $s) * 1000" | bc -l)")
done
convert=$(printf '%s\n' "${convert_times[@]}" | median)
ours=$("$build/bench/audio_bench" --benchmark_filter=BM_DecodeOgg3Min --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, '/_median/ {print $3}')
printf 'sndfile-convert %.1f ms, hotshell decode %.1f ms, ratio %.2f\n' "$convert" "$ours" \
  "$(echo "$ours / $convert" | bc -l)"

#!/usr/bin/env bash
# Peak memory (maximum resident set) and wall time of `hotshell pack` over content folders of one
# 256 MiB file, one 1 GiB file and 1 GiB in 1,024 files, unsigned and signed. Each figure is the
# median of RUNS (default 3, made odd) alternating rounds; with a second binary (an older build,
# say) each round runs both, one after the other, and the ratios are printed. The content is made
# in a temporary folder and removed at the end (about 2.5 GiB of disk at the peak).
#   bench/pack_compare.sh [build folder, default build] [RUNS] [other hotshell binary]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
runs=${2:-3}
other="${3:-}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "pack_compare: RUNS must be a positive number" >&2; exit 1; }
((runs % 2 == 1)) || runs=$((runs + 1))  # an odd count has a middle value
ours="$build/src/cli/hotshell"
[ -x "$ours" ] || { echo "pack_compare: $ours not built (ninja -C $build hotshell)" >&2; exit 1; }
[ -z "$other" ] || [ -x "$other" ] || { echo "pack_compare: $other is not executable" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "pack_compare: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }

data="$(mktemp -d "${TMPDIR:-/tmp}/hotshell-pack-compare.XXXXXX")"
trap 'rm -rf "$data"' EXIT
mkdir -p "$data/one256" "$data/one1g" "$data/many1g"
head -c $((256 << 20)) /dev/urandom >"$data/one256/big.bin"
head -c $((1 << 30)) /dev/urandom >"$data/one1g/big.bin"
for ((i = 0; i < 1024; i++)); do
  head -c $((1 << 20)) /dev/urandom >"$data/many1g/f$((i % 32))-$i.bin"
done

median() { sort -g | awk '{ a[NR] = $1 } END { printf "%s", a[(NR + 1) / 2] }'; }

# "peak KiB seconds" of one pack into a fresh output folder.
measure() {
  local bin=$1 content=$2 signed=$3
  rm -rf "$data/out" "$data/key"
  local args=(pack "$content" --out "$data/out" --version 1)
  [ "$signed" = yes ] && args+=(--sign-key "$data/key")
  /usr/bin/time -f "%M %e" -o "$data/time.txt" "$bin" "${args[@]}" >/dev/null
  cat "$data/time.txt"
}

cases=("one256 no" "one1g no" "many1g no" "one256 yes" "one1g yes")
declare -A rss=() secs=()
for ((r = 0; r < runs; r++)); do
  for c in "${cases[@]}"; do
    read -r content signed <<<"$c"
    for side in ours other; do
      bin=$ours
      if [ "$side" = other ]; then
        [ -n "$other" ] || continue
        bin=$other
      fi
      read -r kib s <<<"$(measure "$bin" "$data/$content" "$signed")"
      rss[$side,$c]+="$kib"$'\n'
      secs[$side,$c]+="$s"$'\n'
    done
  done
done
rm -rf "$data/out"

echo "medians of $runs alternating rounds"
name() {
  case $1 in
    one256) printf '256 MiB, one file' ;;
    one1g) printf '1 GiB, one file' ;;
    many1g) printf '1 GiB, 1,024 files' ;;
  esac
  [ "$2" = yes ] && printf ', signed'
  return 0
}
if [ -z "$other" ]; then
  printf '%-28s %12s %9s\n' "content" "peak RSS" "time"
  for c in "${cases[@]}"; do
    read -r content signed <<<"$c"
    k=$(printf '%s' "${rss[ours,$c]}" | median)
    s=$(printf '%s' "${secs[ours,$c]}" | median)
    printf '%-28s %8.1f MiB %8.2fs\n' "$(name "$content" "$signed")" "$(awk -v k="$k" 'BEGIN { print k / 1024 }')" "$s"
  done
else
  printf '%-28s %12s %12s %9s %9s %7s\n' "content" "peak RSS" "other RSS" "time" "other" "ratio"
  for c in "${cases[@]}"; do
    read -r content signed <<<"$c"
    k=$(printf '%s' "${rss[ours,$c]}" | median)
    ko=$(printf '%s' "${rss[other,$c]}" | median)
    s=$(printf '%s' "${secs[ours,$c]}" | median)
    so=$(printf '%s' "${secs[other,$c]}" | median)
    printf '%-28s %8.1f MiB %8.1f MiB %8.2fs %8.2fs %7.2f\n' "$(name "$content" "$signed")" \
      "$(awk -v k="$k" 'BEGIN { print k / 1024 }')" "$(awk -v k="$ko" 'BEGIN { print k / 1024 }')" \
      "$s" "$so" "$(awk -v a="$s" -v b="$so" 'BEGIN { printf "%.2f", a / b }')"
  done
fi

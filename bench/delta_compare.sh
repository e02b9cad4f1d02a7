#!/usr/bin/env bash
# Delta updates, measured in one run (content made here from a seed, in a temporary folder under
# /tmp that is removed at exit):
#   1. a content update over a slow link: FILES bundles (default 100) of 1 to MAX_MIB (default 40)
#      MiB of pseudo-random bytes, packed as version v1 and downloaded whole by a client
#      (`download_bench --update`, unthrottled, straight from nginx); then 10% of every file is
#      replaced by 4 KiB blocks spread over it, `hotshell pack --previous` packs it again under the
#      same assets version (a content update: the client's packaged version stays), and the
#      client's update from a copy of its v1 data folder is timed twice, with patches and with
#      --no-patches, through a relay on 127.0.0.1 that holds all its connections together to RATE
#      MiB/s (default 10; one token bucket). Both runs must end with every listed file
#      byte-identical to the server's.
#   2. `hotshell pack --previous` over BIG_FILES files (default 40) of about BIG_MIB MiB (default
#      25), 10% changed, against `zstd --patch-from` run once per changed file on the same bundle
#      files (same level, --long=27 as pack's window), one after another and with `xargs -P` as many
#      at once as pack's patch jobs (one per core, at most 8).
#
#   bench/delta_compare.sh [BUILD_DIR] [--files N] [--max-mib M] [--rate-mib R] [--concurrent N]
#                          [--big-files N] [--big-mib M] [--patch-level L] [--seed S]
#                          [--part 1|2|all]
#
# Each side runs once: the link's limit, not the machine, sets the download times.
# --concurrent 0 downloads through DownloadAssets (one transfer at a time); the default, 8, through
# DownloadAssetsConcurrently. A quick run: --files 10 --max-mib 8 --big-files 8 --big-mib 4.
set -euo pipefail

build=build
files=100 max_mib=40 rate_mib=10 concurrent=8 big_files=40 big_mib=25 level=12 seed=1 part=all
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build=$1; shift; fi
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || { echo "delta_compare: $1 needs a value" >&2; exit 2; }
  case $1 in
    --files) files=$2 ;;
    --max-mib) max_mib=$2 ;;
    --rate-mib) rate_mib=$2 ;;
    --concurrent) concurrent=$2 ;;
    --big-files) big_files=$2 ;;
    --big-mib) big_mib=$2 ;;
    --patch-level) level=$2 ;;
    --seed) seed=$2 ;;
    --part) part=$2 ;;
    *) echo "delta_compare: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
for v in "$files" "$max_mib" "$rate_mib" "$big_files" "$big_mib" "$level" "$seed"; do
  [[ "$v" =~ ^[1-9][0-9]*$ ]] || { echo "delta_compare: '$v' is not a positive number" >&2; exit 2; }
done
[[ "$concurrent" =~ ^[0-9]+$ ]] || { echo "delta_compare: --concurrent takes 0 or more" >&2; exit 2; }
case $part in 1 | 2 | all) ;; *) echo "delta_compare: --part is 1, 2 or all" >&2; exit 2 ;; esac
((files <= 10000 && max_mib <= 1024 && big_files <= 10000 && big_mib <= 1024 && level <= 19)) ||
  { echo "delta_compare: at most 10000 files of 1024 MiB, level 19" >&2; exit 2; }

hotshell="$build/src/cli/hotshell"
client="$build/bench/download_bench"
for b in "$hotshell" "$client"; do
  [ -x "$b" ] || { echo "delta_compare: $b not built (ninja -C $build hotshell download_bench)" >&2; exit 1; }
done
hotshell=$(realpath "$hotshell") client=$(realpath "$client")
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx" ] || { echo "delta_compare: nginx is not installed (scripts/setup.sh)" >&2; exit 1; }
for t in zstd curl python3 /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "delta_compare: $t is not installed" >&2; exit 1; }
done

# The disk at the peak: part 1 holds the content, both versions' bundles, the v1 client and an
# updated client (about 5 times the content); part 2, run after part 1 is gone, about 3 times its.
need_mib=0
[ "$part" = 2 ] || need_mib=$((files * (1 + max_mib) / 2 * 11 / 2))
[ "$part" = 1 ] || ((big_files * big_mib * 7 / 2 <= need_mib)) || need_mib=$((big_files * big_mib * 7 / 2))
free_mib=$(df -Pm /tmp | awk 'NR == 2 {print $4}')
((need_mib + 2048 < free_mib)) ||
  { echo "delta_compare: needs about $need_mib MiB under /tmp, $free_mib MiB free" >&2; exit 1; }

work=$(mktemp -d /tmp/hs-delta-compare.XXXXXX)
nginx_pid="" relay_pid=""
cleanup() {
  local p
  for p in $relay_pid $nginx_pid; do kill "$p" 2>/dev/null || true; done
  for p in $relay_pid $nginx_pid; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Content: make DIR COUNT MIN_BYTES MAX_BYTES SEED (sizes spread evenly over the range), and
# change DIR SEED (10% of every file's bytes replaced by 4 KiB blocks spread over it).
cat >"$work/content.py" <<'PY'
import os, random, sys
BLOCK = 4096
def make(folder, count, lo, hi, seed):
    rng = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        size = lo + (hi - lo) * i // max(1, count - 1) - rng.randrange(BLOCK)
        size = max(lo, min(hi, size))
        with open(os.path.join(folder, "chunk%04d.bin" % i), "wb") as f:
            left = size
            while left:
                n = min(left, 8 << 20)
                f.write(rng.randbytes(n))
                left -= n
def change(folder, seed):
    rng = random.Random(seed)
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        size = os.path.getsize(path)
        blocks = max(1, round(size * 0.10 / BLOCK))
        stride = size // blocks
        with open(path, "r+b") as f:
            for b in range(blocks):
                # One block at a random place of each stride: spread, never overlapping.
                room = max(0, stride - BLOCK)
                at = b * stride + rng.randrange(room + 1)
                f.seek(at)
                f.write(rng.randbytes(min(BLOCK, size - at)))
if sys.argv[1] == "make":
    make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]))
else:
    change(sys.argv[2], int(sys.argv[3]))
PY

# The throttling relay: 127.0.0.1:0 (its port written to PORT_FILE) to 127.0.0.1:UPSTREAM, all
# connections drawing on one token bucket of RATE bytes per second (both directions); at most 64
# connections at once, each ended after 60 s without data, the relay itself after SECONDS. On
# SIGTERM it writes "down UP connections" (bytes to the client, bytes to the server) to STATS.
cat >"$work/relay.py" <<'PY'
import asyncio, signal, sys
upstream, rate, seconds = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
port_file, stats_file = sys.argv[4], sys.argv[5]
BURST = 0.02  # seconds of the rate that may pass at once
CHUNK = 16384
IDLE = 60
MAX_CONNECTIONS = 64
count = {"down": 0, "up": 0, "connections": 0}
live = 0
bucket_next = 0.0
async def take(n):
    global bucket_next
    now = asyncio.get_running_loop().time()
    bucket_next = max(bucket_next, now - BURST) + n / rate
    if bucket_next > now:
        await asyncio.sleep(bucket_next - now)
async def pump(reader, writer, key):
    try:
        while True:
            data = await asyncio.wait_for(reader.read(CHUNK), IDLE)
            if not data:
                break
            await take(len(data))
            writer.write(data)
            await writer.drain()
            count[key] += len(data)
    except (asyncio.TimeoutError, ConnectionError, OSError):
        pass
    finally:
        try:
            writer.close()
        except Exception:
            pass
async def serve(cr, cw):
    global live
    if live >= MAX_CONNECTIONS:
        cw.close()
        return
    live += 1
    count["connections"] += 1
    try:
        sr, sw = await asyncio.open_connection("127.0.0.1", upstream)
        await asyncio.gather(pump(cr, sw, "up"), pump(sr, cw, "down"))
    except OSError:
        cw.close()
    finally:
        live -= 1
async def main():
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.sockets[0].getsockname()[1]))
    import os
    os.replace(port_file + ".tmp", port_file)
    try:
        await asyncio.wait_for(stop.wait(), seconds)
    except asyncio.TimeoutError:
        print("relay: ran out of time", file=sys.stderr)
    server.close()
    with open(stats_file, "w") as f:
        f.write("%d %d %d\n" % (count["down"], count["up"], count["connections"]))
asyncio.run(main())
PY

# check MANIFEST SERVER_DIR ROOT LISTING: every file the manifest lists is in ROOT, byte-identical
# to the server's; writes "path size" of every file of ROOT to LISTING.
cat >"$work/check.py" <<'PY'
import filecmp, json, os, sys
manifest, server, root, listing = sys.argv[1:5]
with open(manifest) as f:
    entries = json.load(f)["files"]
bad = [e["path"] for e in entries
       if not os.path.isfile(os.path.join(root, e["path"]))
       or not filecmp.cmp(os.path.join(root, e["path"]), os.path.join(server, e["path"]), False)]
with open(listing, "w") as out:
    for d, _, names in sorted(os.walk(root)):
        for n in sorted(names):
            p = os.path.join(d, n)
            out.write("%s %d\n" % (os.path.relpath(p, root), os.path.getsize(p)))
if bad:
    print("  MISMATCH: %d of %d listed files differ from the server's, first %s"
          % (len(bad), len(entries), bad[0]))
    sys.exit(1)
print("  all %d listed files byte-identical to the server's" % len(entries))
PY

source "$(dirname "$0")/nginx.sh"
hs_nginx "$nginx" "$work" "$work/serve"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", b - a}'; }
bytes_of() { find "$1" -type f -printf '%s\n' | awk '{n += $1} END {printf "%.0f", n}'; }
mib() { awk -v b="$1" 'BEGIN {printf "%.1f MiB", b / 1048576}'; }
field() { awk -v k="$1" '{for (i = 1; i < NF; ++i) if ($i == k) {print $(i + 1); exit}}'; }
# pack ARGS...: runs hotshell pack, its output to $work/pack.out, "seconds peak_KiB" to stdout.
pack() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$hotshell" pack "$@" --patch-level "$level" >"$work/pack.out"
  cat "$work/time.txt"
}

if [ "$part" != 2 ]; then
  mkdir -p "$work/serve"
  echo "1. Content update: $files bundles of 1 to $max_mib MiB, 10% changed, through a $rate_mib MiB/s relay"
  python3 "$work/content.py" make "$work/content" "$files" $((1 << 20)) $((max_mib << 20)) "$seed"
  content_bytes=$(bytes_of "$work/content")
  read -r s kib <<<"$(pack "$work/content" --out "$work/serve/out" --version v1)"
  echo "  v1: $(mib "$content_bytes") packed in $s s"
  url="http://127.0.0.1:$port/out"
  cargs=()
  ((concurrent == 0)) || cargs=(--concurrent "$concurrent")
  timeout 3600 "$client" --update "$url" "$work/v1client" "${cargs[@]}" >"$work/client.out" ||
    { echo "delta_compare: the v1 download failed: $(cat "$work/client.out")" >&2; exit 1; }
  echo "  v1 client (whole, unthrottled): $(cat "$work/client.out")"
  python3 "$work/content.py" change "$work/content" $((seed + 1))
  read -r s kib <<<"$(pack "$work/content" --out "$work/serve/out" --version v1 --previous "$work/serve/out")"
  echo "  v2 pack with --previous: $s s, peak RSS $((kib / 1024)) MiB: $(tail -1 "$work/pack.out")"
  rm -rf "$work/content"
  manifest="$work/serve/out/Android/Update-v1.json"
  [ "$concurrent" = 0 ] && how="DownloadAssets" || how="DownloadAssetsConcurrently, $concurrent transfers"
  declare -A secs=() relayed=() received=()
  for mode in patches whole; do
    if [ "$mode" = whole ]; then
      mv "$work/v1client" "$work/run"  # the last run takes the v1 client itself
      extra=(--no-patches)
    else
      cp -a "$work/v1client" "$work/run"
      extra=()
    fi
    rm -f "$work/relay.port"
    python3 "$work/relay.py" "$port" $((rate_mib << 20)) 3600 "$work/relay.port" "$work/relay.stats" &
    relay_pid=$!
    for _ in $(seq 200); do [ -s "$work/relay.port" ] && break; sleep 0.05; done
    [ -s "$work/relay.port" ] || { echo "delta_compare: the relay did not start" >&2; exit 1; }
    t0=$(now)
    status=0
    timeout 3600 "$client" --update "http://127.0.0.1:$(cat "$work/relay.port")/out" "$work/run" \
      "${cargs[@]}" "${extra[@]}" >"$work/client.out" || status=$?
    t1=$(now)
    kill -TERM "$relay_pid"
    wait "$relay_pid" || true
    relay_pid=""
    ((status == 0)) || { echo "delta_compare: the $mode update failed: $(cat "$work/client.out")" >&2; exit 1; }
    read -r down up conns <"$work/relay.stats"
    secs[$mode]=$(elapsed "$t0" "$t1")
    relayed[$mode]=$down
    received[$mode]=$(field received_bytes <"$work/client.out")
    echo "  $mode ($how): ${secs[$mode]} s; relay sent $down bytes ($(mib "$down")) over $conns connections"
    echo "    client: $(cat "$work/client.out")"
    python3 "$work/check.py" "$manifest" "$work/serve/out/Android" "$work/run/data/HotfixResources" \
      "$work/listing.$mode"
    rm -rf "$work/run"
  done
  if cmp -s "$work/listing.patches" "$work/listing.whole"; then
    echo "  both runs end with the same files in the root folder"
  else
    echo "  MISMATCH: the root folders differ after the two runs:"
    diff "$work/listing.patches" "$work/listing.whole" | head -10
    exit 1
  fi
  awk -v p="${received[patches]}" -v w="${received[whole]}" -v rp="${relayed[patches]}" \
    -v rw="${relayed[whole]}" -v sp="${secs[patches]}" -v sw="${secs[whole]}" 'BEGIN {
      printf "  patched / whole: %.1f%% of the bytes received (relay: %.1f%%; target at most 20%%), %.1f%% of the time\n",
        100 * p / w, 100 * rp / rw, 100 * sp / sw }'
  rm -rf "$work/serve"
fi

if [ "$part" != 1 ]; then
  pjobs=$(nproc)
  ((pjobs <= 8)) || pjobs=8
  echo "2. hotshell pack --previous against zstd --patch-from: $big_files files of about $big_mib MiB, 10% changed, level $level"
  lo=$(((big_mib << 20) * 9 / 10)) hi=$(((big_mib << 20) * 11 / 10))
  python3 "$work/content.py" make "$work/big" "$big_files" "$lo" "$hi" $((seed + 2))
  out="$work/bigout"
  read -r s kib <<<"$(pack "$work/big" --out "$out" --version v1)"
  echo "  v1: $(mib "$(bytes_of "$work/big")") packed in $s s"
  cp "$out/Android/Update-v1.json" "$work/v1.json"
  python3 "$work/content.py" change "$work/big" $((seed + 3))
  read -r s kib <<<"$(pack "$work/big" --out "$out" --version v1 --previous "$out")"
  echo "  hotshell pack --previous: $s s, peak RSS $((kib / 1024)) MiB: $(tail -1 "$work/pack.out")"
  rm -rf "$work/big"
  # "old new" bundle files of each changed asset (a versioned name less its suffix).
  python3 - "$work/v1.json" "$out/Android/Update-v1.json" "$out/Android" >"$work/pairs.txt" <<'PY'
import json, os, re, sys
def assets(path):
    with open(path) as f:
        return {re.sub(r"-[0-9a-f]{16}(\.[^/.]*)?$", r"\1", e["path"]): e["path"]
                for e in json.load(f)["files"]}
old, new = assets(sys.argv[1]), assets(sys.argv[2])
for a in sorted(new):
    if a in old and old[a] != new[a]:
        print(os.path.join(sys.argv[3], old[a]), os.path.join(sys.argv[3], new[a]))
PY
  mkdir -p "$work/zstd"
  # zstd's notes on the optimal parser go to a file; a failure still ends the script.
  zpatch() { zstd -q -f "-$3" --long=27 --patch-from="$1" "$2" -o "$4/$(basename "$2").patch" 2>>"$4.log"; }
  export -f zpatch
  t0=$(now)
  while read -r old new; do zpatch "$old" "$new" "$level" "$work/zstd"; done <"$work/pairs.txt"
  t1=$(now)
  seq_bytes=$(bytes_of "$work/zstd")
  rm -rf "$work/zstd" && mkdir -p "$work/zstd"
  t2=$(now)
  awk -v l="$level" -v d="$work/zstd" '{print $1, $2, l, d}' "$work/pairs.txt" |
    xargs -P "$pjobs" -n 4 bash -c 'zpatch "$@"' _
  t3=$(now)
  par_bytes=$(bytes_of "$work/zstd")
  echo "  zstd --patch-from, $(wc -l <"$work/pairs.txt") files one after another: $(elapsed "$t0" "$t1") s, $seq_bytes bytes of patches"
  echo "  zstd --patch-from with xargs -P $pjobs: $(elapsed "$t2" "$t3") s, $par_bytes bytes of patches"
fi

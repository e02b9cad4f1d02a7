#!/usr/bin/env bash
# Sets up, builds and runs the demo: packs samples/demo/Content, serves it on 127.0.0.1 and runs
# the client, whose hotfix script updates from that server and loads what it downloaded; then packs
# a second content version, in which one large file changed a little, and runs the client again:
# that file arrives as a patch against the one it has.
#   DEMO_DATA=DIR keeps the client's data folder between runs.
#   HOTSHELL=EXE  runs that executable instead of setting up and building one (the tests do).
#   JOBS=N        parallel build jobs (default: the number of cores)
# Exits with the client's exit code: 0 when the update and the load succeeded.
set -euo pipefail
# A relative DEMO_DATA names a folder under the caller's working folder, not the repository's.
[ -n "${DEMO_DATA:-}" ] && DEMO_DATA=$(realpath -m -- "$DEMO_DATA")
cd "$(dirname "$0")/.."
source scripts/content_server.sh
hs_hotshell

# The content, with a large file of 8 MiB (made here, the same each time) beside the sample's own.
content=$work/content
cp -r samples/demo/Content "$content"
big=$content/assets/resources/level.bytes
python3 -c 'import random, sys; sys.stdout.buffer.write(random.Random(1).randbytes(8 << 20))' >"$big"
version=$(cat samples/demo/Resources/AssetsVersions/Android/AssetsVersion.txt)
pack() {
  "$hotshell" pack "$content" --out "$work/server" --version "$version" \
    --zip 'assets/resources/hotfix/*' "$@"
}
pack

hs_serve "$hotshell" "$work/server"

data=${DEMO_DATA:-$work/data}
"$hotshell" run samples/demo --data "$data" --arg server="$url" --arg greeting=hello "$@"

echo "== the second content version: 1% of $(basename "$big") changed"
# Every hundredth 4 KiB block rewritten, in place.
python3 -c '
import random, sys
r = random.Random(2)
with open(sys.argv[1], "r+b") as f:
    for at in range(0, 8 << 20, 100 * 4096):
        f.seek(at)
        f.write(r.randbytes(4096))
' "$big"
pack --previous "$work/server"
"$hotshell" run samples/demo --data "$data" --arg server="$url" --arg greeting=hello "$@"

#!/usr/bin/env bash
# The hot update over bad networks. Two network namespaces of this run's own, joined through a
# wire (vde_switch on a tap in each, wirefilter between them for delay, jitter and rate; nftables in
# the client's namespace for loss and partitions; a relay of ours for connection resets), nginx in
# one, `hotshell run` on tests/network/client in the other. Every scenario runs the whole update
# from an empty data folder, restarting the client after each failure, and once more with the
# client killed part-way; each ends byte-identical to the packed files with nothing left over.
#
#   tests/network/badnet.sh [--hotshell EXE] [--scenario NAME]... [--bench] [--one-run]
#                           [--max-runs N] [--list]
#
#   --scenario NAME  run only these scenarios (--list names them; default: all)
#   --bench          time each scenario's update against curl fetching the same files through the
#                    same wire, and print a table (no kill runs)
#   --one-run        a scenario whose update needs more than one run fails (BADNET_ONE_RUN=1)
#   --max-runs N     runs of the client per update before the scenario fails (BADNET_MAX_RUNS,
#                    default 30)
#   BADNET_SMALL, BADNET_LARGE_MIB, BADNET_MEMBERS  the content (default 300 files, 50 MiB, 200)
#   BADNET_RUN_LIMIT  seconds one client run may take (default 300)
#   BADNET_RETRY_SECONDS  the client's reconnect budget for an entry (--download-retry-seconds,
#                    default 40: a lasting partition stays short to test)
#   BADNET_FAIL_WITHIN  seconds after a lasting partition by which the client must have failed
#                    (default: the 30 s stall limit, the reconnect budget and a margin of 20 s)
#
# Exit codes: 0 all passed, 1 a scenario failed, 2 bad usage, 77 skipped (not root, no network
# namespaces, no vde2, nftables or nginx).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# The run is one function, read whole before it starts, so that an edit of this file cannot
# change a run in progress (bash reads a script as it goes).
main() {

hotshell=$root/build/src/cli/hotshell
bench=0 one_run=${BADNET_ONE_RUN:-0} max_runs=${BADNET_MAX_RUNS:-30} only=()
small=${BADNET_SMALL:-300} large_mib=${BADNET_LARGE_MIB:-50} members=${BADNET_MEMBERS:-200}
run_limit=${BADNET_RUN_LIMIT:-300}
retry_seconds=${BADNET_RETRY_SECONDS:-40}
fail_within=${BADNET_FAIL_WITHIN:-$((30 + retry_seconds + 20))}

# name | wirefilter options | nftables loss (per mille, each direction) | through the reset relay
# | partition at half the large file: seconds, "never", or none
scenarios=(
  "clean||0|no|"
  "delay-200ms|-d 100+10|0|no|"
  "loss-2pct||20|no|"
  "loss-10pct||100|no|"
  "rate-1MiBps|-b 1048576|0|no|"
  "partition-20s||0|no|20"
  "partition-never||0|no|never"
  "resets-1-8MiB||0|yes|"
)

usage() {
  sed -n '9,24p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
while (($#)); do
  case $1 in
    --hotshell) hotshell=${2:?}; shift ;;
    --scenario) only+=("${2:?}"); shift ;;
    --bench) bench=1 ;;
    --one-run) one_run=1 ;;
    --max-runs) max_runs=${2:?}; shift ;;
    --list) printf '%s\n' "${scenarios[@]%%|*}"; exit 0 ;;
    *) usage ;;
  esac
  shift
done
for n in "$max_runs" "$small" "$large_mib" "$members" "$run_limit" "$fail_within"; do
  [[ $n =~ ^[1-9][0-9]{0,5}$ ]] || { echo "badnet: not a positive whole number: $n" >&2; exit 2; }
done
for name in "${only[@]}"; do
  printf '%s\n' "${scenarios[@]%%|*}" | grep -qx -- "$name" || { echo "badnet: no scenario $name" >&2; exit 2; }
done

skip() { echo "badnet: skipped: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "network namespaces need root"
for tool in ip vde_switch vde_plug wirefilter dpipe nft curl python3 timeout; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh installs vde2 and nftables)"
done
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx" ] || skip "nginx is not installed"
[ -c /dev/net/tun ] || skip "no /dev/net/tun"
[ -x "$hotshell" ] || { echo "badnet: $hotshell not found (build hotshell or pass --hotshell)" >&2; exit 2; }

# A run killed with SIGKILL cannot clean up: its namespaces (named after its pid) and folder go
# when the next run finds that pid gone.
for ns in $(ip netns list 2>/dev/null | grep -o '^hsbn[0-9]*[sc]\b' || true); do
  pid=${ns#hsbn}; pid=${pid%[sc]}
  kill -0 "$pid" 2>/dev/null && continue
  for p in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$p" 2>/dev/null || true; done
  ip netns del "$ns" 2>/dev/null || true
done
for dir in /tmp/hs-badnet.*; do
  if [ -f "$dir/owner" ] && ! kill -0 "$(cat "$dir/owner")" 2>/dev/null; then rm -rf "$dir"; fi
done

work=$(mktemp -d /tmp/hs-badnet.XXXXXX)
echo $$ >"$work/owner"
nss=hsbn$$s nsc=hsbn$$c
srv_ip=10.199.0.1 cli_ip=10.199.0.2
nginx_pid= proxy_pid= wire_pid= client_pid= control_pid=

stop() {  # pid: ends a process this run started, and waits for it a bounded time
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
}
cleanup() {
  local rc=$?
  trap - EXIT INT TERM HUP
  stop "$control_pid"; stop "$client_pid"
  if [ -n "$wire_pid" ]; then kill -- "-$wire_pid" 2>/dev/null || true; fi
  stop "$proxy_pid"; stop "$nginx_pid"
  for ns in "$nss" "$nsc"; do
    # What is left in a namespace (the switches) was started by this run.
    for p in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$p" 2>/dev/null || true; done
    ip netns del "$ns" 2>/dev/null || true
  done
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

fail() { echo "badnet: FAIL: $*" >&2; exit 1; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN {printf "%.1f", b - a}'; }
# Waits (at most $1 seconds) until the command "${@:2}" succeeds.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}

# --- content ---------------------------------------------------------------------------------
python3 "$here/make_content.py" "$work/content" --small "$small" --large-mib "$large_mib" \
  --members "$members"
version=$(cat "$here/client/Resources/AssetsVersions/Android/AssetsVersion.txt")
"$hotshell" pack "$work/content" --out "$work/server" --version "$version" --zip 'assets/pack/*' \
  >"$work/pack.log" || { cat "$work/pack.log" >&2; fail "hotshell pack failed"; }
server=$work/server/Android
# What a complete update leaves in the root folder: every served file but the digest file and the
# packages (extracted, then removed), the members among them coming out of the package.
(cd "$server" && find . -type f ! -name "MD5-$version.txt" ! -path './packages/*' | sed 's|^\./||' |
  LC_ALL=C sort) >"$work/expected.txt"
large_path=$(cd "$server" && find assets/large -type f | head -n1)
large_size=$(stat -c %s "$server/$large_path")
# What the update fetches, for curl: the digest file, the manifest, the packages and the files
# no package holds.
python3 - "$server/Update-$version.json" "$version" >"$work/fetched.txt" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
held = {f for z in m["zips"] for f in z["files"]}
print(f"MD5-{sys.argv[2]}.txt\nUpdate-{sys.argv[2]}.json")
for z in m["zips"]:
    print(z["path"])
for f in m["files"]:
    if f["path"] not in held:
        print(f["path"])
PY

# --- network ---------------------------------------------------------------------------------
ip netns add "$nss" 2>/dev/null || skip "cannot make network namespaces here"
ip netns add "$nsc" || fail "cannot make a second network namespace"
for side in "$nss:$srv_ip" "$nsc:$cli_ip"; do
  ns=${side%%:*}
  ip netns exec "$ns" ip link set lo up
  ip netns exec "$ns" ip tuntap add tap0 mode tap || skip "cannot make a tap in a namespace"
  ip netns exec "$ns" ip addr add "${side#*:}/24" dev tap0
  ip netns exec "$ns" ip link set tap0 up
  ip netns exec "$ns" vde_switch -t tap0 -s "$work/switch-$ns" -d -p "$work/switch-$ns.pid" \
    >>"$work/switch.log" 2>&1 || skip "vde_switch cannot attach a tap"
done
wait_for 5 test -S "$work/switch-$nss/ctl" -a -S "$work/switch-$nsc/ctl" ||
  fail "the switches did not start: $(cat "$work/switch.log")"

# nginx listens on the server namespace's own address, which only the wire reaches.
mkdir -p "$work/nginx/tmp"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off; worker_processes 2; user root;
pid $work/nginx/nginx.pid; error_log $work/nginx/error.log;
events { worker_connections 256; }
http {
  log_format range '\$request "\$http_range" \$status \$body_bytes_sent \$request_time';
  access_log $work/nginx/access.log range; sendfile on; keepalive_timeout 30s;
  client_body_temp_path $work/nginx/tmp/body; proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi; uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  server { listen $srv_ip:8080; root $work/server; }
}
CONF
ip netns exec "$nss" "$nginx" -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
ip netns exec "$nss" python3 "$here/reset_proxy.py" --listen "$srv_ip:8081" --to "$srv_ip:8080" \
  --min-bytes $((1 << 20)) --max-bytes $((8 << 20)) >"$work/proxy.log" 2>&1 &
proxy_pid=$!

wire_up() {  # wirefilter options...
  if [ -n "$wire_pid" ]; then
    kill -- "-$wire_pid" 2>/dev/null || true
    wait "$wire_pid" 2>/dev/null || true
  fi
  # dpipe puts itself and its three processes into a process group of its own.
  dpipe vde_plug "$work/switch-$nss" = wirefilter "$@" = vde_plug "$work/switch-$nsc" \
    >>"$work/wire.log" 2>&1 &
  wire_pid=$!
  wait_for 10 ip netns exec "$nsc" curl -s -o /dev/null --max-time 2 "http://$srv_ip:8080/" ||
    fail "the wire did not carry a request: $(tail -3 "$work/wire.log")"
}
# The client namespace's filter: loss (per mille, each direction) and partitions.
filter() {  # loss-per-mille
  ip netns exec "$nsc" nft delete table inet badnet 2>/dev/null || true
  ip netns exec "$nsc" nft -f - <<NFT
table inet badnet {
  chain in { type filter hook input priority 0; policy accept;
    iifname "tap0" numgen random mod 1000 < $1 drop; }
  chain out { type filter hook output priority 0; policy accept;
    oifname "tap0" numgen random mod 1000 < $1 drop; }
}
NFT
}
partition() {
  ip netns exec "$nsc" nft -f - <<<'add rule inet badnet in iifname "tap0" drop
add rule inet badnet out oifname "tap0" drop'
}
heal() { filter "$1"; }

wire_up
wait_for 10 grep -q listening "$work/proxy.log" || fail "the reset relay did not start: $(cat "$work/proxy.log")"

# --- client runs -----------------------------------------------------------------------------
data=$work/data
rootdir=$data/HotfixResources
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
at_least() { [ "$(size_of "$1")" -ge "$2" ]; }  # file bytes
large_temp=$rootdir/$large_path.temp

start_client() {  # url log
  timeout -k 5 "$run_limit" ip netns exec "$nsc" "$hotshell" run "$here/client" --data "$data" \
    --arg server="$1" --arg limit="$run_limit" --download-retry-seconds "$retry_seconds" \
    --exit-on-error >"$2" 2>&1 &
  client_pid=$!
}
# Runs the client to its end; sets rc to its exit code.
run_client() {  # url log
  rc=0
  start_client "$1" "$2"
  wait "$client_pid" || rc=$?
  client_pid=
  # A sanitizer build's report must not pass for a failed run that the next run makes good.
  if grep -q -E 'ERROR: [A-Za-z]+Sanitizer|runtime error:' "$2"; then
    fail "a sanitizer reported an error in $(basename "$2"): $(grep -m3 -E 'Sanitizer|runtime error:' "$2")"
  fi
}

# Partitions the wire once the file holds half the large file's bytes, for $1 seconds or for good.
controller() {  # seconds|never loss file
  (
    wait_for "$run_limit" at_least "$3" $((large_size / 2)) || exit 0
    partition
    now >"$work/partitioned_at"
    echo "partitioned at $(size_of "$3") bytes of the large file" >>"$work/control.log"
    [ "$1" = never ] && exit 0
    sleep "$1"
    heal "$2"
    echo "healed after $1 s" >>"$work/control.log"
  ) &
  control_pid=$!
}
stop_controller() { stop "$control_pid"; control_pid=; }

verify() {  # scenario phase
  local diffs
  (cd "$rootdir" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) >"$work/actual.txt"
  if ! diffs=$(diff "$work/expected.txt" "$work/actual.txt"); then
    fail "$1 ($2): the root folder's files differ from the server's (< missing, > left over):
$(head -n 20 <<<"$diffs")"
  fi
  while read -r f; do
    cmp -s "$server/$f" "$rootdir/$f" || fail "$1 ($2): $f differs from the server's copy"
  done <"$work/expected.txt"
}

# Restarts the client until the update completes, at most $max_runs runs; sets runs.
complete() {  # scenario phase url
  local log
  runs=0
  while ((runs < max_runs)); do
    runs=$((runs + 1))
    log=$work/logs/$1-$2-$runs.log
    run_client "$3" "$log"
    if [ "$rc" = 0 ]; then
      grep -q 'badnet: update complete' "$log" ||
        fail "$1 ($2): the client ended without completing: $(tail -3 "$log")"
      return 0
    fi
    { grep -m1 -h 'badnet: update failed' "$log" || echo "exit $rc: $(tail -1 "$log")"; } |
      sed 's/[0-9][0-9]* bytes/N bytes/g' >>"$work/failures-$1-$2.txt"
  done
  fail "$1 ($2): not complete after $max_runs runs; last: $(tail -3 "$log")"
}

client_gone() { ! kill -0 "$client_pid" 2>/dev/null; }
fifth_or_gone() { at_least "$large_temp" $((large_size / 5)) || client_gone; }
cut_for_5s_or_gone() {
  client_gone || { [ -f "$work/partitioned_at" ] &&
    awk -v a="$(cat "$work/partitioned_at")" -v b="$(now)" 'BEGIN {exit !(b - a >= 5)}'; }
}
# Kills the client (SIGKILL) once "$3" holds (fifth_or_gone: a fifth of the large file has
# arrived), restarting it when it fails before that; sets killed.
kill_part_way() {  # scenario url condition
  local failed_runs=0
  while :; do
    t_kill=$(now)
    start_client "$2" "$work/logs/$1-kill-0-$failed_runs.log"
    wait_for "$run_limit" "$3" || true
    client_gone || break
    wait "$client_pid" && { client_pid=; killed="complete before the kill"; return 0; }
    client_pid=
    failed_runs=$((failed_runs + 1))
    ((failed_runs < max_runs)) || fail "$1 (kill): no run lasted until the kill"
  done
  for p in $(ip netns pids "$nsc"); do
    if [ "$(cat "/proc/$p/comm" 2>/dev/null)" = hotshell ]; then kill -9 "$p" 2>/dev/null || true; fi
  done
  wait "$client_pid" 2>/dev/null || true
  client_pid=
  killed="killed $(since "$t_kill") s into its run"
  [ ! -f "$large_temp" ] || killed+=", at $(size_of "$large_temp") bytes of the large file"
  ((failed_runs == 0)) || killed+=" (after $failed_runs failed runs)"
}

# Fetches what the update fetches with one curl process, again after each failure for the files
# not yet whole (each resumed from its length); sets cu_runs ("-" when it never completed).
curl_fetch() {  # url
  local cfg=$work/curl.cfg f
  rm -rf "$work/curl" && mkdir -p "$work/curl"
  cu_runs=0
  while :; do
    while read -r f; do
      [ "$(size_of "$work/curl/$f")" -lt "$(size_of "$server/$f")" ] || continue
      printf 'url = "%s/Android/%s"\noutput = "%s/curl/%s"\n' "$1" "$f" "$work" "$f"
    done <"$work/fetched.txt" >"$cfg"
    [ -s "$cfg" ] || return 0
    ((cu_runs < max_runs)) || break
    cu_runs=$((cu_runs + 1))
    ip netns exec "$nsc" timeout -k 5 "$run_limit" curl -s -f --create-dirs -C - \
      --speed-limit 1 --speed-time 30 -K "$cfg" 2>/dev/null || true
  done
  cu_runs=-
}

# Prints the distinct reasons of a phase's failed runs, most frequent first.
failures() {  # scenario phase
  [ -f "$work/failures-$1-$2.txt" ] || return 0
  sort "$work/failures-$1-$2.txt" | uniq -c | sort -rn | head -n 5 | sed 's/^ */      /'
}

mkdir -p "$work/logs"
summary=() table=() failed=0
echo "badnet: $small small files, $large_mib MiB, a package of $members members;" \
  "at most $max_runs runs an update, $run_limit s a run"
for entry in "${scenarios[@]}"; do
  IFS='|' read -r name wire loss relay cut <<<"$entry"
  if ((${#only[@]})) && ! printf '%s\n' "${only[@]}" | grep -qx -- "$name"; then continue; fi
  t_scenario=$(now)
  filter 0
  read -ra wire_args <<<"$wire"
  wire_up "${wire_args[@]}"
  filter "$loss"
  port=8080
  [ "$relay" = yes ] && port=8081
  url=http://$srv_ip:$port
  : >"$work/control.log"
  rm -f "$work/partitioned_at"

  # One update from an empty data folder, timed.
  rm -rf "$data"
  [ -n "$cut" ] && controller "$cut" "$loss" "$large_temp"
  t0=$(now)
  if [ "$cut" = never ]; then
    # It must fail on its own, within its stall limit after the partition, and say why.
    run_client "$url" "$work/logs/$name-fresh-0.log"
    stop_controller
    [ -f "$work/partitioned_at" ] || fail "$name: the client ended before the partition"
    took=$(since "$(cat "$work/partitioned_at")")
    outcome=$(grep -m1 -h 'badnet: update failed' "$work/logs/$name-fresh-0.log" || true)
    [ "$rc" = 1 ] && [ -n "$outcome" ] ||
      fail "$name: the client did not fail cleanly (exit $rc): $(tail -3 "$work/logs/$name-fresh-0.log")"
    awk -v t="$took" -v l="$fail_within" 'BEGIN {exit !(t <= l)}' ||
      fail "$name: the client failed $took s after the partition, later than $fail_within s"
    echo "  $name: failed $took s after the partition, as it must: ${outcome#badnet: update failed: }"
    # What the cut transfer had received stays for the resume.
    find "$rootdir" -name '*.temp' | grep -q . || fail "$name: no temporary file kept after the failure"
    heal "$loss"
    t0=$(now)
    complete "$name" fresh "$url"
    hs_time="fail@$took"
  else
    complete "$name" fresh "$url"
    hs_time=$(since "$t0")
    stop_controller
    [ -z "$cut" ] || grep -q healed "$work/control.log" || fail "$name: the partition did not happen"
  fi
  verify "$name" fresh
  hs_runs=$runs
  echo "  $name: complete in $runs run(s) ($(since "$t0") s), byte-identical, no leftovers"
  failures "$name" fresh
  one=yes
  [ "$runs" = 1 ] || one=no
  [ "$cut" = never ] && one="-"
  if [ "$one_run" = 1 ] && [ "$one" = no ]; then
    echo "badnet: FAIL: $name needed $runs runs (--one-run)" >&2
    failed=1
  fi

  if [ "$bench" = 1 ]; then
    cu_runs=- cu_time=-
    if [ "$cut" != never ]; then
      : >"$work/control.log"
      [ -n "$cut" ] && controller "$cut" "$loss" "$work/curl/$large_path"
      t0=$(now)
      curl_fetch "$url"
      cu_time=$(since "$t0")
      stop_controller
      filter "$loss"
      while read -r f; do
        cmp -s "$server/$f" "$work/curl/$f" || fail "$name: curl's copy of $f differs from the server's"
      done <"$work/fetched.txt"
    fi
    table+=("$name|$hs_time|$hs_runs|$cu_time|$cu_runs")
  else
    # The same update with the client killed part-way, then restarted until complete.
    # A partition that never heals is killed inside it, and restarted while it lasts.
    rm -rf "$data"
    : >"$work/control.log"
    rm -f "$work/partitioned_at"
    [ -n "$cut" ] && controller "$cut" "$loss" "$large_temp"
    t0=$(now)
    if [ "$cut" = never ]; then
      kill_part_way "$name" "$url" cut_for_5s_or_gone
      [ -f "$work/partitioned_at" ] || fail "$name: the client ended before the partition"
      t1=$(now)
      run_client "$url" "$work/logs/$name-kill-partitioned.log"
      outcome=$(grep -m1 -h 'badnet: update failed' "$work/logs/$name-kill-partitioned.log" || true)
      [ "$rc" = 1 ] && [ -n "$outcome" ] ||
        fail "$name: a restart inside the partition did not fail cleanly (exit $rc)"
      echo "  $name: $killed; restarted inside the partition, failed after $(since "$t1") s: ${outcome#badnet: update failed: }"
      stop_controller
      heal "$loss"
    else
      kill_part_way "$name" "$url" fifth_or_gone
    fi
    complete "$name" kill "$url"
    stop_controller
    verify "$name" kill
    echo "  $name: $killed, then complete in $runs more run(s) ($(since "$t0") s), byte-identical"
    failures "$name" kill
  fi
  summary+=("$(printf '  %-18s %-4s (%s runs)' "$name" "$one" "$hs_runs")")
  echo "  $name: $(since "$t_scenario") s in all"
done

echo
echo "Completes in one run, without a restart:"
printf '%s\n' "${summary[@]}"
if [ "$bench" = 1 ]; then
  echo
  echo "Time to complete the update through each wire, in seconds: hotshell (the frame-paced batch at"
  echo "60 fps, restarted after each failure) against curl (one process, one file after another,"
  echo "resuming after each failure)"
  printf '%-18s %12s %5s %10s %5s %7s\n' scenario hotshell runs curl runs ratio
  for r in "${table[@]}"; do
    IFS='|' read -r name hs hr cu cr <<<"$r"
    ratio=$(awk -v a="$hs" -v b="$cu" 'BEGIN {if (a + 0 > 0 && b + 0 > 0) printf "%.2fx", a / b; else print "-"}')
    printf '%-18s %12s %5s %10s %5s %7s\n' "$name" "$hs" "$hr" "$cu" "$cr" "$ratio"
  done
fi
exit "$failed"
}
main "$@"

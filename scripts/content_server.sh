# shellcheck shell=bash
# Sourced by the scripts that serve packed content to a run of the shell (the demo, the showcase
# and its benchmark): a scratch folder ($work, made when sourced) removed at exit, and `hotshell
# serve` on a free loopback port, stopped at exit, keeping the script's own exit code.
#   hs_hotshell             sets $hotshell: $HOTSHELL when set (the tests), else the developers'
#                           build of it, set up and built first
#   hs_serve HOTSHELL DIR   serves DIR, sets $url and $server_pid; exits 1 if it does not start
work=$(mktemp -d)
server_pid=
hs_cleanup() {
  local rc=$?
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$rc"
}
trap hs_cleanup EXIT

hs_hotshell() {
  if [ -n "${HOTSHELL:-}" ]; then
    hotshell=$HOTSHELL
    return
  fi
  source scripts/config.sh
  bash scripts/setup.sh
  build=${BUILD_DIR:-build}
  # The tests' configuration: scripts/test.sh goes on from what this builds.
  cmake -S . -B "$build" "${hs_dev_args[@]}" >/dev/null
  cmake --build "$build" --target hotshell --parallel "$jobs"
  hotshell="$build/src/cli/hotshell"
}

hs_serve() {
  # The server prints its address on its first line.
  "$1" serve "$2" --port 0 >"$work/serve.log" 2>&1 &
  server_pid=$!
  url=
  for _ in $(seq 100); do
    url=$(grep -o 'http://127.0.0.1:[0-9]*' "$work/serve.log" 2>/dev/null | head -n1 || true)
    [ -n "$url" ] && return 0
    sleep 0.05
  done
  cat "$work/serve.log" >&2
  echo "$(basename "$0"): the content server did not start" >&2
  exit 1
}

#!/usr/bin/env bash
# Whole-process comparison through bad networks: the time the hot update takes to complete on each
# wire of tests/network/badnet.sh (which builds the wires: root, vde2, nftables, nginx), against
# curl fetching the same files through the same wire. One run each: a wire's losses and resets
# vary far more from run to run than the machine does, so read the figures as rough.
#
#   bench/badnet_compare.sh [BUILD_DIR] [SCENARIO...]
set -euo pipefail
build=${1:-build}
shift || true
args=()
for s in "$@"; do args+=(--scenario "$s"); done
exec bash "$(dirname "$0")/../tests/network/badnet.sh" --hotshell "$build/src/cli/hotshell" --bench \
  "${args[@]}"

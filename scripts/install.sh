#!/usr/bin/env bash
# Builds hotshell as a user's build (Release) and installs it for this user: the executable in
# PREFIX/bin, with the headers and libraries a game's own build links (find_package(hotshell)).
#   PREFIX=DIR     where to install (default: ~/.local)
#   BUILD_DIR=DIR  build folder (default: build-release)
#   JOBS=N         parallel build jobs (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/config.sh
bash scripts/setup.sh

prefix=${PREFIX:-$HOME/.local}
build=${BUILD_DIR:-build-release}
cmake -S . -B "$build" "${hs_release_args[@]}" >/dev/null
cmake --build "$build" --parallel "$jobs"
cmake --install "$build" --prefix "$prefix" >/dev/null
echo "installed $prefix/bin/hotshell"
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "$prefix/bin is not on your PATH; add it with: export PATH=\"$prefix/bin:\$PATH\"" ;;
esac

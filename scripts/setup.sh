#!/usr/bin/env bash
# Installs the Debian packages hotshell needs; runs apt-get only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-dev
  liblua5.4-dev libcurl4-openssl-dev libssl-dev zlib1g-dev libarchive-dev libsqlite3-dev
  nlohmann-json3-dev libcli11-dev libcpp-httplib-dev libstb-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libhowardhinnant-date-dev  # only the zone benchmark measures against it
  libopenal-dev libsndfile1-dev libsdl2-dev  # audio: mixing, decoding, the audio device
  libasound2-dev  # quiets ALSA's own error printing when no sound device opens
  sndfile-programs vorbis-tools  # the decoding comparison (sndfile-convert, oggenc)
  libmuparser-dev  # FormulaExtension's arithmetic expressions
  libicu-dev  # lower-casing of lookup names
  libturbojpeg0-dev  # JPEG images (libpng-dev above: PNG images)
  libcairo2-dev libpango1.0-dev fonts-noto-cjk  # drawing, text layout, a CJK font for the UI
  xvfb x11-utils xdotool  # only the window tests: a display without a screen, reading it back
  libbullet-dev  # physics: colliders, rigid bodies, contacts and ray casts
  libzstd-dev  # patches of a file against its earlier version
  zstd  # only the patch tests and benchmark: patches made and applied by the zstd tool
  libx11-dev  # only the window tests: their Xlib client finds, reads back and closes windows
  libsodium-dev  # Ed25519 signing of assets read in pieces (hotshell pack --sign-key)
  libsimdjson-dev  # reading large JSON documents (the stored update manifest)
  openjdk-17-jdk-headless  # the JNI backend of the native bridge, its tests and the Java stand-in
  unzip zip curl nginx fonts-droid-fallback tzdata
  lua-check  # `hotshell check` runs its luacheck over the project's scripts
  vde2 nftables  # only the bad-network tests (tests/network/badnet.sh): the wire and its filter
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

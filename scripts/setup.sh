#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages. Idempotent; no prompts.
set -euo pipefail

PACKAGES=(
  g++ make cmake ninja-build ccache pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev zlib1g-dev libssl-dev libcurl4-openssl-dev
  nlohmann-json3-dev libicu-dev libmozjs-102-dev libcpp-httplib-dev
  libpng-dev liburiparser-dev libgumbo-dev
  clang-14 libclang-rt-14-dev lld protobuf-compiler
  libpsl-dev
  python3
  dpkg-dev
  libavformat-dev
  ffmpeg
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

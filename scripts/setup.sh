#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: packages already present are left as they are, and a machine that has
# them all is not touched (no package list is fetched). List real package names only:
# a virtual name (one only "provided" by another package, such as
# libqt6websockets6-dev, provided by qt6-websockets-dev) is never found installed.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential g++ cmake ninja-build ccache pkg-config git mold
  clang libclang-rt-14-dev
  # libraries
  qt6-base-dev qt6-websockets-dev qt6-l10n-tools
  nlohmann-json3-dev libpcre2-dev libicu-dev libsodium-dev libssl-dev
  libpugixml-dev libx11-dev libxcb1-dev libxtst-dev zlib1g-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # simulators, browser and display for end-to-end tests
  python3 openssl ca-certificates libnss3-tools chromium xvfb xauth
  fonts-wqy-microhei fonts-noto-cjk
  # the emoji and symbols the windows and lines print ("✅", "▶", "■")
  fonts-noto-color-emoji
  # the Android Debug Bridge client of the phone mode (tests run it against a double)
  adb
)

SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
echo "setup: all packages present"

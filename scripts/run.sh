#!/usr/bin/env bash
# Installs what the project needs, builds it, and runs what this build can run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR="${QIV_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR"
"$BUILD_DIR/out/QIV"
"$BUILD_DIR/out/runner/QIV_PC_RUNNER"

#!/usr/bin/env bash
# The control program's figures on the simulators (not a test): the time from a login to
# QIV's main window (saved session with "自动登录", and a login typed into the dialog), and
# QIV's resident memory with the browser embedded and the runner running AUTO (the
# browser's own processes not counted). Runs on a private X server.
#   bash scripts/measure_control.sh [--runs N]
# Uses the fixed DevTools port 9333: run it while no other test uses that port.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build_dir.sh
cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target QIV QIV_PC_RUNNER qiv_control_measure
exec "$BUILD_DIR/dev/qiv_control_measure" "$@"

#!/usr/bin/env bash
# The runner's figures on the simulators (not a test): the time from the first game list
# in which the rule holds to the quote and the bet, and the peak resident memory over a
# run on 300 live games and 200 rules (--minutes N, 10 by default).
# Uses the fixed DevTools port 9333: run it while no other test uses that port.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build_dir.sh
cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target QIV_PC_RUNNER qiv_main_road_measure
exec "$BUILD_DIR/dev/qiv_main_road_measure" "$@"

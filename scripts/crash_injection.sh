#!/usr/bin/env bash
# Crash injection on the real runner: N random kill points (a request of the order held
# by the site simulator, SIGKILL, release before or after the restart, restart), each
# checked for repeated orders, bets the state file does not account for and events left
# neither settled nor locked; prints one line per run and the tally at the end.
#   bash scripts/crash_injection.sh --runs 200
# Uses the fixed DevTools port 9333: run it while no other test uses that port.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=20
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) RUNS="$2"; shift 2 ;;
    *) echo "usage: $0 [--runs N]" >&2; exit 2 ;;
  esac
done
BUILD_DIR="${QIV_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target QIV_PC_RUNNER e2e_main_road
QIV_CRASH_RUNS="$RUNS" QIV_TEST_CERTS="$PWD/$BUILD_DIR/test-certs" \
  "$BUILD_DIR/tests/e2e/main_road/e2e_main_road" --gtest_also_run_disabled_tests --gtest_filter=MainRoadCrash.DISABLED_RandomKillPoints

#!/usr/bin/env bash
# Crash injection on the real runner: N random runs, each a kill point (a request of
# the order held by the site simulator and SIGKILL, or one of the runner's own crash
# points, util/crash_point.hpp) under one answer of the site to the bet, then a restart;
# each run is checked for repeated orders, bets the state file does not account for and
# events left neither settled nor locked. Prints one line per run and the tally at the
# end, also when stopped early (Ctrl+C, SIGTERM): the tally then counts the runs done.
#   bash scripts/crash_injection.sh --runs 200 [--jobs J] [--seed S]
# --jobs J runs J shares of the runs at once (default: half the processors), each in its
# own private network and process namespace (it needs root), so the fixed DevTools port
# 9333 of one never meets another's. Without namespaces it runs one share, on the port
# 9333 of the machine: run it then while no other test uses that port.
set -uo pipefail
cd "$(dirname "$0")/.."
RUNS=20
JOBS=$(( $(nproc) / 2 ))
SEED=$(( (RANDOM << 15) | RANDOM ))
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) RUNS="$2"; shift 2 ;;
    --jobs) JOBS="$2"; shift 2 ;;
    --seed) SEED="$2"; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--jobs J] [--seed S]" >&2; exit 2 ;;
  esac
done
[ "$JOBS" -ge 1 ] 2>/dev/null || JOBS=1
[ "$JOBS" -le "$RUNS" ] || JOBS="$RUNS"
source scripts/build_dir.sh
cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null || exit 1
cmake --build "$BUILD_DIR" --target QIV_PC_RUNNER e2e_main_road || exit 1
TEST_BIN="$BUILD_DIR/tests/e2e/main_road/e2e_main_road"
CERTS="$BUILD_DIR/test-certs"

ISOLATE=(unshare --net --pid --fork --mount-proc --kill-child)
ISOLATED=1
if ! "${ISOLATE[@]}" true 2>/dev/null; then
  echo "[crash] no private namespaces here: one share on the machine's port 9333" >&2
  ISOLATE=()
  ISOLATED=
  JOBS=1
fi

LOGS=$(mktemp -d /tmp/qiv_crash_injection.XXXXXX)
START=$(date +%s)
PIDS=()
DONE=0

# The tally of the run lines printed so far (every share's log).
tally() {
  local stopped="$1"
  cat "$LOGS"/share*.log 2>/dev/null | awk -v planned="$RUNS" -v secs="$(( $(date +%s) - START ))" -v stopped="$stopped" '
    /^\[crash [0-9]+\/[0-9]+\] / {
      runs++
      for (i = 1; i <= NF; i++) {
        split($i, kv, "=")
        if (kv[1] == "repeated") rep += kv[2]
        else if (kv[1] == "unaccounted") una += kv[2]
        else if (kv[1] == "unsettled") uns += kv[2]
        else if (kv[1] == "bets") bets += kv[2]
        else if (kv[1] == "status" && kv[2] == "LOCKED_AMBIGUOUS") locked++
        else if (kv[1] == "reached" && kv[2] == "0") missed++
      }
    }
    END {
      printf "tally: runs=%d repeated_orders=%d unaccounted_bets=%d unsettled_events=%d locked_events=%d bets_on_site=%d kill_point_not_reached=%d (planned %d, %dm%02ds%s)\n",
        runs, rep, una, uns, locked, bets, missed, planned, secs / 60, secs % 60, stopped == "1" ? ", stopped early" : ""
      exit (rep + una + uns > 0 || runs < planned) ? 1 : 0
    }'
}

stop() {
  trap - INT TERM
  # unshare ignores SIGINT and SIGTERM while it waits; its end kills its namespace
  # (--kill-child), and with it everything a share started.
  for pid in "${PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  wait 2>/dev/null
  echo
  tally 1
  echo "[crash] logs: $LOGS"
  exit 130
}
trap stop INT TERM

echo "[crash] runs=$RUNS jobs=$JOBS seed=$SEED logs=$LOGS"
for (( k = 0; k < JOBS; k++ )); do
  share=$(( RUNS / JOBS + (k < RUNS % JOBS ? 1 : 0) ))
  "${ISOLATE[@]}" env QIV_CRASH_RUNS="$share" QIV_CRASH_SEED=$(( SEED + k )) QIV_TEST_CERTS="$CERTS" \
    bash -c '[ -z "$1" ] || ip link set lo up; exec "$2" --gtest_also_run_disabled_tests --gtest_filter=MainRoadCrash.DISABLED_RandomKillPoints' \
    _ "$ISOLATED" "$TEST_BIN" >"$LOGS/share$k.log" 2>&1 &
  PIDS+=($!)
done

# Every share's run lines as they come, then the tally.
declare -A SHOWN
while :; do
  running=0
  for pid in "${PIDS[@]}"; do kill -0 "$pid" 2>/dev/null && running=1; done
  for (( k = 0; k < JOBS; k++ )); do
    n=${SHOWN[$k]:-0}
    lines=$(grep -E '^(\[crash [0-9]|status=)' "$LOGS/share$k.log" 2>/dev/null | tail -n +$(( n + 1 )))
    if [ -n "$lines" ]; then
      printf '%s\n' "$lines" | sed "s/^/[share $k] /"
      SHOWN[$k]=$(( n + $(printf '%s\n' "$lines" | wc -l) ))
    fi
  done
  [ "$running" = 1 ] || break
  sleep 2 & wait $!
done
wait
tally 0
rc=$?
echo "[crash] logs: $LOGS"
exit $rc

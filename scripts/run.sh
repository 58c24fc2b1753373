#!/usr/bin/env bash
# Installs what the project needs, builds it, and runs the main job on the simulators:
# the site and vendor simulators, the dedicated Chromium (as the control program starts
# it) under a private X server, a saved demo account, the site account and the rule
# 「滚球；65分钟以上；方向=小球；金额=50」, then QIV_PC_RUNNER, whose lines are shown; the
# game reaches minute 65 and the runner bets once. Ctrl+C stops everything it started.
#   bash scripts/run.sh             the main job (build/dev/qiv_main_road_demo)
#   bash scripts/run.sh --programs  the rule checker on the example rules, then QIV and
#                                   QIV_PC_RUNNER as they are (no simulators)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR="${QIV_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
if [ "${1:-}" != "--programs" ]; then
  cmake --build "$BUILD_DIR" --target QIV_PC_RUNNER qiv_main_road_demo
  echo
  echo "== Main job on the simulators (build/dev/qiv_main_road_demo)"
  exec "$BUILD_DIR/dev/qiv_main_road_demo"
fi
cmake --build "$BUILD_DIR"

echo
echo "== Rule check (qiv_rule_parse) of the built-in example rules"
cat <<'RULES' | "$BUILD_DIR/out/qiv_rule_parse" || true
今天英超比赛;方向=主队;金额=50
今天；滚球；65分钟以上；方向=小球；金额=50
今天；赛前；盘口=-0.5；方向=主队；主队赔率>=1.00；金额=50
今天；滚球；比分=1:2；方向=主队；金额=50
今天未开赛的比赛；滚球；5分钟以上；方向=小球；金额=50
今天；滚球；65分钟以上；落后2球；方向=落后队；落后队赔率>=0.70；金额=50
今天；滚球；85分钟以上；方向=受让方；赔率=0.39<=受让方赔率<0.80；平手盘=排除；每场=最多下注一次；金额=50
RULES

echo
echo "== Programs"
# The control program is a window: it needs an X display. It opens its login dialog
# (or, with "自动登录" chosen and a saved session the service confirms, its main window).
if [ -n "${DISPLAY:-}" ]; then
  "$BUILD_DIR/out/QIV" || echo "QIV ended with status $?"
else
  echo "QIV: no X display (DISPLAY is not set); the window was not started"
fi
# Without a saved cloud session the runner ends with "[QIV API禁止] AUTH_REQUIRED…".
"$BUILD_DIR/out/runner/QIV_PC_RUNNER" || echo "QIV_PC_RUNNER ended with status $?"

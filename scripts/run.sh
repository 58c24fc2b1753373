#!/usr/bin/env bash
# Installs what the project needs, builds it, and runs what this build can run:
# the rule checker on the built-in example rules, then both programs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR="${QIV_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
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
# The runner ends at its first session recovery (not built yet) with status 1.
"$BUILD_DIR/out/runner/QIV_PC_RUNNER" || echo "QIV_PC_RUNNER ended with status $?"

#!/usr/bin/env bash
# Installs what the project needs, builds it, and runs it on the simulators.
#   bash scripts/run.sh [--screens DIR] [--stay] [--clean]
#       the control program QIV against the site and vendor simulators: the demo vendor
#       account (typed into the login dialog) and the demo site account (saved) are
#       printed, the rule 「滚球；65分钟以上；方向=小球；金额=50」 is saved and the one live
#       game reaches minute 65. With an X display the window opens and you type the
#       printed password; without one QIV runs on a private X server where the demo
#       types the password, logs in, presses "▶ 启动 VO DOVI", waits for the one bet,
#       prints the site's ledger line and ends everything (with --stay it stays until
#       Ctrl+C); a picture of each screen and step is saved in the folder printed (DIR
#       when given). Ctrl+C or closing the window ends everything it started. The data
#       folder with QIV's logs is kept (its path printed) unless --clean is given.
#   bash scripts/run.sh --runner
#       the runner's main job alone (build/dev/qiv_main_road_demo): the same simulators,
#       the dedicated Chromium started as the control program starts it, then
#       QIV_PC_RUNNER, whose lines are shown; the runner bets once. Ctrl+C stops it all.
#   bash scripts/run.sh --programs
#       the rule checker on the example rules, then QIV and QIV_PC_RUNNER as they are
#       (no simulators).
#   --no-build (with any of them) skips the installation and the build.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=control build=1 demo_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runner) mode=runner ;;
    --programs) mode=programs ;;
    --no-build) build=0 ;;
    --screens) demo_args+=(--screens "${2:?--screens needs a folder}"); shift ;;
    --stay | --clean) demo_args+=("$1") ;;
    *) echo "usage: bash scripts/run.sh [--runner | --programs] [--no-build] [--screens DIR] [--stay] [--clean]" >&2; exit 2 ;;
  esac
  shift
done
source scripts/build_dir.sh
build_targets() {
  [ "$build" = 1 ] || return 0
  bash scripts/setup.sh
  cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
  cmake --build "$BUILD_DIR" ${1:+--target} "$@"
}

case "$mode" in
  control)
    build_targets QIV QIV_PC_RUNNER qiv_control_demo
    echo
    echo "== QIV on the simulators (build/dev/qiv_control_demo)"
    exec "$BUILD_DIR/dev/qiv_control_demo" "${demo_args[@]}"
    ;;
  runner)
    build_targets QIV_PC_RUNNER qiv_main_road_demo
    echo
    echo "== Main job on the simulators (build/dev/qiv_main_road_demo)"
    exec "$BUILD_DIR/dev/qiv_main_road_demo"
    ;;
esac

build_targets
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

// The runner's main job on the simulators, shown as it happens: the ground of the
// end-to-end test (vendor and site simulators, the dedicated Chromium on port 9333
// under a private X server, a saved demo account, the site account and the rule
// 「滚球；65分钟以上；方向=小球；金额=50」), then QIV_PC_RUNNER, whose lines are
// copied here. The one live game stands at minute 63 and reaches minute 66 after 20 s;
// the site's ledger is printed when a bet lands. Ctrl+C (or SIGTERM) stops the runner
// with SIGINT and then everything else this program started.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "support/child_program.hpp"
#include "support/main_road_ground.hpp"

namespace {

std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop = true; }

}  // namespace

int main() {
  using namespace std::chrono_literals;
  namespace t = qiv::test;
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  ::setenv("QIV_TEST_CERTS", QIV_TEST_CERTS_DIR, 0);
  try {
    std::cout << "== 准备模拟环境（站点与云端模拟器、专用 Chromium、演示账号、规则「" << t::kMainRoadRule << "」）"
              << std::endl;
    t::MainRoadGround ground(63);
    std::cout << "== 数据目录: " << ground.user_data_dir().string() << "\n== 启动 QIV_PC_RUNNER（Ctrl+C 停止）"
              << std::endl;
    t::ChildProgram runner(std::filesystem::path(QIV_BINARY_DIR) / "out" / "runner" / "QIV_PC_RUNNER",
                           ground.runner_env());
    std::size_t shown = 0;
    const auto started = std::chrono::steady_clock::now();
    bool advanced = false, interrupted = false;
    std::size_t bets_shown = 0;
    std::optional<int> status;
    while (!(status = runner.wait(200ms))) {
      const std::string out = runner.out();
      std::cout << out.substr(shown) << std::flush;
      shown = out.size();
      if (!advanced && std::chrono::steady_clock::now() - started > 20s) {
        ground.set_game_minute(66);
        advanced = true;
        std::cout << "== 模拟站: 比赛 " << t::kMainRoadGid << " 到了第66分钟" << std::endl;
      }
      const qiv::Json ledger = ground.ledger();
      if (ledger.size() > bets_shown) {
        for (; bets_shown < ledger.size(); ++bets_shown)
          std::cout << "== 模拟站账本: " << ledger[bets_shown].dump() << std::endl;
      }
      if (g_stop && !interrupted) {
        interrupted = true;
        runner.signal(SIGINT);
      }
    }
    std::cout << runner.out().substr(shown) << runner.err() << "== QIV_PC_RUNNER 结束，状态 " << *status
              << "\n== 模拟站账本共 " << ground.ledger().size() << " 笔；正在关闭模拟器与浏览器" << std::endl;
    return *status == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "qiv_main_road_demo: " << e.what() << std::endl;
    return 1;
  }
}

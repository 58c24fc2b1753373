// The runner's main job on the simulators: the real QIV_PC_RUNNER binary, a saved cloud
// session of the vendor simulator's demo account, the site account, the dedicated
// Chromium the control program starts (its stand-in) and one rule
// 「滚球；65分钟以上；方向=小球；金额=50」 on a game that reaches minute 65.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/child_program.hpp"
#include "support/main_road_ground.hpp"
#include "support/occurrences.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"

namespace qiv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

const fs::path kRunner = fs::path(QIV_BINARY_DIR) / "out" / "runner" / "QIV_PC_RUNNER";

class MainRoad : public ::testing::Test {
 protected:
  void start_runner() { runner_ = std::make_unique<ChildProgram>(kRunner, ground_.runner_env()); }
  // Waits until the runner printed `needle` `times` times (false when it ended first).
  bool wait_for(const std::string& needle, std::size_t times = 1, std::chrono::seconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (count_of(runner_->out(), needle) >= times) return true;
      if (runner_->wait(0ms)) return count_of(runner_->out(), needle) >= times;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  std::vector<std::string> order_requests() {
    std::vector<std::string> kinds;
    for (const Json& r : ground_.site().requests()) {
      const std::string p = r["form"].value("p", "");
      if (p == "FT_order_view" || p == "FT_bet") kinds.push_back(p);
    }
    return kinds;
  }
  // Everything the runner printed and every file of its data folder but the browser's.
  std::string output_and_files() {
    std::string all = runner_->out() + runner_->err();
    for (const auto& entry : fs::recursive_directory_iterator(ground_.user_data_dir()))
      if (entry.is_regular_file() && entry.path().string().find("chrome_mobile_profile") == std::string::npos)
        all += read_all(entry.path());
    return all;
  }

  MainRoadGround ground_{60};
  std::unique_ptr<ChildProgram> runner_;
};

TEST_F(MainRoad, TheRuleBetsOnceAndCtrlCEndsCleanly) {
  start_runner();
  ASSERT_TRUE(wait_for("[运行]")) << runner_->out() << runner_->err();
  EXPECT_THAT(runner_->out(), HasSubstr("[PC恢复] ✅ 会话恢复，继续AUTO。"));
  // Minute 60: the rule does not hold, nothing is quoted.
  std::this_thread::sleep_for(6s);
  EXPECT_TRUE(order_requests().empty()) << runner_->out();

  ground_.set_game_minute(66);
  ASSERT_TRUE(wait_for("[命中]", 1, 40s)) << runner_->out() << runner_->err();
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (ground_.state_event().value("status", "") != "FILLED" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(200ms);
  EXPECT_EQ(ground_.state_event().value("status", ""), "FILLED") << ground_.state_event().dump() << runner_->out();

  const Json ledger = ground_.ledger();
  ASSERT_EQ(ledger.size(), 1u) << ledger.dump();
  EXPECT_EQ(ledger[0].value("gid", ""), kMainRoadGid) << ledger.dump();
  EXPECT_EQ(ledger[0]["gold"].is_string() ? std::stod(ledger[0]["gold"].get<std::string>()) : ledger[0]["gold"].get<double>(),
            50.0)
      << ledger.dump();
  const std::vector<std::string> sent = order_requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), "FT_bet");
  EXPECT_EQ(count_of(text::join(sent, ","), "FT_bet"), 1u);

  // Two more passes on the same game: no quote and no bet any more.
  std::this_thread::sleep_for(11s);
  EXPECT_EQ(order_requests(), sent) << runner_->out();

  runner_->signal(SIGINT);
  ASSERT_EQ(runner_->wait(30s), std::optional<int>(0)) << runner_->out() << runner_->err();
  EXPECT_THAT(runner_->out(), HasSubstr("reason=USER_STOP"));
  EXPECT_THAT(runner_->out(), HasSubstr("exit_code=0"));
  EXPECT_EQ(::kill(runner_->pid(), 0), -1);

  const std::string everything = output_and_files();
  for (const std::string& secret :
       {std::string(kMainRoadVendorPassword), std::string(kMainRoadSitePassword), ground_.token()})
    EXPECT_THAT(everything, Not(HasSubstr(secret)));
}

}  // namespace
}  // namespace qiv::test

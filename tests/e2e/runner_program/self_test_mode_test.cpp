// The built runner in its self-test mode, as the control program's own self-test starts
// it: the betting path switched off, the folders reported, the guards' counters.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_program.hpp"
#include "support/packaged_layout.hpp"
#include "runner_lines.hpp"
#include "util/json_file.hpp"

namespace qiv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each betting entry point must have been called zero times during the self-test.
const std::string kFunding =
    R"([编译烟雾] funding_calls={"FT_bet": 0, "FT_order_view": 0, "execute_market": 0, "submit": 0})";

TEST(RunnerSelfTestMode, PrintsTheNoBetLinesThenTheEndBlock) {
  PackagedLayout layout;
  // The data folder is removed first, so the logs folder checked below must be created by the
  // runner itself.
  fs::remove_all(layout.user_data_dir());
  ChildProgram runner(kRunner, {{"QIV_PC_COMPILED_SMOKE_TEST", " 1 "}, {"QIV_PC_COMPILED_MAINTENANCE_SMOKE", std::nullopt}});
  ASSERT_EQ(runner.wait(60s), 0) << runner.out() << runner.err();
  // The whole output is compared, so no extra line may appear anywhere.
  EXPECT_EQ(stamped_lines(runner.out()),
            (std::vector<std::string>{"[编译烟雾] 真实下注入口已全部禁用", "[编译烟雾] APP_DIR=" + layout.app_dir().string(),
                                      "[编译烟雾] USER_DATA_DIR=" + layout.user_data_dir().string(), kFunding,
                                      "[Runner结束]", "reason=RUNNER_EXITED", "exit_code=0"}));
  EXPECT_TRUE(fs::is_directory(layout.user_data_dir() / "logs"));
}

// With the maintenance-recovery self-test asked for, its verdict stands between the
// folder lines and the guards' counters: every scenario and hidden-probe case passed.
TEST(RunnerSelfTestMode, TheMaintenanceRecoveryVerdictPassesEveryEntry) {
  PackagedLayout layout;
  ChildProgram runner(kRunner, {{"QIV_PC_COMPILED_SMOKE_TEST", "1"}, {"QIV_PC_COMPILED_MAINTENANCE_SMOKE", "1"}});
  ASSERT_EQ(runner.wait(120s), 0) << runner.out() << runner.err();
  const auto lines = stamped_lines(runner.out());
  // The seven lines from the plain self-test, plus the verdict line.
  ASSERT_EQ(lines.size(), 8u) << runner.out();
  EXPECT_EQ(lines[2], "[编译烟雾] USER_DATA_DIR=" + layout.user_data_dir().string());
  const std::string prefix = "MAINTENANCE_RECOVERY_COMPILED_SMOKE=";
  // rfind with position 0 matches only at the start, so this is a prefix test.
  ASSERT_EQ(lines[3].rfind(prefix, 0), 0u) << lines[3];
  const Json verdict = Json::parse(lines[3].substr(prefix.size()));
  // The verdict must have exactly 23 entries, and each one must report passed.
  EXPECT_EQ(verdict.size(), 23u);
  for (const auto& [name, entry] : verdict.items()) EXPECT_EQ(entry["passed"], true) << name;
  // In this entry the cleanup reports that the target did not close, with one leak counted, and it
  // still counts as passed.
  EXPECT_EQ(verdict["hidden_close_failure"]["cleanup_status"], "TARGET_NOT_CLOSED");
  EXPECT_EQ(verdict["hidden_close_failure"]["target_leaks"], 1);
  EXPECT_EQ(verdict["hidden_leak_100"]["iterations"], 100);
  EXPECT_EQ(verdict["hidden_leak_100"]["target_leaks"], 0);
  EXPECT_EQ(last(lines, 4), (std::vector<std::string>{kFunding, "[Runner结束]", "reason=RUNNER_EXITED", "exit_code=0"}));
}

TEST(RunnerSelfTestMode, OnlyAnExactOneAfterStrippingEntersIt) {
  PackagedLayout layout(std::string(QIV_TEST_CERTS_DIR) + "/ca.crt");
  // None of these values strips to exactly "1". Each run must take the normal start, print the
  // banner, skip every self-test line and still exit 0.
  for (const char* value : {"true", "01", "", "yes"}) {
    ChildProgram runner(kRunner, {{"QIV_PC_COMPILED_SMOKE_TEST", value}});
    ASSERT_EQ(runner.wait(60s), 0) << value << runner.out() << runner.err();
    EXPECT_EQ(runner.out().find("[编译烟雾]"), std::string::npos) << value;
    EXPECT_NE(runner.out().find("QIV PC手机模式"), std::string::npos) << value << runner.out();
  }
}

TEST(RunnerSelfTestMode, AFolderNameCannotForgeALine) {
  PackagedLayout layout;
  // The folder name embeds a newline and a CR around a fake end-block line.
  const fs::path odd = layout.user_data_dir().parent_path() / "data\n[Runner结束]\r继续AUTO";
  ChildProgram runner(kRunner, {{"QIV_PC_COMPILED_SMOKE_TEST", "1"}, {"QIV_PC_USER_DATA_DIR", odd.string()}});
  ASSERT_EQ(runner.wait(60s), 0) << runner.out() << runner.err();
  const auto lines = stamped_lines(runner.out());
  // Seven lines, the same as a normal self-test, so the name split nothing.
  ASSERT_EQ(lines.size(), 7u) << runner.out();
  // The newline and CR come out as spaces, and "继续AUTO" appears only as "继续 AUTO".
  EXPECT_EQ(lines[2], "[编译烟雾] USER_DATA_DIR=" + layout.user_data_dir().parent_path().string() +
                          "/data [Runner结束] 继续 AUTO");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[Runner结束]"), 1);
  // Only the printed line is changed: the folder is still created under its real name.
  EXPECT_TRUE(fs::is_directory(odd));
}

}  // namespace
}  // namespace qiv::test

// The built QIV_PC_RUNNER as the control program starts it: alone, and with a saved cloud
// session confirmed by the vendor simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "qiv_api_auth/session.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "support/child_program.hpp"
#include "support/packaged_layout.hpp"
#include "support/qt_app.hpp"
#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"
#include "runner_lines.hpp"

namespace qiv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The padded value " 1 " still selects the self-test mode. The run must end with the three-line
// end block and never print the phone-mode banner that a normal start prints.
TEST(RunnerProgram, SelfTestSwitchEndsWithTheEndBlock) {
  PackagedLayout layout;
  ChildProgram runner(kRunner, {{"QIV_PC_COMPILED_SMOKE_TEST", " 1 "}});
  // wait gives the exit code, and a mismatch prints both streams. Every later check assumes the
  // runner has ended.
  ASSERT_EQ(runner.wait(std::chrono::seconds(60)), 0) << runner.out() << runner.err();
  const auto lines = stamped_lines(runner.out());
  EXPECT_EQ(last(lines, 3), (std::vector<std::string>{"[Runner结束]", "reason=RUNNER_EXITED", "exit_code=0"}));
  EXPECT_EQ(runner.out().find("QIV PC手机模式"), std::string::npos);
}

// Nothing has logged in here, so the normal start finds no saved session. It refuses before
// Chrome, and the refusal still ends with exit code 0.
TEST(RunnerProgram, NoSavedSessionIsRefusedBeforeChromeStarts) {
  PackagedLayout layout(std::string(QIV_TEST_CERTS_DIR) + "/ca.crt");
  ChildProgram runner(kRunner, {{"QIV_PC_COMPILED_SMOKE_TEST", std::nullopt}});
  ASSERT_EQ(runner.wait(std::chrono::seconds(60)), 0) << runner.out() << runner.err();
  const auto lines = stamped_lines(runner.out());
  // The refusal line must come right before the end block, with reason API_AUTH_BLOCK.
  EXPECT_EQ(last(lines, 4), (std::vector<std::string>{"[QIV API禁止] AUTH_REQUIRED：请先登录 QIV。；Chrome与AUTO均未启动。",
                                                      "[Runner结束]", "reason=API_AUTH_BLOCK", "exit_code=0"}));
}

// Each test gets a packaged layout, a running vendor simulator, the verified market file in place
// and a session saved by a real login. The runner started by start() finds all of these.
class RunnerWithSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_qt_application();
    // With default options copy_file throws if the destination exists, so this needs each test's
    // layout to start without that file.
    fs::copy_file(fs::path(QIV_SIM_DIR).parent_path().parent_path() / "qiv_market_verified_v3_5.json",
                  qiv_app_paths::MARKET_VERIFIED_PATH());
    qiv_api_auth::AuthManager manager(std::make_shared<qiv_api_auth::QivApiClient>(vendor_url()));
    // This login against the simulator writes the saved session that the runner later reads.
    manager.login("qiv-tester", "Pa55-qiv-SECRET-测试");
  }
  std::string vendor_url() const { return "https://localhost:" + std::to_string(sim_.https_port()); }
  ChildProgram start() const {
    // The runner talks to this test's simulator, with the self-test switch and the account-key
    // variable both left out.
    return ChildProgram(kRunner, {{"QIV_VENDOR_BASE_URL", vendor_url()}, {"QIV_PC_COMPILED_SMOKE_TEST", std::nullopt},
                                  {"QIV_PC_ACCOUNT_KEY", std::nullopt}});
  }

  // Members are built in declaration order, so the layout exists before the simulator starts and
  // before SetUp runs.
  PackagedLayout layout_{cert_path("ca.crt")};
  SimProcess sim_{"vendor_sim.py"};
};

TEST_F(RunnerWithSession, CorruptStateFileEndsUnexpectedAndIsLeftAsItWas) {
  // The JSON is cut off partway through.
  const std::string bytes = "{\"version\": \"3.4\", broken";
  write_all(qiv_app_paths::STATE_PATH(), bytes);
  ChildProgram runner = start();
  ASSERT_EQ(runner.wait(60s), 1) << runner.out() << runner.err();
  const auto lines = stamped_lines(runner.out());
  EXPECT_EQ(last(lines, 3), (std::vector<std::string>{"[Runner结束]", "reason=UNEXPECTED_EXIT", "exit_code=1"}))
      << runner.out();
  // The account line shows the runner got past its cloud check before it failed on the state file.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[QIV API] ✅ user=qiv-tester"), lines.end()) << runner.out();
  // A corrupt state file must not be rewritten or repaired.
  EXPECT_EQ(read_all(qiv_app_paths::STATE_PATH()), bytes);
  // Only the stamp check inside stamped_lines matters here: every stderr line must carry a stamp
  // too.
  stamped_lines(runner.err());
}

// The whole file is the state: a complete document followed by a NUL byte and more
// text (here a state that remembers a filled order) is damage, never the first document.
TEST_F(RunnerWithSession, StateFileWithTextAfterANulByteStopsTheRunnerAndIsLeftAsItWas) {
  const fs::path state = qiv_app_paths::STATE_PATH();
  const std::string bytes = std::string(R"({"version":"3.3","events":{}})") + std::string(1, '\0') +
                            R"({"version":"3.3","events":{"r1:1":{"status":"FILLED"}}})";
  write_all(state, bytes);
  // Equal bytes alone would not show that the file was left untouched. The write time is compared
  // as well.
  const auto written_at = fs::last_write_time(state);
  ChildProgram runner = start();
  ASSERT_EQ(runner.wait(60s), 1) << runner.out() << runner.err();
  const auto lines = stamped_lines(runner.out());
  EXPECT_EQ(last(lines, 3), (std::vector<std::string>{"[Runner结束]", "reason=UNEXPECTED_EXIT", "exit_code=1"}))
      << runner.out();
  EXPECT_NE(runner.err().find("状态文件损坏，已阻止运行：" + state.string() + "：第 1 行第 30 列（第 30 字节）处有空字符（NUL）"),
            std::string::npos)
      << runner.err();
  EXPECT_EQ(read_all(state), bytes);
  EXPECT_EQ(fs::last_write_time(state), written_at);
  // symlink_status makes even a dangling link named state.tmp count, so no temporary file may be
  // left in any form.
  EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(state).replace_extension(".tmp"))));
}

TEST_F(RunnerWithSession, PeerUserNameCannotStartALineOrSteerTheControlProgram) {
  // The name holds a newline, a CR+LF pair and a copy of the end-block line. It tries to make the
  // runner print extra lines.
  const std::string name = "ev\nil继续AUTO\r\n[Runner结束]";
  sim_.control_post("/state", Json{{"users", {{name, {{"password", "pw-1"}, {"id", "u-1"}, {"account_id", "acct-1"},
                                                       {"status", "active"}}}}}});
  qiv_api_auth::AuthManager(std::make_shared<qiv_api_auth::QivApiClient>(vendor_url())).login(name, "pw-1");
  ChildProgram runner = start();
  // The runner goes on to its session recovery, which waits for the dedicated Chrome;
  // the user stops it once the account line is out.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // This polls for up to 60 s for the account line.
  while (runner.out().find("[QIV API]") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  // Matching the prefix does not mean the whole line is out. The extra wait lets it finish before
  // the interrupt.
  std::this_thread::sleep_for(500ms);
  runner.signal(SIGINT);
  // Only the ending is required here, not a particular exit code.
  ASSERT_TRUE(runner.wait(60s).has_value()) << runner.out();
  const auto lines = stamped_lines(runner.out());
  // Each control character in the name comes out as a space, and the name stays on the one account
  // line.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[QIV API] ✅ user=ev il继续 AUTO  [Runner结束]"), lines.end())
      << runner.out();
  // Only the runner's own end block may stand as a line of its own.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[Runner结束]"), 1) << runner.out();
  EXPECT_EQ(runner.out().find("继续AUTO"), std::string::npos);
}

TEST_F(RunnerWithSession, InterruptWhileTheCloudIsUnreachableEndsWith130AndSigint) {
  // free_port() is used as the cloud address, and the runner is expected to report it unreachable.
  const std::string unreachable = "https://localhost:" + std::to_string(free_port());
  ChildProgram runner(kRunner, {{"QIV_VENDOR_BASE_URL", unreachable}, {"QIV_PC_COMPILED_SMOKE_TEST", std::nullopt},
                                {"QIV_PC_ACCOUNT_KEY", std::nullopt}});
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // This polls up to 30 s for the retry notice, which shows the runner is still alive while
  // paused.
  while (runner.out().find("30秒后重试") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  ASSERT_NE(runner.out().find("[授权复核] ⚠ QIV API暂时不可达；AUTO已暂停，Runner保持运行；30秒后重试。"), std::string::npos)
      << runner.out();
  runner.signal(SIGINT);
  // Under SIGINT the runner must exit with 128 + SIGINT, which is 130 with the usual signal number
  // 2. It matches the exit_code line.
  ASSERT_EQ(runner.wait(20s), 128 + SIGINT) << runner.out() << runner.err();
  EXPECT_EQ(last(stamped_lines(runner.out()), 3),
            (std::vector<std::string>{"[Runner结束]", "reason=USER_STOP", "exit_code=130"}));
}

}  // namespace
}  // namespace qiv::test

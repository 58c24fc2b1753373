// One live runner per user data folder: the built runner ends at once while another
// holds the lock, the window refuses a start then, and the release self-test start
// runs the built runner through the same reader and journal.
#include <filesystem>

#include "platform/instance_lock.hpp"
#include "qiv_app_paths/runner_lock_path.hpp"
#include "support/child_program.hpp"
#include "supervision_fixture.hpp"

namespace qiv_pc_control::test {
namespace {

namespace fs = std::filesystem;
// The runner built into the binary folder, not the scripted one.
const fs::path kRunner = fs::path(QIV_BINARY_DIR) / "out" / "runner" / "QIV_PC_RUNNER";

// While this test holds the lock, the runner must end with code 3. It prints the lock message and
// reason=RUNNER_ALREADY_RUNNING before its banner and before any state file is written.
TEST(RunnerLock, ASecondRunnerEndsBeforeTouchingTheStateFile) {
  qiv::test::PackagedLayout layout;
  auto held = qiv::platform::try_instance_lock(qiv_app_paths::RUNNER_LOCK_PATH());
  ASSERT_EQ(held.attempt, qiv::platform::LockAttempt::TAKEN) << held.error;
  qiv::test::ChildProgram runner(kRunner, {{"QIV_PC_COMPILED_SMOKE_TEST", std::nullopt}});
  ASSERT_EQ(runner.wait(std::chrono::seconds(60)), 3) << runner.out() << runner.err();
  EXPECT_NE(runner.out().find("] [Runner锁] 另一个VO DOVI Runner正在运行"), std::string::npos) << runner.out();
  EXPECT_NE(runner.out().find("] reason=RUNNER_ALREADY_RUNNING\n"), std::string::npos);
  EXPECT_EQ(runner.out().find("QIV PC手机模式 AUTO"), std::string::npos);  // ended before its banner
  EXPECT_FALSE(fs::exists(qiv_app_paths::STATE_PATH()));

  held.lock.reset();  // released: the next runner goes on (to its self-test here)
  qiv::test::ChildProgram second(kRunner, {{"QIV_PC_COMPILED_SMOKE_TEST", "1"}});
  EXPECT_EQ(second.wait(std::chrono::seconds(60)), 0) << second.out();
}

// With the lock held, start_auto leaves auto_proc empty and shows the start-failure prompt last,
// and the browser step is never called.
TEST_F(SupervisionTest, NoStartWhileAnotherRunnerHoldsTheLock) {
  App& app = make_app();
  auto held = qiv::platform::try_instance_lock(qiv_app_paths::RUNNER_LOCK_PATH());
  ASSERT_EQ(held.attempt, qiv::platform::LockAttempt::TAKEN);
  app.parts.start_auto(app);
  EXPECT_FALSE(app.auto_proc);
  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_.back().rfind("VO DOVI启动失败|另一个 VO DOVI Runner 仍在运行", 0), 0u) << calls_.back();
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "open_mobile_browser"), 0);
}

// The packaged runner path becomes a symlink to the built runner. The control smoke variable, set
// with surrounding spaces, starts the self-test when the window is made.
TEST_F(SupervisionTest, ReleaseSelfTestStartRunsTheBuiltRunnerIntoTheJournal) {
  fs::remove(qiv_app_paths::RUNNER_EXE_PATH());
  fs::create_symlink(kRunner, qiv_app_paths::RUNNER_EXE_PATH());
  env_.set("QIV_PC_COMPILED_CONTROL_SMOKE", " 1 ");
  App& app = make_app();
  // The real runner is given up to 60 s to write its exit block.
  ASSERT_TRUE(wait_for([&] { return auto_log().find("[Runner退出]") != std::string::npos; }, 60000)) << pane();
  const std::string journal = auto_log();
  // Each later find starts from the previous match, so the journal must hold the caller line, the
  // smoke line, the end block and the exit block in that order.
  const size_t start = journal.find("] caller=App._start_compiled_release_smoke_runner\n");
  ASSERT_NE(start, std::string::npos) << journal;
  const size_t smoke = journal.find("] [编译烟雾] ", start);
  const size_t block = journal.find("] [Runner结束]\n", smoke);
  const size_t exit = journal.find("] [Runner退出]\n", block);
  ASSERT_NE(smoke, std::string::npos) << journal;
  ASSERT_NE(block, std::string::npos);
  ASSERT_NE(exit, std::string::npos);
  EXPECT_NE(journal.find("] exit_code=0\n", exit), std::string::npos);
  EXPECT_NE(journal.find("] reason=RUNNER_EXITED\n", exit), std::string::npos);
  EXPECT_NE(pane().find("[编译烟雾] 已启动禁下注Runner并接入UI日志。"), std::string::npos);
  EXPECT_TRUE(wait_for([&] { return status() == "VO DOVI：已停止｜退出码 0"; })) << status();
  EXPECT_FALSE(app.stop_btn->isEnabled());
}

}  // namespace
}  // namespace qiv_pc_control::test

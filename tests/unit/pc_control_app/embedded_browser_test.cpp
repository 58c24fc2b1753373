// The dedicated browser's command line, the runner's recovery flag and the cleanup of
// the browser the window owns, against real child processes.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "app_fixture.hpp"
#include "platform/window_tree.hpp"
#include "qiv_pc_chrome_identity/constants.hpp"
#include "qiv_pc_control/embedded_browser/launch_args.hpp"
#include "qiv_pc_control/embedded_browser/owned_browser.hpp"

namespace qiv_pc_control::test {
namespace {
namespace fs = std::filesystem;

TEST(HiddenLaunchPosition, LiesOneDesktopBeyondTheVirtualScreen) {
  struct Case {
    VirtualScreen screen;
    std::pair<int, int> expected;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1080}, {-2480, -1980}},
      {{-1920, 0, 3840, 1080}, {-6320, -1980}},
      {{0, 0, 1280, 800}, {-1840, -1700}},
      {{0, 0, 0, 0}, {-561, -901}},  // a screen of no size counts as 1x1
  };
  for (const Case& c : cases) EXPECT_EQ(hidden_chrome_launch_position(c.screen), c.expected);
}

TEST(MobileChromeAppArgs, FixedItemsThenPlatformAndDeploymentSwitchesBeforeTheApp) {
  qiv::test::PackagedLayout layout{qiv::test::cert_path("ca.crt")};
  const std::string profile = qiv_pc_chrome_identity::PROFILE_DIR().string();
  std::vector<std::string> expected = {
      "/usr/lib/chromium/chromium",
      "--remote-debugging-port=9333",
      "--remote-debugging-address=127.0.0.1",
      "--user-data-dir=" + profile,
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-features=TranslateUI",
      "--disable-background-mode",
      "--disable-background-timer-throttling",
      "--disable-backgrounding-occluded-windows",
      "--disable-renderer-backgrounding",
      "--window-size=560,900",
      "--window-position=-1840,-1700",
      std::string("--user-agent=") + MOBILE_CHROME_UA,
  };
  if (!qiv::platform::BROWSER_WINDOW_CLASS_SWITCH.empty())
    expected.emplace_back(qiv::platform::BROWSER_WINDOW_CLASS_SWITCH);
  std::vector<std::string> plain = expected;
  plain.push_back("--app=https://qiv-site.test/");
  EXPECT_EQ(mobile_chrome_app_args("/usr/lib/chromium/chromium", "https://qiv-site.test/", {-1840, -1700}), plain);

  std::vector<std::string> sim = expected;
  sim.insert(sim.end(), {"--host-resolver-rules=MAP qiv-site.test 127.0.0.1:8443", "--no-sandbox", "--test-type",
                         "--app=https://qiv-site.test/"});
  EXPECT_EQ(mobile_chrome_app_args("/usr/lib/chromium/chromium", "https://qiv-site.test/", {-1840, -1700},
                                   {.host_resolver_rules = "MAP qiv-site.test 127.0.0.1:8443", .as_root = true}),
            sim);
}

class FakeRunner : public RunnerProcess {
 public:
  std::optional<int> exit;
  long long pid() const override { return 4242; }
  std::optional<int> poll() override { return exit; }
};

using EmbeddedBrowserAppTest = AppTest;

TEST_F(EmbeddedBrowserAppTest, RecoveryFlagIsWrittenOnlyWhileARunnerRuns) {
  App& app = make_app();
  const fs::path flag = BROWSER_RECOVERY_REQUEST_PATH();
  fs::remove_all(flag.parent_path());

  EXPECT_FALSE(request_runner_browser_recovery_check(app));  // no runner
  auto runner = std::make_shared<FakeRunner>();
  runner->exit = 0;
  app.auto_proc = runner;
  EXPECT_FALSE(request_runner_browser_recovery_check(app));  // the runner has ended
  EXPECT_FALSE(fs::exists(flag.parent_path()));

  runner->exit.reset();
  EXPECT_TRUE(request_runner_browser_recovery_check(app));  // creates the missing folder
  EXPECT_TRUE(request_runner_browser_recovery_check(app));  // replaces the flag
  EXPECT_EQ(qiv::test::read_all(flag), "refresh\r\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(flag.parent_path())) ++entries;
  EXPECT_EQ(entries, 1) << "a temporary file was left";
}

bool alive(long long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

TEST_F(EmbeddedBrowserAppTest, CleanupWithNothingHeldForgetsTheBrowser) {
  App& app = make_app();
  app.chrome_pid = 777;
  app.chrome_hwnd = 12;
  cleanup_owned_chrome(app, "CONTROL_SHUTDOWN");
  EXPECT_NE(control_log().find("PID=777\r\nreason=CONTROL_SHUTDOWN\r\naction=NO_OWNED_PROCESS"), std::string::npos)
      << control_log();
  EXPECT_FALSE(app.chrome_pid);
  EXPECT_FALSE(app.chrome_hwnd);
  cleanup_owned_chrome(app, "CONTROL_SHUTDOWN");
  EXPECT_NE(control_log().find("PID=0\r\nreason=CONTROL_SHUTDOWN\r\naction=NO_OWNED_PROCESS"), std::string::npos);
}

TEST_F(EmbeddedBrowserAppTest, CleanupEndsTheStartedProcessOrReportsItsExit) {
  App& app = make_app();
  app.chrome_proc = start_browser_process({"/bin/sleep", "60"}, fs::temp_directory_path());
  const long long pid = app.chrome_proc->pid();
  app.chrome_pid = pid;
  cleanup_owned_chrome(app, "CONTROL_SHUTDOWN");
  EXPECT_NE(control_log().find("PID=" + std::to_string(pid) + "\r\nreason=CONTROL_SHUTDOWN\r\naction=TERMINATE_OWNED_PROCESS"),
            std::string::npos);
  EXPECT_EQ(control_log().find("TERMINATE_FAILED"), std::string::npos);
  EXPECT_FALSE(alive(pid));
  EXPECT_FALSE(app.chrome_proc);
  EXPECT_FALSE(app.chrome_pid);

  app.chrome_proc = start_browser_process({"/bin/sh", "-c", "exit 3"}, fs::temp_directory_path());
  ASSERT_TRUE(app.chrome_proc->wait_for_exit(5000));
  cleanup_owned_chrome(app, "API_LOGOUT");
  EXPECT_NE(control_log().find("reason=API_LOGOUT\r\naction=ALREADY_EXITED\r\nexit_code=3"), std::string::npos)
      << control_log();
}

TEST_F(EmbeddedBrowserAppTest, AnAdoptedBrowserThatCannotBeProvenAgainKeepsRunning) {
  App& app = make_app();
  auto other = start_browser_process({"/bin/sleep", "60"}, fs::temp_directory_path());
  app._chrome_adopted_pid = other->pid();
  app._chrome_adopted_creation_time = 1;  // another start time
  app._chrome_launch_executable = "/bin/sleep";
  cleanup_owned_chrome(app, "CONTROL_SHUTDOWN");
  EXPECT_NE(control_log().find("PID=" + std::to_string(other->pid()) +
                               "\r\nreason=CONTROL_SHUTDOWN\r\naction=ADOPTED_IDENTITY_UNVERIFIED_NO_TERMINATE\r\nerror="),
            std::string::npos)
      << control_log();
  EXPECT_TRUE(alive(other->pid()));
  EXPECT_FALSE(app._chrome_adopted_pid);
  EXPECT_FALSE(app._chrome_adopted_creation_time);
  other->terminate();
  EXPECT_TRUE(other->wait_for_exit(5000));
}

}  // namespace
}  // namespace qiv_pc_control::test

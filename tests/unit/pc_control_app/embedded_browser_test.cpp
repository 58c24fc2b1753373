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
#include "qiv_pc_control/embedded_browser/profile_preferences.hpp"
#include "support/temp_dir.hpp"
#include "util/json_bounded.hpp"

namespace qiv_pc_control::test {
namespace {
namespace fs = std::filesystem;

// The expectations are left minus screen width minus 560 and top minus height minus 900, which
// puts a 560x900 window wholly to the left of and above the virtual screen. For example, the
// 1920x1080 screen at 0,0 gives 0-1920-560 = -2480 and 0-1080-900 = -1980, and the screen starting
// at -1920 gives -1920-3840-560 = -6320.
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

// Each case gets a fresh temporary folder, so no case sees another's Preferences file. A
// successful call leaves both credentials_enable_service and profile.password_manager_enabled
// false. A profile member that is not an object is replaced by one holding only the switch. A root
// that is not an object, or text that does not parse, makes the call return false.
TEST(BrowserPasswordSaving, IsSwitchedOffInTheProfileAndTheRestOfItsPreferencesKept) {
  struct Case {
    const char* what;
    std::optional<std::string> before;  // none: no file yet
    bool ok;
    std::optional<std::string> after;  // none: as a set-off object below
  };
  const Case cases[] = {
      {"no file yet", std::nullopt, true, std::nullopt},
      {"other choices kept",
       R"({"browser":{"window_placement":{"top":1}},"profile":{"name":"x","password_manager_enabled":true}})", true,
       R"({"browser":{"window_placement":{"top":1}},"profile":{"name":"x","password_manager_enabled":false},"credentials_enable_service":false})"},
      {"already off: left as it is", R"({"credentials_enable_service":false,"profile":{"password_manager_enabled":false}})",
       true, R"({"credentials_enable_service":false,"profile":{"password_manager_enabled":false}})"},
      {"a profile member of another type", R"({"profile":7})", true,
       R"({"profile":{"password_manager_enabled":false},"credentials_enable_service":false})"},
      {"not an object: left alone", "[1,2]", false, "[1,2]"},
      {"damaged: left alone", "{\"profile\":", false, "{\"profile\":"},
  };
  for (const Case& c : cases) {
    qiv::test::TempDir dir;
    const fs::path file = dir.path() / "Default" / "Preferences";
    // Without a before text no file is written, so the "no file yet" case checks that the call
    // creates Default/Preferences itself.
    if (c.before) qiv::test::write_all(file, *c.before);
    EXPECT_EQ(disable_browser_password_saving(dir.path()), c.ok) << c.what;
    const std::string now = qiv::test::read_all(file);
    // A failed call is checked byte for byte, because damaged text cannot be parsed and must be
    // left exactly as it was.
    if (!c.ok) {
      EXPECT_EQ(now, *c.after) << c.what;
      continue;
    }
    const auto read = qiv::json::parse_bounded(now);
    ASSERT_TRUE(read) << c.what;
    // Defaulting to true means a missing key fails the check as surely as a true one.
    EXPECT_EQ(read->value("credentials_enable_service", true), false) << c.what;
    EXPECT_EQ((*read)["profile"].value("password_manager_enabled", true), false) << c.what;
    // Expected documents are compared after parsing, so the test does not depend on the order or
    // spacing in which the file is rewritten.
    if (c.after) {
      EXPECT_EQ(*read, *qiv::json::parse_bounded(*c.after)) << c.what;
    }
  }
}

// The position {-1840, -1700} is the hidden position the first test gives for a 1280x800 screen.
// The platform's window-class switch joins the fixed items only when it is non-empty. The --app
// item comes last in both calls.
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

  // With host resolver rules and as_root set, the resolver rule, --no-sandbox and --test-type come
  // after the fixed items and before --app.
  std::vector<std::string> sim = expected;
  sim.insert(sim.end(), {"--host-resolver-rules=MAP qiv-site.test 127.0.0.1:8443", "--no-sandbox", "--test-type",
                         "--app=https://qiv-site.test/"});
  EXPECT_EQ(mobile_chrome_app_args("/usr/lib/chromium/chromium", "https://qiv-site.test/", {-1840, -1700},
                                   {.host_resolver_rules = "MAP qiv-site.test 127.0.0.1:8443", .as_root = true}),
            sim);
}

// Stands in for the runner process with a fixed pid. poll() hands back `exit`, so an empty `exit`
// makes the runner look like it is still running.
class FakeRunner : public RunnerProcess {
 public:
  std::optional<int> exit;
  long long pid() const override { return 4242; }
  std::optional<int> poll() override { return exit; }
};

using EmbeddedBrowserAppTest = AppTest;

// Checks the flag twice while the runner has ended, then twice while it runs.
TEST_F(EmbeddedBrowserAppTest, RecoveryFlagIsWrittenOnlyWhileARunnerRuns) {
  App& app = make_app();
  const fs::path flag = BROWSER_RECOVERY_REQUEST_PATH();
  // Removing the flag's folder makes the first successful call show that it creates the folder.
  fs::remove_all(flag.parent_path());

  EXPECT_FALSE(request_runner_browser_recovery_check(app));  // no runner
  auto runner = std::make_shared<FakeRunner>();
  runner->exit = 0;
  app.auto_proc = runner;
  EXPECT_FALSE(request_runner_browser_recovery_check(app));  // the runner has ended
  // A refused request must not even create the folder.
  EXPECT_FALSE(fs::exists(flag.parent_path()));

  runner->exit.reset();
  EXPECT_TRUE(request_runner_browser_recovery_check(app));  // creates the missing folder
  EXPECT_TRUE(request_runner_browser_recovery_check(app));  // replaces the flag
  // The second write replaces the first, so the content is one "refresh\r\n" rather than two.
  EXPECT_EQ(qiv::test::read_all(flag), "refresh\r\n");
  // Only the flag may remain in the folder, which shows that any file the write goes through is
  // renamed or removed.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(flag.parent_path())) ++entries;
  EXPECT_EQ(entries, 1) << "a temporary file was left";
}

// Signal 0 sends nothing and only reports whether the pid can still be signalled. A zombie that
// has not been reaped still counts as alive.
bool alive(long long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

// With a pid and window recorded but no process object held, cleanup logs NO_OWNED_PROCESS and
// forgets both.
TEST_F(EmbeddedBrowserAppTest, CleanupWithNothingHeldForgetsTheBrowser) {
  App& app = make_app();
  app.chrome_pid = 777;
  app.chrome_hwnd = 12;
  cleanup_owned_chrome(app, "CONTROL_SHUTDOWN");
  EXPECT_NE(control_log().find("PID=777\r\nreason=CONTROL_SHUTDOWN\r\naction=NO_OWNED_PROCESS"), std::string::npos)
      << control_log();
  EXPECT_FALSE(app.chrome_pid);
  EXPECT_FALSE(app.chrome_hwnd);
  // Repeating cleanup is harmless. The pid is already cleared, so the second record shows PID=0.
  cleanup_owned_chrome(app, "CONTROL_SHUTDOWN");
  EXPECT_NE(control_log().find("PID=0\r\nreason=CONTROL_SHUTDOWN\r\naction=NO_OWNED_PROCESS"), std::string::npos);
}

// A process the app started is ended and logged as TERMINATE_OWNED_PROCESS without
// TERMINATE_FAILED. After that it no longer answers signal 0, and the process and pid are both
// cleared.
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

  // A started process that has already exited is not terminated. Its exit code is reported
  // instead, here 3 from "exit 3".
  app.chrome_proc = start_browser_process({"/bin/sh", "-c", "exit 3"}, fs::temp_directory_path());
  // Waiting first makes sure the exit has happened before cleanup looks at the process.
  ASSERT_TRUE(app.chrome_proc->wait_for_exit(5000));
  cleanup_owned_chrome(app, "API_LOGOUT");
  EXPECT_NE(control_log().find("reason=API_LOGOUT\r\naction=ALREADY_EXITED\r\nexit_code=3"), std::string::npos)
      << control_log();
}

// An adopted pid whose start time does not match is left running and logged as unverified with an
// error. The adopted pid and start time are still forgotten.
TEST_F(EmbeddedBrowserAppTest, AnAdoptedBrowserThatCannotBeProvenAgainKeepsRunning) {
  App& app = make_app();
  auto other = start_browser_process({"/bin/sleep", "60"}, fs::temp_directory_path());
  app._chrome_adopted_pid = other->pid();
  // 1 cannot be the real start time of the process just launched, so the identity check must fail.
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
  // The test ends the process it launched, since cleanup deliberately left it running.
  other->terminate();
  EXPECT_TRUE(other->wait_for_exit(5000));
}

}  // namespace
}  // namespace qiv_pc_control::test

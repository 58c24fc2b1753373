// Browser verification, ownership proof and verified termination against real
// processes on port 9333: real Chromium on the dedicated profile, and the DevTools
// stand-in started with browser argument lists.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/process_identity.hpp"
#include "qiv_pc_chrome_identity/browser_verification.hpp"
#include "qiv_pc_chrome_identity/devtools_http.hpp"
#include "standin.hpp"
#include "support/chromium_harness.hpp"
#include "support/error_message.hpp"
#include "support/user_data_test.hpp"

namespace ci = qiv_pc_chrome_identity;
namespace fs = std::filesystem;

namespace qiv::test {
namespace {

// Returns the message of the ChromeIdentityError thrown by f.
std::string identity_error(const std::function<void()>& f) { return error_message<ci::ChromeIdentityError>(f); }

using RealChromiumIdentity = UserDataTest;

TEST_F(RealChromiumIdentity, TheBrowserOnTheDedicatedProfileIsProvenAndEndedOnlyByItsProof) {
  // The profile path contains a space, so the command line must be read without splitting it.
  ASSERT_NE(ci::PROFILE_DIR().string().find(' '), std::string::npos);
  ChromiumOptions options;
  options.debug_port = 9333;
  options.profile_dir = ci::PROFILE_DIR();
  ChromiumProcess chrome(options);
  const std::string exe(platform::BROWSER_EXECUTABLE);

  auto process = ci::listener_process(9333);
  ASSERT_TRUE(process.has_value());
  // Renderer and other helpers carry --type= (checked below), so the listener resolves to the
  // browser process.
  EXPECT_EQ((*process)["pid"], chrome.pid());  // the browser, not one of its helpers
  EXPECT_EQ((*process)["name"], "chromium");
  EXPECT_EQ((*process)["executable"], exe);
  EXPECT_EQ((*process)["command_line"].get<std::string>().find("--type="), std::string::npos);
  // Verification passes with the launched executable and refuses any other path.
  EXPECT_TRUE(ci::verify_v3_process(*process, exe));
  EXPECT_EQ(identity_error([&] { ci::verify_v3_process(*process, "/usr/bin/chromium"); }),
            "PID " + std::to_string(chrome.pid()) + " 的 Chrome 路径与本轮启动路径不一致。");

  // The ownership proof is the process creation time.
  const uint64_t proof = ci::capture_browser_ownership(chrome.pid(), exe);
  EXPECT_EQ(proof, (*process)["creation_time"].get<uint64_t>());
  // Both a wrong proof and a zero proof are refused, and the browser is left running.
  for (uint64_t wrong : {proof + 1, uint64_t(0)}) {
    EXPECT_EQ(identity_error([&] { ci::terminate_verified_browser(chrome.pid(), exe, wrong); }),
              "Chrome PID已复用或本轮创建时间证明缺失，拒绝清理。");
  }
  ASSERT_TRUE(chrome.alive());

  EXPECT_EQ(ci::fetch_cdp_json("/json/version")["Browser"].get<std::string>().rfind("Chrome/", 0), 0u);
  EXPECT_TRUE(ci::fetch_cdp_json("/json/list").is_array());

  ci::terminate_verified_browser(chrome.pid(), exe, proof);
  int status = 0;
  bool ended = false;
  // The loop polls up to 200 × 50 ms, about 10 seconds, for the browser to end.
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = ::waitpid(chrome.pid(), &status, WNOHANG) == chrome.pid();
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

class StandInIdentity : public UserDataTest {
 protected:
  std::string profile() const { return ci::PROFILE_DIR().string(); }
  // The stand-in's identity, verified as the listener of 9333.
  std::string refusal(const std::vector<std::string>& args, bool named_chromium = true) {
    // The simulator lives only for this call, and pid_ keeps its PID for the expected messages.
    DevToolsStandIn standin(args, named_chromium);
    auto process = ci::listener_process(9333);
    if (!process) return "<nothing listens>";
    EXPECT_EQ((*process)["pid"], standin.pid());
    pid_ = standin.pid();
    return identity_error([&] { ci::verify_v3_process(*process); });
  }
  int pid_ = 0;
};

TEST_F(StandInIdentity, ArgumentListsAreReadAsTheBrowserReadsThem) {
  const std::string port = " 的 Chrome 命令行不属于 V3：缺少专用端口 9333。";
  const std::string other_profile = " 的 Chrome 使用了其他用户资料目录，拒绝连接。";
  std::string upper = profile();
  // 21 is the length of "chrome_mobile_profile", so only that segment's case changes.
  upper.replace(upper.rfind("chrome_mobile_profile"), 21, "Chrome_Mobile_Profile");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string suffix;  // after "PID <pid>"; empty: passes
  };
  const Case cases[] = {
      {"dedicated", {"--remote-debugging-port=9333", "--user-data-dir=" + profile()}, ""},
      {"other profile", {"--remote-debugging-port=9333", "--user-data-dir=/tmp/other profile"}, other_profile},
      {"profile in other case", {"--remote-debugging-port=9333", "--user-data-dir=" + upper}, other_profile},
      {"port 9222", {"--remote-debugging-port=9222", "--user-data-dir=" + profile()}, port},
      {"a later -user-data-dir",
       {"--remote-debugging-port=9333", "--user-data-dir=" + profile(), "-user-data-dir=/tmp/b"}, other_profile},
      {"options after a bare --", {"--", "--remote-debugging-port=9333", "--user-data-dir=" + profile()}, port},
  };
  // The cases show two parsing rules: a later single-dash -user-data-dir overrides the earlier
  // one, and arguments after a bare "--" are not options, so the port reads as missing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = refusal(c.args);
    EXPECT_EQ(got, c.suffix.empty() ? "<no error thrown>" : "PID " + std::to_string(pid_) + c.suffix);
  }
}

TEST_F(StandInIdentity, AnotherImageNameIsNotTheBrowser) {
  const std::string name = python_binary().filename().string();
  // Without the "chromium" copy, the process image has the interpreter's file name, and the
  // refusal names the PID and that name.
  const std::string got = refusal({"--remote-debugging-port=9333", "--user-data-dir=" + profile()}, false);
  EXPECT_EQ(got, "CDP 9333 被非 Google Chrome 进程占用：PID " + std::to_string(pid_) + "，" + name + "。");
}

}  // namespace
}  // namespace qiv::test

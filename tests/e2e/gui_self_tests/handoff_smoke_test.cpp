// The browser hand-off self-test of the packaged control program QIV, run as a user
// would start it (switches in the environment, no display), while a listener on
// 127.0.0.1:9333 stands where a browser would be.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "support/child_program.hpp"
#include "support/listen_socket.hpp"
#include "support/packaged_layout.hpp"

namespace qiv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Env = std::map<std::string, std::optional<std::string>>;

const fs::path kProgram = fs::path(QIV_BINARY_DIR) / "out" / "QIV";

const std::string kPassLine =
    "CHROME_HANDOFF_COMPILED_SMOKE={\"dependencies_restored\": true, \"funding_calls\": 0, \"ok\": true, "
    "\"real_app_methods\": true, \"real_identity_validation\": true, \"scenario_count\": 13, \"scenarios\": {"
    "\"adopted_embed_periodic_hide\": \"PASS\", \"cdp_product_rejected\": \"PASS\", \"exited_zero_handoff\": \"PASS\", "
    "\"foreign_listener_rejected\": \"PASS\", \"listener_owner_unknown_rejected\": \"PASS\", "
    "\"live_launcher_handoff\": \"PASS\", \"no_listener_timeout\": \"PASS\", \"pid_reuse_cleanup_protected\": \"PASS\", "
    "\"same_pid\": \"PASS\", \"tcp6_mapped_loopback_pass\": \"PASS\", \"verified_same_handle_cleanup\": \"PASS\", "
    "\"wrong_executable_rejected\": \"PASS\", \"wrong_profile_rejected\": \"PASS\"}, \"unsafe_calls\": 0}\n";
const std::string kGuardLine = "CHROME_HANDOFF_COMPILED_SMOKE={\"ok\":false,\"error\":\"SMOKE_GUARD_REQUIRED\"}\n";

// A listener of its own on the dedicated DevTools port: a connection to it stays
// queued until accepted, so connection_pending() sees any that was ever made.
struct PortListener {
  const int fd = listen_on("127.0.0.1", 9333, {.share_port = false});
  ~PortListener() {
    if (fd >= 0) ::close(fd);
  }
};

// Processes that are children of this test now: with the test a child subreaper, a
// process that QIV started and left behind ends up here.
std::vector<std::string> children_of_this_process() {
  std::vector<std::string> out;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (std::string pid; in >> pid;) out.push_back(pid);
  }
  return out;
}

struct QivRun {
  std::optional<int> status;
  std::string out;
};

QivRun run_qiv(const Env& switches) {
  Env env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}};
  for (const auto& [name, value] : switches) env[name] = value;
  ChildProgram qiv(kProgram, env);
  QivRun run;
  run.status = qiv.wait(60s);
  run.out = qiv.out();
  return run;
}

TEST(HandoffSelfTest, PassingRunTouchesNothingReal) {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  PackagedLayout layout;
  PortListener listener;
  ASSERT_GE(listener.fd, 0) << "127.0.0.1:9333 is taken";

  const QivRun run = run_qiv({{"QIV_PC_COMPILED_CHROME_HANDOFF_SMOKE", " 1 "}, {"QIV_PC_COMPILED_SMOKE_TEST", "1"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kPassLine);
  EXPECT_FALSE(connection_pending(listener.fd)) << "something connected to 127.0.0.1:9333";
  EXPECT_TRUE(children_of_this_process().empty()) << "QIV left a process behind";
  EXPECT_TRUE(!fs::exists(layout.user_data_dir()) || fs::is_empty(layout.user_data_dir()));
}

TEST(HandoffSelfTest, SwitchesSelectTheModeExactly) {
  PackagedLayout layout;  // no CA bundle: an HTTPS self-test fails at once without a request
  struct Case {
    const char* what;
    Env switches;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"no smoke guard", {{"QIV_PC_COMPILED_CHROME_HANDOFF_SMOKE", "1"}, {"QIV_PC_COMPILED_SMOKE_TEST", std::nullopt}}, 2,
       kGuardLine},
      {"guard not exactly 1", {{"QIV_PC_COMPILED_CHROME_HANDOFF_SMOKE", "1"}, {"QIV_PC_COMPILED_SMOKE_TEST", "true"}}, 2,
       kGuardLine},
      {"both self-tests on",
       {{"QIV_PC_COMPILED_CHROME_HANDOFF_SMOKE", "1"},
        {"QIV_PC_COMPILED_SMOKE_TEST", "1"},
        {"QIV_PC_COMPILED_HTTPS_SMOKE", "1"}},
       0, kPassLine},
      {"\"true\" is not the switch",
       {{"QIV_PC_COMPILED_CHROME_HANDOFF_SMOKE", "true"},
        {"QIV_PC_COMPILED_SMOKE_TEST", "1"},
        {"QIV_PC_COMPILED_HTTPS_SMOKE", "1"}},
       1, "https=FAIL type=QivApiError\n"},
  };
  for (const Case& c : cases) {
    const QivRun run = run_qiv(c.switches);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.out, c.out) << c.what;
  }
}

}  // namespace
}  // namespace qiv::test

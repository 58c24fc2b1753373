// What the window refuses: a port held by another program (nothing starts; the runner
// still gets its recovery flag) and a first binding that names no single site page.
#include "e2e/chrome_identity/standin.hpp"
#include "fixture.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_chrome_identity/process_identity.hpp"
#include "qiv_pc_control/embedded_browser/open_browser.hpp"
#include "qiv_pc_control/embedded_browser/window_embedding.hpp"
#include "support/error_message.hpp"

namespace qiv_pc_control::test {
namespace {
namespace ci = qiv_pc_chrome_identity;

TEST_F(EmbeddedBrowserE2E, AListenerThatIsNoChromiumStartsNothingAndIsReported) {
  qiv::test::DevToolsStandIn standin({"--remote-debugging-port=9333"}, /*named_chromium=*/false);
  const std::string name = ci::process_info(standin.pid())["name"];
  App& app = make_app();
  const fs::path flag = BROWSER_RECOVERY_REQUEST_PATH();

  // A StubRunner in auto_proc stands for a running runner. The recovery flag is written only when
  // one is set, as the second half of the test shows.
  app.auto_proc = std::make_shared<StubRunner>();
  // false rather than an empty optional: the open finished, and it failed.
  EXPECT_EQ(open_and_wait(app), std::optional<bool>(false));
  const std::string detail = "ChromeIdentityError: CDP 9333 被非 Google Chrome 进程占用：PID " +
                             std::to_string(standin.pid()) + "，" + name + "。";
  EXPECT_EQ(app.browser_status.toStdString(), "Chrome启动失败：" + detail);
  // Exactly one error notice reaches the user, with the same title and detail as the status line.
  EXPECT_EQ(calls_, (std::vector<std::string>{"error Chrome启动失败 " + detail}));
  EXPECT_NE(control_log().find("[Chrome启动失败]\r\nexception_type=ChromeIdentityError\r\nmessage=CDP 9333"),
            std::string::npos);
  // No CreateProcess_PID entry means no browser process was launched at all.
  EXPECT_EQ(control_log().find("CreateProcess_PID"), std::string::npos);
  EXPECT_TRUE(dedicated_browsers().empty());
  EXPECT_FALSE(app.chrome_proc);
  // The running runner was asked to look at its browser again.
  EXPECT_EQ(qiv::test::read_all(flag), "refresh\r\n");
  // Every entry in the flag's folder whose name starts with browser_recovery_request is counted. A
  // count of one means the flag itself exists and no temporary copy stayed behind.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(flag.parent_path()))
    entries += e.path().filename().string().rfind("browser_recovery_request", 0) == 0;
  EXPECT_EQ(entries, 1u) << "a temporary flag file was left";

  // Without a runner nothing is written.
  fs::remove(flag);
  app.auto_proc.reset();
  EXPECT_EQ(open_and_wait(app), std::optional<bool>(false));
  EXPECT_FALSE(fs::exists(flag));
}

TEST_F(EmbeddedBrowserE2E, TheFirstBindingNeedsExactlyOneLiveSitePage) {
  qiv::test::DevToolsStandIn standin(
      {"--remote-debugging-port=9333", "--user-data-dir=" + ci::PROFILE_DIR().string()});
  const std::string host = qiv::settings::site_host();
  auto page = [&](const std::string& id, const std::string& url) {
    return qiv::Json{{"id", id}, {"type", "page"}, {"url", url},
                     {"webSocketDebuggerUrl", "ws://127.0.0.1:9333/devtools/page/" + id}};
  };
  App& app = make_app();
  // The marker has a pid and a browser but no app_mode_verified. The last check shows that a
  // failed binding does not add it.
  ci::write_identity_marker(qiv::Json{{"pid", standin.pid()}, {"browser", "Chrome/156"}});
  const qiv::Json identity{{"pid", standin.pid()}};
  struct Case {
    const char* name;
    qiv::Json targets;
  } cases[] = {
      {"two site pages", qiv::Json::array({page("A", "https://" + host + "/"), page("B", "https://" + host + "/m")})},
      {"no site page", qiv::Json::array({page("C", "https://elsewhere.test/")})},
  };
  for (const Case& c : cases) {
    // Each case replaces the served targets. Two pages on the site host are ambiguous and a page
    // on another host is none, so both must raise the same runtime_error.
    standin.sim().control_post("/state", qiv::Json{{"version", {{"Browser", "Chrome/156"}}}, {"targets", c.targets}});
    EXPECT_EQ(qiv::test::error_message<std::runtime_error>([&] { commit_initial_app_binding(identity, 5, browser_host_hwnd(app)); }),
              "首次App窗口的QIV target无法唯一确定。")
        << c.name;
  }
  EXPECT_FALSE(ci::read_identity_marker().value_or(qiv::Json()).contains("app_mode_verified"));
}

}  // namespace
}  // namespace qiv_pc_control::test

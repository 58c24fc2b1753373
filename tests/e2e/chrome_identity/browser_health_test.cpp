// Dedicated-browser validation, page targets and the app-window binding against real
// processes on port 9333: real Chromium in app mode, headed under Xvfb on the site
// simulator (the test embeds the app window in an X window of its own, as the control
// program does), and the DevTools stand-in for endpoint refusals.
#include <gtest/gtest.h>

#include <thread>

#include "platform/window_tree.hpp"
#include "qiv_pc_chrome_identity/app_window.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_chrome_identity/page_target_health.hpp"
#include "standin.hpp"
#include "support/chromium_harness.hpp"
#include "support/error_message.hpp"
#include "support/eventually.hpp"
#include "support/user_data_test.hpp"
#include "util/settings.hpp"
#include "support/x_host.hpp"

namespace ci = qiv_pc_chrome_identity;
using namespace std::chrono_literals;

namespace qiv::test {
namespace {

std::string refusal(const ci::BrowserDemand& demand = {}) {
  return error_message<ci::ChromeIdentityError>([&] { ci::validate_dedicated_browser(demand); });
}

class BrowserHealth : public UserDataTest {};

// The steps run in order on one browser: each later check depends on the marker written or the
// window moved by the step before it.
TEST_F(BrowserHealth, AppModeChromiumIsValidatedAndItsEmbeddedWindowBound) {
  XvfbDisplay x;
  // DISPLAY is set through the fixture's environment, so the window functions under test reach the
  // Xvfb server and not the host's display.
  env_.set("DISPLAY", x.display());
  // No browser has started yet, so the first refusal is the one for nothing listening on 9333.
  EXPECT_EQ(refusal(), "V3 专用 CDP 9333 当前没有监听进程。");

  const std::string host = settings::site_host();
  ChromiumOptions options;
  options.headless = false;
  options.display = x.display();
  options.debug_port = 9333;
  options.profile_dir = ci::PROFILE_DIR();
  // start_url carries the --app switch itself, so Chromium opens the site in an app window rather
  // than in a tab.
  options.start_url = "--app=https://" + host + "/";
  options.extra_args = {std::string(platform::BROWSER_WINDOW_CLASS_SWITCH)};
  SiteBrowser site(options);
  const long long pid = site.chrome().pid();
  site.page_target();

  // An expected_pid of 1 can never match the real listener, so validation refuses and names both
  // PIDs.
  EXPECT_EQ(refusal({.expected_pid = 1}), "V3 启动的 Chrome PID 1 与 9333 监听 PID " + std::to_string(pid) + " 不一致。");
  // No identity marker has been written yet, so require_marker refuses even though the process
  // passes its argument checks.
  EXPECT_EQ(refusal({.require_marker = true}), "9333 虽由符合参数的 Chrome 监听，但没有当前 V3 控制中心的身份记录。");

  // This plain validation supplies the browser string that the marker then records next to the
  // PID.
  const Json plain = ci::validate_dedicated_browser({.expected_pid = pid});
  ci::write_identity_marker(Json{{"pid", pid}, {"browser", plain["browser"]}});
  // Once the marker exists, the same validation returns it under "marker", beside the process,
  // browser and target details.
  Json identity = ci::validate_dedicated_browser({.require_marker = true});
  EXPECT_EQ(identity["pid"], pid);
  EXPECT_EQ(identity["process"]["pid"], pid);
  // rfind with position 0 only matches at the start, so this is a prefix check for "Chrome/".
  EXPECT_EQ(identity["browser"].get<std::string>().rfind("Chrome/", 0), 0u);
  EXPECT_EQ(identity["marker"]["pid"], pid);
  // The app window holds one page, so exactly one target is expected.
  ASSERT_EQ(identity["targets"].size(), 1u);
  const Json page = identity["targets"][0];
  EXPECT_EQ(page["safeUrl"], "https://" + host + "/");
  // With the single page on target_host and a marker present, page-target health reports HEALTHY.
  EXPECT_EQ(ci::inspect_page_target_health(identity["targets"], identity["marker"], {.target_host = host})["status"],
            "HEALTHY");

  // The app window: the browser's viewable top-level window of its class, wider than
  // its small helper windows.
  XHost embedder(x.display());
  // app stays 0 until a window wider than 50 pixels is seen; eventually retries the scan until it
  // is found.
  long long app = 0;
  ASSERT_TRUE(eventually([&] {
    for (const Json& w : ci::enum_chrome_top_level_windows(pid, false))
      if (embedder.width(w["hwnd"].get<uint32_t>()) > 50) app = w["hwnd"];
    return app != 0;
  })) << ci::enum_chrome_top_level_windows().dump() << " pid " << pid;
  // window_pid reads the owning PID of the X window, which must be the browser itself.
  EXPECT_EQ(ci::window_pid(app), pid);
  EXPECT_EQ(ci::window_parent(app), 0);  // a child of the root: top-level
  bool listed = false;
  // The default listing must also contain the same window, paired with the browser's PID.
  for (const Json& w : ci::enum_chrome_top_level_windows(pid)) listed = listed || (w["hwnd"] == app && w["pid"] == pid);
  EXPECT_TRUE(listed);

  // A marker that names a window of another process does not bind this browser.
  embedder.claim_host();
  // The foreign update records the test's own host window, which belongs to this test process (see
  // the check below).
  ci::MarkerUpdate foreign;
  foreign.window_hwnd = Json(embedder.host());
  ci::write_identity_marker(identity, foreign);
  EXPECT_EQ(ci::window_pid(static_cast<long long>(embedder.host())), ::getpid());
  // With require_window, the recorded window's PID is this process and not the browser's, so the
  // binding is refused.
  EXPECT_EQ(refusal({.require_marker = true, .require_window = true}), "V3 左侧嵌入窗口尚未与 9333 Chrome PID 建立一致性。");

  // Embedded, committed, healthy.
  const uint32_t app_window = static_cast<uint32_t>(app);
  // The commit is tried before reparenting: the app window's parent is still the root, so it is
  // refused.
  const std::string refused_commit = error_message<ci::ChromeIdentityError>([&] {
    ci::commit_verified_app_binding(identity, {.target_id = page["id"], .window_hwnd = app, .host_hwnd = embedder.host(),
                                               .recovery_generation = 0, .target_host = host});
  });
  EXPECT_EQ(refused_commit, "App HWND尚未嵌入当前QIV host HWND。");
  // Reparenting makes the host the parent; the ASSERT confirms it before the commit is retried.
  embedder.reparent(app_window, embedder.host());
  ASSERT_EQ(ci::window_parent(app), static_cast<long long>(embedder.host()));
  const Json marker = ci::commit_verified_app_binding(
      identity, {.target_id = page["id"], .window_hwnd = app, .host_hwnd = embedder.host(), .recovery_generation = 0,
                 .target_host = host});
  EXPECT_EQ(marker["app_mode_verified"], true);
  // Validation runs again so that identity["marker"] carries the committed binding; the earlier
  // identity still holds the marker from before the commit.
  identity = ci::validate_dedicated_browser({.expected_pid = pid, .require_marker = true, .require_window = true});
  Json health = ci::inspect_app_window_health(identity, identity["marker"], host);
  EXPECT_EQ(health["status"], "HEALTHY") << health.dump();
  EXPECT_EQ(health["recovery_generation"], 0);

  // Back at the root: no longer in the recorded host.
  embedder.reparent(app_window, embedder.root());
  // Moving the window back to the root makes the recorded binding stale, and the reason names the
  // missing embedding.
  health = ci::inspect_app_window_health(identity, identity["marker"], host);
  EXPECT_EQ(health["status"], "STALE_BINDING");
  EXPECT_EQ(health["reason"], "verified App HWND is not embedded in the recorded host");

  // Embedded again, but the page has left the site.
  embedder.reparent(app_window, embedder.host());
  // The page socket is used to navigate away from the site while the window stays embedded.
  auto ws = site.connect_page();
  ws->send_text(Json{{"id", 1}, {"method", "Page.navigate"}, {"params", {{"url", "https://elsewhere.test/"}}}}.dump());
  // Navigation is asynchronous, so validation is polled until the first target reports the new
  // address.
  ASSERT_TRUE(eventually([&] {
    identity = ci::validate_dedicated_browser({.require_marker = true});
    return !identity["targets"].empty() && identity["targets"][0]["safeUrl"] == "https://elsewhere.test/";
  }));
  // The window is embedded again, so staleness now comes from the target no longer matching the
  // site host.
  health = ci::inspect_app_window_health(identity, identity["marker"], host);
  EXPECT_EQ(health["status"], "STALE_BINDING");
  EXPECT_EQ(health["reason"], "verified App HWND has no matching live QIV target binding");
  // No page target is on the host any more, so page-target health is EMPTY.
  EXPECT_EQ(ci::inspect_page_target_health(identity["targets"], identity["marker"], {.target_host = host})["status"],
            "EMPTY");

  // The host goes and takes the embedded window with it: a closed window is none, and
  // asking about it harms neither this process nor the browser.
  embedder.destroy_host();
  // Destroying the host destroys its child windows too; asking about a window that no longer
  // exists yields 0 instead of failing.
  EXPECT_EQ(ci::window_pid(app), 0);
  EXPECT_EQ(ci::window_parent(app), 0);
  EXPECT_EQ(ci::inspect_app_window_health(identity, identity["marker"], host)["status"], "MISSING");
  // The browser process outlives the loss of its window.
  EXPECT_TRUE(site.chrome().alive());
}

// Without profile_dir, Chromium runs on some other profile, and validation refuses it by naming
// its PID.
TEST_F(BrowserHealth, ChromiumOnAnotherProfileIsRefused) {
  ChromiumOptions options;
  options.debug_port = 9333;
  ChromiumProcess chrome(options);
  EXPECT_EQ(refusal(), "PID " + std::to_string(chrome.pid()) + " 的 Chrome 使用了其他用户资料目录，拒绝连接。");
}

// The DevToolsStandIn runs with a browser argument list for the dedicated port and profile, so the
// process checks pass and only the endpoint answers change from case to case.
class StandInValidation : public UserDataTest {
 protected:
  void SetUp() override {
    UserDataTest::SetUp();
    standin_ = std::make_unique<DevToolsStandIn>(
        std::vector<std::string>{"--remote-debugging-port=9333", "--user-data-dir=" + ci::PROFILE_DIR().string()});
  }
  void TearDown() override {
    // The simulator is stopped before the base fixture's teardown runs.
    standin_.reset();
    UserDataTest::TearDown();
  }
  SimProcess& sim() { return standin_->sim(); }
  std::string pid() const { return std::to_string(standin_->pid()); }
  void version(const Json& v) { sim().control_post("/state", Json{{"version", v}}); }

  std::unique_ptr<DevToolsStandIn> standin_;
};

// A product must begin with "Chrome/" in that exact case; an empty or absent Browser is reported
// as empty; targets must be a JSON array; a version that is not an object is a failed identity
// read.
TEST_F(StandInValidation, EndpointAnswersThatAreNotABrowser) {
  struct Case {
    Json version;
    Json targets;
    std::string message;
  } cases[] = {
      {Json{{"Browser", "Other/1"}}, Json::array(), "9333 产品标识不是 Google Chrome：Other/1。"},
      {Json{{"Browser", ""}}, Json::array(), "9333 产品标识不是 Google Chrome：空。"},
      {Json::object(), Json::array(), "9333 产品标识不是 Google Chrome：空。"},
      {Json{{"Browser", "chrome/156"}}, Json::array(), "9333 产品标识不是 Google Chrome：chrome/156。"},
      {Json{{"Browser", "Chrome/156"}}, Json{{"targets", Json::array()}}, "9333 未返回有效的 CDP target 列表。"},
      {Json::array({Json{{"Browser", "Chrome/156"}}}), Json::array(),
       "PID " + pid() + " 已监听 9333，但 CDP 身份读取失败：VersionNotAnObject。"},
  };
  // Each case sets version and targets together, so no state is carried over from the previous
  // case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    sim().control_post("/state", Json{{"version", c.version}, {"targets", c.targets}});
    EXPECT_EQ(refusal(), c.message);
  }
}

// Only entries of type page that have a webSocketDebuggerUrl are kept: the worker, the page
// without a socket URL and the non-object entry are all dropped.
TEST_F(StandInValidation, TargetsAreTheConnectablePagesWithTheirReducedAddress) {
  const Json good{{"id", "P1"}, {"type", "page"}, {"url", "https://u:p@qiv-site.test/a;x?q=1#f"},
                  {"webSocketDebuggerUrl", "ws://127.0.0.1:9333/devtools/page/P1"}};
  sim().control_post("/state", Json{{"targets", Json::array({Json{{"id", "W"}, {"type", "worker"}, {"webSocketDebuggerUrl", "ws://w"}},
                                                             Json{{"id", "N"}, {"type", "page"}, {"url", "https://qiv-site.test/"}},
                                                             "junk", good})}});
  const Json identity = ci::validate_dedicated_browser();
  std::vector<std::string> keys;
  for (auto it = identity.begin(); it != identity.end(); ++it) keys.push_back(it.key());
  // The expected keys are not in alphabetical order, so this comparison checks their order as well
  // as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"pid", "process", "browser", "protocol", "browser_websocket_url", "targets",
                                            "marker"}));
  Json expected = good;
  expected["safeUrl"] = "https://qiv-site.test/a";
  EXPECT_EQ(identity["targets"], Json::array({expected}));
  EXPECT_EQ(identity["protocol"], "1.3");
  EXPECT_EQ(identity["browser_websocket_url"], "ws://127.0.0.1:9333/devtools/browser/stand-in");
  // No marker was written in this fixture, and without require_marker the result is null instead
  // of a refusal.
  EXPECT_TRUE(identity["marker"].is_null());

  sim().control_post("/state", Json{{"targets", Json::array()}});
  // An empty list gives empty targets, not a refusal.
  EXPECT_EQ(ci::validate_dedicated_browser()["targets"], Json::array());
}

TEST_F(StandInValidation, AHangingVersionEndpointIsAFailedReadAndTheListIsNotAsked) {
  // The 8-second hang outlasts the client's time-out, so the version read fails as TimeoutError.
  sim().add_fault(Json{{"kind", "hang"}, {"seconds", 8}, {"match", "/json/version"}});
  EXPECT_EQ(refusal(), "PID " + pid() + " 已监听 9333，但 CDP 身份读取失败：TimeoutError。");
  // Every logged request is checked, so the list endpoint must never be asked for once the version
  // read fails.
  for (const Json& r : sim().requests()) EXPECT_NE(r["path"], "/json/list");
}

TEST_F(StandInValidation, MarkerChecksInTheirOrder) {
  const long long p = standin_->pid();
  // marker_with writes a correct marker, then edits or erases one key directly in the file,
  // bypassing write_identity_marker; a discarded Json value means erase.
  auto marker_with = [&](const char* key, const Json& value) {
    ci::write_identity_marker(Json{{"pid", p}});
    Json m = *ci::read_identity_marker();
    if (value.is_discarded()) m.erase(key);
    else m[key] = value;
    ci::_atomic_write_json(ci::IDENTITY_PATH(), m);
  };
  const Json gone(Json::value_t::discarded);
  const std::string profile = ci::PROFILE_DIR().string();
  std::string upper = profile;
  // The upper-case copy differs from the profile only in case, so the case using it shows that
  // profile comparison folds no case.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* key;
    Json value;
    std::string message;
  } cases[] = {
      {"pid", p + 1, "9333 虽由符合参数的 Chrome 监听，但没有当前 V3 控制中心的身份记录。"},
      {"port", 9222, "V3 Chrome 身份记录中的端口不一致。"},
      {"port", gone, "V3 Chrome 身份记录中的端口不一致。"},
      {"profile", gone, "V3 Chrome 身份记录中的 profile 不一致。"},
      {"profile", upper, "V3 Chrome 身份记录中的 profile 不一致。"},  // names fold no case here
      {"profile", profile + "/sub/..", ""},
      {"window_hwnd", gone, "V3 左侧嵌入窗口尚未与 9333 Chrome PID 建立一致性。"},
  };
  // The cases show what passes and what fails: a wrong PID reads as no marker at all; a missing
  // port counts as a mismatched one; and "/sub/.." appended to the profile resolves to the same
  // profile, so it passes.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value.dump());
    marker_with(c.key, c.value);
    // require_window is set only for the window case, because the window check comes after all the
    // marker checks.
    const bool window = std::string(c.key) == "window_hwnd";
    EXPECT_EQ(refusal({.require_marker = true, .require_window = window}), c.message.empty() ? "<no error thrown>" : c.message);
  }
  // The window is looked at only when the marker is demanded; another browser's
  // marker is returned unchecked.
  marker_with("pid", p + 1);
  // Without require_marker, even require_window returns the other browser's marker unchecked.
  const Json identity = ci::validate_dedicated_browser({.require_window = true});
  EXPECT_EQ(identity["marker"]["pid"], p + 1);
}

}  // namespace
}  // namespace qiv::test

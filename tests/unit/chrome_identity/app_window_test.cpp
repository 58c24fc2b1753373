// App-window primitives, health of the recorded binding and its proven commit, over a
// window facility laid out by each test.
#include "qiv_pc_chrome_identity/app_window.hpp"

#include <gtest/gtest.h>

#include "support/fake_window_api.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "support/error_message.hpp"
#include "support/user_data_test.hpp"

namespace ci = qiv_pc_chrome_identity;

namespace qiv::test {
namespace {

constexpr int kPid = 4242;
constexpr platform::WindowHandle kApp = 0x600001, kHost = 0x400010, kOther = 0x700001;
const char* kSite = "qiv-site.test";

Json page(const std::string& id, const std::string& url) {
  return Json{{"id", id}, {"type", "page"}, {"url", url}, {"webSocketDebuggerUrl", "ws://x/" + id}};
}
Json identity(Json targets = Json::array({page("T1", "https://qiv-site.test/")})) {
  return Json{{"pid", kPid}, {"browser", "Chrome/156"}, {"targets", std::move(targets)}};
}

TEST(WindowPrimitives, HandlesAndClosedWindows) {
  ScopedFakeWindows w;
  w->add_top(kApp, {.pid = kPid, .parent = kHost});
  EXPECT_EQ(ci::window_pid(static_cast<long long>(kApp)), kPid);
  EXPECT_EQ(ci::window_parent(Json(std::to_string(kApp))), static_cast<long long>(kHost));
  const int before = w->queries;
  for (const Json& none : {Json(), Json(0), Json(""), Json(-5)}) {
    EXPECT_EQ(ci::window_pid(none), 0);
    EXPECT_EQ(ci::window_parent(none), 0);
  }
  EXPECT_EQ(w->queries, before);  // no handle: nothing asked
  EXPECT_EQ(ci::window_pid(static_cast<long long>(kOther)), 0);  // no such window
  EXPECT_EQ(ci::window_parent(static_cast<long long>(kOther)), 0);
  EXPECT_THROW(ci::window_pid(Json("0x12")), std::invalid_argument);
}

TEST(WindowPrimitives, EnumeratesBrowserClassTopLevelWindows) {
  ScopedFakeWindows w;
  w->add_top(1, {.pid = kPid});
  w->add_top(2, {.cls = "chromium", .pid = kPid});  // the class differs in letter case only
  w->add_top(3, {.pid = kPid, .visible = false});
  w->add_top(4, {.pid = 99});
  w->add_top(5, {.cls = "Chromium2", .pid = kPid});
  w->add_top(6, {.cls = "", .pid = kPid});
  w->add_top(7, {.pid = kPid, .visible = false, .width = 10});  // the browser's client leader
  w->add_top(8, {.pid = kPid, .width = 50});                    // the width must exceed 50
  w->add_top(9, {.pid = kPid, .width = 51});
  auto hwnds = [](const Json& list) {
    std::vector<long long> out;
    for (const Json& e : list) out.push_back(e["hwnd"]);
    return out;
  };
  EXPECT_EQ(hwnds(ci::enum_chrome_top_level_windows()), (std::vector<long long>{1, 3, 4, 9}));
  EXPECT_EQ(hwnds(ci::enum_chrome_top_level_windows(kPid)), (std::vector<long long>{1, 3, 9}));
  EXPECT_EQ(hwnds(ci::enum_chrome_top_level_windows(kPid, false)), (std::vector<long long>{1, 9}));
  EXPECT_EQ(ci::enum_chrome_top_level_windows(kPid, false)[0], (Json{{"hwnd", 1}, {"pid", kPid}}));
  EXPECT_EQ(ci::enum_chrome_top_level_windows(12345), Json::array());
}

struct HealthCase {
  const char* name;
  Json marker;
  std::string status;
  std::string reason;
};

TEST(AppWindowHealth, Rules) {
  ScopedFakeWindows w;
  w->add_top(kApp, {.pid = kPid, .parent = kHost});
  w->add_top(kOther, {.pid = 77});
  const Json good = Json{{"pid", kPid},           {"window_hwnd", kApp},          {"host_hwnd", kHost},
                         {"target_id", "T1"},     {"app_mode_verified", true},    {"recovery_generation", 3}};
  auto with = [&](std::initializer_list<std::pair<const char*, Json>> changes) {
    Json m = good;
    for (const auto& [k, v] : changes) {
      if (v.is_discarded()) m.erase(k);
      else m[k] = v;
    }
    return m;
  };
  const Json gone = Json(Json::value_t::discarded);
  const std::string missing = "marker app HWND is absent or stale";
  const std::string unverified = "marker does not prove Chrome App Mode";
  const std::string not_embedded = "verified App HWND is not embedded in the recorded host";
  const std::string no_target = "verified App HWND has no matching live QIV target binding";
  const HealthCase cases[] = {
      {"proven", good, "HEALTHY", "target/App HWND/host binding is verified"},
      {"marker of an earlier browser", with({{"pid", 11}}), "MISSING", missing},
      {"no window", with({{"window_hwnd", gone}}), "MISSING", missing},
      {"window closed", with({{"window_hwnd", 0x123}}), "MISSING", missing},
      {"window of another process", with({{"window_hwnd", kOther}}), "MISSING", missing},
      {"not a map", Json::array({good}), "MISSING", missing},
      {"flag missing", with({{"app_mode_verified", gone}}), "UNVERIFIED", unverified},
      {"flag false", with({{"app_mode_verified", false}}), "UNVERIFIED", unverified},
      {"flag 1", with({{"app_mode_verified", 1}}), "UNVERIFIED", unverified},
      {"flag text", with({{"app_mode_verified", "true"}}), "UNVERIFIED", unverified},
      {"host 0", with({{"host_hwnd", 0}}), "STALE_BINDING", not_embedded},
      {"other host", with({{"host_hwnd", kHost + 1}}), "STALE_BINDING", not_embedded},
      {"no target", with({{"target_id", gone}}), "STALE_BINDING", no_target},
      {"closed target", with({{"target_id", "T9"}}), "STALE_BINDING", no_target},
      {"target left the site", with({{"target_id", "T2"}}), "STALE_BINDING", no_target},
      {"target over http", with({{"target_id", "T3"}}), "STALE_BINDING", no_target},
  };
  const Json id = identity(Json::array({page("T1", "https://qiv-site.test/"), page("T2", "https://other.test/"),
                                        page("T3", "http://qiv-site.test/")}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json h = ci::inspect_app_window_health(id, c.marker, kSite);
    EXPECT_EQ(h["status"], c.status);
    EXPECT_EQ(h["reason"], c.reason);
  }
  const Json h = ci::inspect_app_window_health(id, with({{"recovery_generation", gone}, {"pid", 11}}), kSite);
  EXPECT_EQ(h, (Json{{"status", "MISSING"}, {"reason", missing}, {"pid", kPid}, {"target_id", "T1"},
                     {"window_hwnd", kApp}, {"host_hwnd", kHost}, {"recovery_generation", 0}}));
  EXPECT_EQ(ci::inspect_app_window_health(Json(), Json(), kSite)["pid"], 0);
}

TEST(AppWindowHealth, TargetsThatAreNotMapsAreAClearError) {
  ScopedFakeWindows w;
  w->add_top(kApp, {.pid = kPid, .parent = kHost});
  const Json marker{{"pid", kPid}, {"window_hwnd", kApp}, {"host_hwnd", kHost}, {"target_id", "T1"},
                    {"app_mode_verified", true}};
  EXPECT_EQ(error_message<ci::ChromeIdentityError>(
                [&] { ci::inspect_app_window_health(identity(Json::array({"T1"})), marker, kSite); }),
            "Chrome 身份记录的 targets 含有不是对象的条目。");
  EXPECT_THROW(ci::inspect_app_window_health(identity(Json{{"T1", 1}}), marker, kSite), ci::ChromeIdentityError);
  // A match before the bad entry decides without reaching it.
  EXPECT_EQ(ci::inspect_app_window_health(identity(Json::array({page("T1", "https://qiv-site.test/"), 5})), marker,
                                          kSite)["status"],
            "HEALTHY");
}

class CommitBinding : public UserDataTest {
 protected:
  std::string marker_bytes() { return read_all(ci::IDENTITY_PATH()); }
};

TEST_F(CommitBinding, RefusalsLeaveTheMarkerByteIdentical) {
  ScopedFakeWindows w;
  w->add_top(kApp, {.pid = kPid, .parent = 0});  // not embedded yet
  w->add_top(kOther, {.pid = 77, .parent = kHost});
  ci::MarkerUpdate recorded;
  recorded.window_hwnd = Json(kApp);
  ci::write_identity_marker(identity(), recorded);
  const std::string before = marker_bytes();
  auto refusal = [&](const Json& id, platform::WindowHandle window, const std::string& target) {
    return error_message<ci::ChromeIdentityError>([&] {
      ci::commit_verified_app_binding(id, {.target_id = target, .window_hwnd = window, .host_hwnd = kHost,
                                           .recovery_generation = 0, .target_host = kSite});
    });
  };
  Json no_pid = identity();
  no_pid.erase("pid");
  const int queries = w->queries;
  EXPECT_EQ(refusal(no_pid, kApp, "T1"), "App HWND不属于当前9333 Browser PID。");
  EXPECT_EQ(w->queries, queries);  // the window was not looked at
  EXPECT_EQ(refusal(identity(), kOther, "T1"), "App HWND不属于当前9333 Browser PID。");
  EXPECT_EQ(refusal(identity(), kApp, "T1"), "App HWND尚未嵌入当前QIV host HWND。");
  w->windows[kApp].parent = kHost;
  EXPECT_EQ(refusal(identity(), kApp, "T9"), "恢复target不是当前QIV HTTPS页面。");
  EXPECT_EQ(refusal(identity(Json::array({page("T1", "https://other.test/")})), kApp, "T1"),
            "恢复target不是当前QIV HTTPS页面。");
  EXPECT_EQ(marker_bytes(), before);
}

TEST_F(CommitBinding, CommitThenHealthy) {
  ScopedFakeWindows w;
  w->add_top(kApp, {.pid = kPid, .parent = kHost});
  const Json written = ci::commit_verified_app_binding(
      identity(), {.target_id = "T1", .window_hwnd = Json(std::to_string(kApp)), .host_hwnd = kHost,
                   .recovery_generation = "4", .target_host = "QIV-SITE.test"});
  EXPECT_EQ(written["app_mode_verified"], true);
  EXPECT_EQ(written["recovery_generation"], 4);
  EXPECT_EQ(written["window_hwnd"], kApp);
  EXPECT_EQ(written["host_hwnd"], kHost);
  EXPECT_EQ(written["target_id"], "T1");
  EXPECT_EQ(ci::read_identity_marker(), written);
  const Json h = ci::inspect_app_window_health(identity(), written, kSite);
  EXPECT_EQ(h["status"], "HEALTHY");
  EXPECT_EQ(h["recovery_generation"], 4);
}

}  // namespace
}  // namespace qiv::test

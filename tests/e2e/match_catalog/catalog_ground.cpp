/*
 * Provides the fixture that the catalog tests derive from. It lazily builds one simulator-backed
 * browser that lasts for the whole test process. For each test, SetUp installs two hooks: one
 * swaps the dedicated-browser check for one that describes that browser, and the other wraps every
 * catalog connection in a socket that records what is sent and closed. SetUp also clears the
 * catalog cache, the site session, the simulator faults and the simulator log. TearDown drops both
 * hooks and clears the cache and session again. EventLog appends events under its mutex, and its
 * readers work on a copy taken under the same lock.
 */
#include "catalog_ground.hpp"

#include <chrono>
#include <thread>

#include "qiv_pc_chrome_identity/constants.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "util/text.hpp"

namespace qiv::test {
namespace mc = qiv_match_catalog;
namespace ci = qiv_pc_chrome_identity;

// The returned lambda captures this, so the EventLog must outlive every holder of the logger, such
// as the CatalogFetchOptions that options() fills in.
qiv_match_catalog::CatalogLogger EventLog::logger() {
  return [this](const std::string& name, const Json& fields) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({name, fields});
  };
}

// Returns a copy taken under the lock, so callers can iterate without holding the mutex while the
// logger keeps appending from other threads.
std::vector<Event> EventLog::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::vector<std::string> EventLog::names() const {
  std::vector<std::string> out;
  for (const Event& e : events()) out.push_back(e.name);
  return out;
}

// Scans in logging order, so when a name repeats, the earliest event wins. With no match,
// ADD_FAILURE records a non-fatal failure and the caller goes on with an empty Json.
Json EventLog::first(const std::string& name) const {
  for (const Event& e : events())
    if (e.name == name) return e.fields;
  ADD_FAILURE() << "no event " << name;
  return Json();
}

namespace {

// The real socket, with what is sent and whether it was closed recorded.
class RecordingSocket : public platform::WebSocket {
 public:
  // Owns the real socket and shares the record with the fixture, so the counts and sent texts stay
  // readable after the catalog destroys the socket.
  RecordingSocket(std::unique_ptr<platform::WebSocket> inner, std::shared_ptr<ConnectionRecord> record)
      : inner_(std::move(inner)), record_(std::move(record)) {}
  // The text is recorded before forwarding, so it is listed even if the inner send throws. The
  // lock is released before the network call.
  void send_text(const std::string& text) override {
    {
      std::lock_guard<std::mutex> lock(record_->mutex);
      record_->sent.push_back(text);
    }
    inner_->send_text(text);
  }
  // Receives and timeouts pass straight through; only sends and closes are recorded.
  std::string receive_text() override { return inner_->receive_text(); }
  void set_receive_timeout(double seconds) override { inner_->set_receive_timeout(seconds); }
  double receive_timeout() const override { return inner_->receive_timeout(); }
  // Counts calls, not sockets, so closing twice adds 2. Comparing closed with opened shows whether
  // each connection the catalog opened was closed.
  void close() override {
    {
      std::lock_guard<std::mutex> lock(record_->mutex);
      ++record_->closed;
    }
    inner_->close();
  }
  bool is_open() const override { return inner_->is_open(); }

 private:
  std::unique_ptr<platform::WebSocket> inner_;
  std::shared_ptr<ConnectionRecord> record_;
};

}  // namespace

SiteBrowser& CatalogGround::site() {
  // A function-local static: it is built on the first call and reused by every later test in the
  // process, and the language runs its initializer once.
  static std::unique_ptr<SiteBrowser> shared = [] {
    auto browser = std::make_unique<SiteBrowser>();
    browser->page_target();
    // A browser that has just started may answer its first commands slowly (more so on
    // a busy machine): the page answers once before the catalog's own 5 s waits count.
    auto ws = browser->connect_page();
    qiv_single_bet_test_v1_5::cdp_call(*ws, "Runtime.evaluate", Json{{"expression", "1"}}, nullptr, 60);
    ws->close();
    return browser;
  }();
  return *shared;
}

void CatalogGround::SetUp() {
  // Built before the hooks so that the gate lambda's reference points at the process-wide browser.
  SiteBrowser& s = site();
  // Replaces the dedicated-browser validator until TearDown resets gate_.
  gate_ = std::make_unique<ScopedHook<Json(const ci::BrowserDemand&)>>(
      ci::validate_dedicated_browser_slot(), [&s](const ci::BrowserDemand& demand) {
        const long long pid = s.chrome().pid();
        // A demanded PID that differs from the test browser's raises the identity error. A demand
        // without a PID skips the check.
        if (demand.expected_pid && *demand.expected_pid != pid)
          throw ci::ChromeIdentityError("V3 启动的 Chrome PID " + std::to_string(*demand.expected_pid) +
                                        " 与 9333 监听 PID " + std::to_string(pid) + " 不一致。");
        Json targets = Json::array();
        for (const Json& t : s.chrome().targets()) {
          // Offers only page targets that have a debugger URL, as connect_any_page does. safeUrl
          // is set to the raw URL.
          if (t.value("type", "") != "page" || t.value("webSocketDebuggerUrl", "").empty()) continue;
          Json copy = t;
          copy["safeUrl"] = t.value("url", "");
          targets.push_back(copy);
        }
        // Only pid and targets come from the real browser. The process, browser name, protocol,
        // empty browser URL and null marker are fixed values.
        return Json{{"pid", pid}, {"process", Json::object()}, {"browser", "Chrome/test"}, {"protocol", "1.3"},
                    {"browser_websocket_url", ""}, {"targets", targets}, {"marker", nullptr}};
      });
  // A copy of the shared_ptr, so the hook keeps the record alive on its own.
  auto record = connections_;
  connect_ = std::make_unique<ScopedHook<mc::CatalogConnectFn>>(
      mc::catalog_connect_slot(), [record](const std::string& url, double timeout) -> std::unique_ptr<platform::WebSocket> {
        // The same timeout is passed for both timeout arguments of the real connect.
        auto inner = platform::websocket_connect(url, timeout, timeout);
        // opened is counted only after the connect returns, so a connect that throws leaves it
        // unchanged.
        std::lock_guard<std::mutex> lock(record->mutex);
        ++record->opened;
        return std::make_unique<RecordingSocket>(std::move(inner), record);
      });
  mc::_reset_catalog_cache_for_tests();
  qiv_single_bet_test_v1_5::clear_site_session();
  // Clearing faults and the request log means list_requests sees only this test's requests.
  sim().control_post("/faults/clear");
  sim().clear_log();
}

void CatalogGround::TearDown() {
  // The hooks are dropped in the reverse order of SetUp, before the cache and session are cleared.
  connect_.reset();
  gate_.reset();
  mc::_reset_catalog_cache_for_tests();
  qiv_single_bet_test_v1_5::clear_site_session();
}

// Posts rows, for example ones built with site_row, as the simulator's whole games state.
void CatalogGround::serve(const Json& rows) { sim().control_post("/state", Json{{"games", rows}}); }

// Takes the first page target with a debugger URL, in the browser's listing order, with timeouts
// of 5.0 and 0.5. Throws when there is none.
std::unique_ptr<platform::WebSocket> CatalogGround::connect_any_page() {
  for (const Json& t : site().chrome().targets())
    if (t.value("type", "") == "page" && !t.value("webSocketDebuggerUrl", "").empty())
      return platform::websocket_connect(t["webSocketDebuggerUrl"].get<std::string>(), 5.0, 0.5);
  throw std::runtime_error("the browser shows no page");
}

void CatalogGround::reload_page() {
  auto ws = connect_any_page();
  qiv_single_bet_test_v1_5::PendingEventQueue pending;
  // Page.enable makes the browser emit Page events, so Page.loadEventFired can be seen. Events
  // that arrive during either call land in pending.
  qiv_single_bet_test_v1_5::cdp_call(*ws, "Page.enable", Json::object(), &pending);
  qiv_single_bet_test_v1_5::cdp_call(*ws, "Page.reload", Json::object(), &pending);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // The first pass checks the events gathered during the calls. After that, pending holds only
    // the one message read in the previous pass.
    for (const Json& m : pending)
      if (m.value("method", "") == "Page.loadEventFired") return ws->close();
    pending.clear();
    try {
      // Receive timeouts are swallowed so the loop re-checks the 20 s deadline.
      pending.push_back(Json::parse(ws->receive_text()));
    } catch (const platform::WebSocketTimeout&) {
    }
  }
  // FAIL in a void helper returns from this helper only; the calling test continues.
  FAIL() << "the page did not load again";
}

void CatalogGround::navigate(const std::string& url) {
  auto ws = connect_any_page();
  // The socket is closed right away, and arrival is confirmed by polling the target list.
  qiv_single_bet_test_v1_5::cdp_call(*ws, "Page.navigate", Json{{"url", url}});
  ws->close();
  // 200 polls of 100 ms allow about 20 s.
  for (int i = 0; i < 200; ++i) {
    for (const Json& t : site().chrome().targets())
      if (t.value("type", "") == "page" && t.value("url", "") == url) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  FAIL() << "the page did not reach " << url;
}

std::vector<Json> CatalogGround::list_requests() {
  std::vector<Json> out;
  // Treats a request as a list request when its body contains chgSortTS; a request without a body
  // counts as an empty body.
  for (const Json& r : sim().requests())
    if (r.value("body", "").find("chgSortTS") != std::string::npos) out.push_back(r);
  return out;
}

mc::CatalogFetchOptions CatalogGround::options(EventLog& log, const std::string& source) {
  mc::CatalogFetchOptions o;
  // Ties the fetch to the shared browser's PID, which the gate hook compares with that browser.
  o.expected_pid = browser_pid();
  o.source = source;
  // The logger refers to log, so log must outlive every fetch that uses these options.
  o.diagnostic_logger = log.logger();
  return o;
}

Json site_row(const std::string& gid, const std::string& gidm, const std::string& home, const std::string& away,
              bool live, const std::string& datetime) {
  // The league, SYSTIME, ISMASTER and GOPEN are fixed. A live row gets IS_RB "Y" and RETIMESET
  // "1H^10"; a pre-match row gets "N" and an empty RETIMESET. For example,
  // site_row("101","9001","Alpha","Beta",true) is a live row with LID 100021.
  return Json{{"GID", gid},           {"GIDM", gidm},        {"LID", "100021"},           {"LEAGUE", "英超"},
              {"TEAM_H", home},       {"TEAM_C", away},      {"DATETIME", datetime},      {"SYSTIME", "2025-01-31 12:00:00"},
              {"IS_RB", live ? "Y" : "N"}, {"ISMASTER", "Y"}, {"GOPEN", "Y"},              {"RETIMESET", live ? "1H^10" : ""}};
}

}  // namespace qiv::test

/*
 * Stands in for the control program on the dedicated browser. The constructor starts Chromium
 * under a private Xvfb display, routed to the site simulator. It waits until exactly one site page
 * target and one top-level window of that browser exist, writes the identity marker, reparents the
 * window into a host X window and commits that binding with generation 0. RecoveryAnswerer polls
 * the request file through answer_pending, takes each request whose generation is above the last
 * one taken, and writes a response chosen by its mode. In Serve mode it calls back into
 * AppWindowStandin::serve, which relaunches the browser with --app and binds the one new target
 * and window it finds.
 */
#include "support/app_window_standin.hpp"

#include <algorithm>
#include <set>

#include "platform/window_tree.hpp"
#include "qiv_pc_chrome_identity/app_window.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "qiv_pc_chrome_identity/page_target_health.hpp"
#include "support/x_host.hpp"
#include "util/settings.hpp"

namespace ci = qiv_pc_chrome_identity;
using namespace std::chrono_literals;

namespace qiv::test {

namespace {

// Bounds the polling loop in serve; when it runs out without exactly one new target and one new
// window, serve answers FAIL.
constexpr auto kServeTimeout = 15s;  // the control program's wait for the new window

// String items go in by value and any other item by its JSON dump, so an id sent as a number still
// lands in the set; a non-array gives an empty set, so every live target then counts as new.
std::set<std::string> text_set(const Json& list) {
  std::set<std::string> out;
  if (list.is_array())
    for (const Json& v : list) out.insert(v.is_string() ? v.get<std::string>() : v.dump());
  return out;
}

// An item that ci::whole_number rejects counts as 0; a non-array gives an empty set.
std::set<long long> number_set(const Json& list) {
  std::set<long long> out;
  if (list.is_array())
    for (const Json& v : list) out.insert(ci::whole_number(v).value_or(0));
  return out;
}

// Null JSON for an empty list or a non-array, which then goes into the PASS answers built without
// serving.
Json first_of(const Json& list) { return list.is_array() && !list.empty() ? list[0] : Json(); }

}  // namespace

// ---- RecoveryAnswerer ---------------------------------------------------------------

void RecoveryAnswerer::set_mode(RecoveryAnswer mode, std::string fail_error) {
  // Mode and error text change together under the lock, so a background answer_pending never sees
  // one without the other.
  std::lock_guard<std::mutex> lock(mutex_);
  mode_ = mode;
  fail_error_ = std::move(fail_error);
}

void RecoveryAnswerer::set_custom(std::function<Json(const Json&)> custom) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Installing a function also switches the mode to Custom.
  mode_ = RecoveryAnswer::Custom;
  custom_ = std::move(custom);
}

void RecoveryAnswerer::set_server(std::function<Json(const Json&)> server) {
  std::lock_guard<std::mutex> lock(mutex_);
  server_ = std::move(server);
}

// Returns a copy taken under the lock, so a test can read it while the background thread appends.
std::vector<long long> RecoveryAnswerer::generations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return generations_;
}

// A missing or unreadable request reads as an empty object, whose generation is 0; since
// last_answered_ starts at 0, that case and any repeat of a taken generation return false without
// writing anything.
bool RecoveryAnswerer::answer_pending() {
  const Json request = ci::read_app_recovery_request().value_or(Json::object());
  const long long generation = ci::whole_number_field_or_zero(request, "generation");
  RecoveryAnswer mode;
  std::function<Json(const Json&)> custom, server;
  std::string fail_error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation <= last_answered_) return false;
    // The generation is claimed before answering, so a request is taken once even if answering
    // then throws; after generation 3, requests of 3 or 2 are ignored and 4 is taken.
    last_answered_ = generation;
    generations_.push_back(generation);
    // The settings are copied so the callbacks run outside the lock; serving can take many
    // seconds.
    mode = mode_;
    custom = custom_;
    server = server_;
    fail_error = fail_error_;
  }
  // A PASS naming the request's first old target and window, the base for the scripted wrong
  // answers; nothing here touches the identity marker.
  const Json pass{{"generation", generation}, {"status", "PASS"}, {"pid", pid_},
                  {"target_id", first_of(request["old_target_ids"])}, {"window_hwnd", first_of(request["old_hwnds"])}};
  Json answer;
  switch (mode) {
    case RecoveryAnswer::Serve:
      // The generation stays claimed when this throws, so the same request is not tried again.
      if (!server) throw std::logic_error("this answerer has no browser to serve with");
      answer = server(request);
      break;
    case RecoveryAnswer::Fail:
      answer = Json{{"generation", generation}, {"status", "FAIL"}, {"error", fail_error}};
      break;
    case RecoveryAnswer::OlderGeneration:
      answer = pass;
      // One below the request's generation, e.g. a request of 5 is answered as 4.
      answer["generation"] = generation - 1;
      break;
    case RecoveryAnswer::OtherPid:
      answer = pass;
      answer["pid"] = pid_ + 1;
      break;
    case RecoveryAnswer::UncommittedMarker:
      answer = pass;
      break;
    case RecoveryAnswer::Custom:
      // With no function installed, or a function that returns null, nothing is written.
      answer = custom ? custom(request) : Json();
      break;
    case RecoveryAnswer::Nothing:
      break;
  }
  // A null answer leaves the response file untouched, yet the request still counts as taken and
  // true is returned.
  if (!answer.is_null()) ci::write_app_recovery_response(answer);
  return true;
}

// ---- AppWindowStandin ---------------------------------------------------------------

struct AppWindowStandin::XHostHolder {
  // Pairs the X host with a mutex that serve holds while reparenting a recovered window.
  explicit XHostHolder(const std::string& display) : host(display) {}
  XHost host;
  std::mutex mutex;
};

AppWindowStandin::AppWindowStandin(const Json& site_state) {
  // The display exists before anything else so DISPLAY, the browser and the X host all point at
  // it.
  x_ = std::make_unique<XvfbDisplay>();
  env_.set("DISPLAY", x_->display());
  ChromiumOptions options;
  options.headless = false;
  options.display = x_->display();
  options.debug_port = ci::PC_CDP_PORT;
  options.profile_dir = ci::PROFILE_DIR();
  // ChromiumProcess puts the start URL last on the command line, and reinvoke replaces exactly
  // that last argument, so serve relaunches with the same --app switch.
  options.start_url = "--app=" + settings::site_base_url() + "/";
  // The control program's window switches; its phone user agent is left out, so what
  // the page reports is the runner's own emulation.
  options.extra_args = {"--remote-debugging-address=127.0.0.1", "--window-size=560,900",
                        std::string(platform::BROWSER_WINDOW_CLASS_SWITCH)};
  // No extra simulator arguments; site_state, when an object, is posted to the simulator before
  // Chromium starts.
  site_ = std::make_unique<SiteBrowser>(options, std::vector<std::string>{}, site_state);
  pid_ = site_->chrome().pid();
  answerer_ = std::make_unique<RecoveryAnswerer>(pid_);
  // The callback captures this; the destructor joins the background thread before any member is
  // destroyed.
  answerer_->set_server([this](const Json& request) { return serve(request); });
  xhost_ = std::make_unique<XHostHolder>(x_->display());
  xhost_->host.claim_host();
  host_ = xhost_->host.host();

  // The first app window and its page, found, embedded and committed with generation 0.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  Json identity;
  while (true) {
    identity = ci::wait_for_dedicated_browser(pid_);
    const Json pages = ci::list_live_qiv_page_targets(identity["targets"], settings::site_host());
    const Json windows = ci::enum_chrome_top_level_windows(pid_, true);
    if (pages.size() == 1 && windows.size() == 1) {
      target_id_ = pages[0]["id"].get<std::string>();
      app_ = windows[0]["hwnd"].get<long long>();
      break;
    }
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("the app window did not appear: " + pages.dump() + " " + windows.dump());
    std::this_thread::sleep_for(100ms);
  }
  // The marker holds the identity from the final successful poll, written before the window is
  // embedded and the binding committed.
  ci::write_identity_marker(identity);
  xhost_->host.reparent(static_cast<uint32_t>(app_), static_cast<uint32_t>(host_));
  // Generation 0 marks the starting binding; serve fails any request whose generation is not above
  // 0.
  ci::commit_verified_app_binding(identity, {.target_id = target_id_, .window_hwnd = app_, .host_hwnd = host_,
                                             .recovery_generation = 0, .target_host = settings::site_host()});
}

// The background thread calls serve, which uses site_ and xhost_, so it is stopped and joined
// first; the rest goes in reverse order of construction.
AppWindowStandin::~AppWindowStandin() {
  stop_ = true;
  if (server_.joinable()) server_.join();
  xhost_.reset();
  site_.reset();
  x_.reset();
}

void AppWindowStandin::serve_in_background() {
  server_ = std::thread([this] {
    // Exceptions from a request are dropped and polling goes on; stop_ is checked once per pass,
    // so destruction can wait for a serve in progress.
    while (!stop_) {
      try {
        answerer_->answer_pending();
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(100ms);
    }
  });
}

Json AppWindowStandin::serve(const Json& request) {
  const long long generation = ci::whole_number_field_or_zero(request, "generation");
  auto fail = [&](const std::string& error) {
    return Json{{"generation", generation}, {"status", "FAIL"}, {"error", error}};
  };
  // Rejects a request without a positive generation or for another browser pid before relaunching
  // anything.
  if (generation <= 0 || ci::whole_number_field_or_zero(request, "browser_pid") != pid_)
    return fail("App恢复请求缺少generation或Browser PID。");
  // Everything the request names is excluded, so only targets and windows that appeared after it
  // count as new.
  const std::set<std::string> old_targets = text_set(request["old_target_ids"]);
  const std::set<long long> old_windows = number_set(request["old_hwnds"]);

  // A second launch on the same profile; reinvoke throws if it does not exit cleanly in time, and
  // that exception leaves serve.
  site_->chrome().reinvoke("--app=" + settings::site_base_url() + "/");
  const auto deadline = std::chrono::steady_clock::now() + kServeTimeout;
  std::string target_id;
  long long window = 0;
  // Each pass revalidates the browser and diffs live targets and windows against the old ones:
  // more than one new of either fails at once, one of each is bound, anything else retries after
  // 100 ms.
  while (std::chrono::steady_clock::now() < deadline) {
    Json identity = ci::validate_dedicated_browser({.expected_pid = pid_});
    std::vector<std::string> new_targets;
    for (const Json& page : ci::list_live_qiv_page_targets(identity["targets"], settings::site_host()))
      if (!old_targets.count(page["id"].get<std::string>())) new_targets.push_back(page["id"].get<std::string>());
    std::vector<long long> new_windows;
    for (const Json& w : ci::enum_chrome_top_level_windows(pid_, true))
      if (!old_windows.count(w["hwnd"].get<long long>())) new_windows.push_back(w["hwnd"].get<long long>());
    if (new_targets.size() > 1) return fail("App恢复产生多个新增QIV target，状态AMBIGUOUS。");
    if (new_windows.size() > 1) return fail("App恢复产生多个新增Chrome HWND，状态AMBIGUOUS。");
    if (new_targets.size() == 1 && new_windows.size() == 1) {
      target_id = new_targets[0];
      window = new_windows[0];
      // The parent check after reparenting confirms the window really sits under host_ before
      // anything is committed.
      std::lock_guard<std::mutex> lock(xhost_->mutex);
      xhost_->host.reparent(static_cast<uint32_t>(window), static_cast<uint32_t>(host_));
      if (ci::window_parent(window) != host_) return fail("App HWND嵌入host后的父窗口复核失败。");
      // Validated again after embedding, so the committed binding carries the browser's current
      // identity and the request's generation.
      identity = ci::validate_dedicated_browser({.expected_pid = pid_});
      ci::commit_verified_app_binding(identity, {.target_id = target_id, .window_hwnd = window, .host_hwnd = host_,
                                                 .recovery_generation = generation,
                                                 .target_host = settings::site_host()});
      return Json{{"generation", generation}, {"status", "PASS"},       {"pid", pid_},
                  {"target_id", target_id},   {"window_hwnd", window},   {"host_hwnd", host_},
                  {"pair_verified", true},    {"embed_verified", true}};
    }
    std::this_thread::sleep_for(100ms);
  }
  return fail("App恢复超时：未唯一观察到新增target与App HWND。");
}

}  // namespace qiv::test

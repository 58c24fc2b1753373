/*
 * Binds the runner to one page of the dedicated browser. ensure_mobile_chrome validates the
 * browser with its marker, judges the page targets and the app window, and throws for any state
 * that cannot be bound. choose_target takes the selected target from that health and writes its id
 * into the identity marker. connect_page then opens the page socket, enables Network (required)
 * and Page (optional), and applies phone emulation. It records the target id and the socket's
 * generation and prints the bind line. Health failures drop the current binding before they throw.
 */
#include "qiv_pc_mobile_runner/page_connection.hpp"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "qiv_pc_chrome_identity/app_window.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "qiv_pc_chrome_identity/page_target_health.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "util/console_text.hpp"
#include "util/settings.hpp"
#include "util/text.hpp"

namespace qiv_pc_mobile_runner {

namespace ci = qiv_pc_chrome_identity;
using qiv_single_bet_test_v1_5::cdp_call;

namespace {

Json map_or_empty(const Json& identity, std::string_view key) {
  const Json* value = ci::field(identity, key);
  // A missing, non-map or empty field gives an empty map.
  return value && value->is_object() && !value->empty() ? *value : Json::object();
}

// Marker text for the bind line: "未知" when absent, peer text made line-safe.
std::string shown(const Json& object, std::string_view key) {
  const std::string text = ci::present_text_field(object, key);
  // Empty text is shown as the placeholder; other peer text is passed through console_safe.
  return text.empty() ? "未知" : qiv::console_safe(text);
}

}  // namespace

ci::MarkerUpdate marker_target_update(const std::string& target_id) {
  ci::MarkerUpdate update;
  // An empty id asks the marker to clear its target instead of storing empty text.
  if (target_id.empty()) update.clear_target_id = true;
  else update.target_id = target_id;
  return update;
}

Json inspect_mobile_page_target_health(const Json& identity, bool allow_startup_transition) {
  const Json* targets = ci::field(identity, "targets");
  // Missing or non-list targets are judged as an empty list.
  const Json list = targets && targets->is_array() ? *targets : Json::array();
  const std::string host = qiv::settings::site_host();
  return ci::inspect_page_target_health(list, map_or_empty(identity, "marker"),
                                        {.target_host = host, .allow_startup_transition = allow_startup_transition});
}

Json inspect_mobile_app_window_health(const Json& identity) {
  return ci::inspect_app_window_health(identity, map_or_empty(identity, "marker"), qiv::settings::site_host());
}

void _raise_for_page_target_health(const Json& identity, const Json& health) {
  const std::string status = ci::text_field(health, "status");
  const std::string marker_target_id = ci::text_field(health, "marker_target_id");
  const bool empty = status == ci::PAGE_TARGET_EMPTY;
  const bool stale = status == ci::PAGE_TARGET_STALE_MARKER;
  const bool ambiguous = status == ci::PAGE_TARGET_AMBIGUOUS;
  // Every other status, including the start-up transition, returns here; ensure_mobile_chrome
  // handles that one.
  if (!empty && !stale && !ambiguous) return;
  invalidate_bound_page_target();
  // The marker is rewritten only when it names a target.
  if (!marker_target_id.empty()) ci::write_identity_marker(identity, marker_target_update(""));
  if (empty) throw PCPageTargetMissing("V3 Chrome身份正常，但没有可连接的QIV页面target。", health);
  if (stale) throw PCPageTargetStale("V3 Chrome marker中的target_id已经陈旧。", health);
  throw PCPageTargetAmbiguous("V3 Chrome存在多个QIV页面target，无法安全选择。", health);
}

Json ensure_mobile_chrome() {
  Json identity = ci::validate_dedicated_browser({.require_marker = true});
  // Start-up pages are allowed through the target check here so that they fail below with the
  // app-window error.
  const Json health = inspect_mobile_page_target_health(identity, true);
  _raise_for_page_target_health(identity, health);
  const Json app_health = inspect_mobile_app_window_health(identity);
  // A lone start-up page is no site page: binding it would let the runner work in a
  // page that no proven app window shows. It fails like an unproven window.
  const bool starting_up = ci::text_field(health, "status") == ci::PAGE_TARGET_STARTUP_TRANSITION;
  if (starting_up || ci::text_field(app_health, "status") != ci::APP_WINDOW_HEALTHY) {
    invalidate_bound_page_target();
    throw PCPageTargetMissing("V3 Chrome target存在，但真正App Mode窗口未通过验证。",
                              Json{{"target", health}, {"app_window", app_health}});
  }
  // Both health results travel with the identity, so choose_target reads selected_target without
  // inspecting again.
  identity["target_health"] = health;
  identity["app_window_health"] = app_health;
  return identity;
}

Json choose_target() {
  const Json identity = ensure_mobile_chrome();
  const Json* selected = ci::field(identity["target_health"], "selected_target");
  if (!selected || !selected->is_object())
    throw PCPageTargetMissing("V3 Chrome页面target健康检查没有给出可绑定target。", identity["target_health"]);
  // The marker is written before the socket opens, so a failed connection leaves the marker naming
  // this target.
  ci::write_identity_marker(identity, marker_target_update(ci::present_text_field(*selected, "id")));
  return *selected;
}

void apply_mobile_emulation(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  const std::pair<const char*, Json> commands[] = {
      {"Emulation.setDeviceMetricsOverride",
       Json{{"width", 412}, {"height", 915}, {"deviceScaleFactor", 2.625}, {"mobile", true}, {"screenWidth", 412},
            {"screenHeight", 915}}},
      {"Network.setUserAgentOverride", Json{{"userAgent", MOBILE_UA}, {"platform", "Android"}}},
      {"Emulation.setTouchEmulationEnabled", Json{{"enabled", true}, {"maxTouchPoints", 5}}},
  };
  for (const auto& [method, params] : commands) {
    try {
      // Each command is tried on its own; a failure leaves the page partly emulated and does not
      // stop the rest.
      cdp_call(ws, method, params, pending, PC_EMULATION_TIMEOUT_SECONDS);
    } catch (const std::exception&) {
    }
  }
}

PageSession connect_page() {
  const Json target = choose_target();
  const std::string url = ci::text_field(target, "webSocketDebuggerUrl");
  PageSession session;
  session.ws = std::make_shared<PageSocket>(
      qiv::platform::websocket_connect(url, PC_PAGE_CONNECT_TIMEOUT_SECONDS, PC_PAGE_CONNECT_TIMEOUT_SECONDS), url);
  // If Network.enable fails, the socket is closed and the error rethrown. No target id or
  // generation has been recorded yet, and a close failure is swallowed so the original error
  // surfaces.
  try {
    cdp_call(*session.ws, "Network.enable", Json::object(), &session.pending);
  } catch (...) {
    try {
      session.ws->close();
    } catch (const std::exception&) {
    }
    throw;
  }
  try {
    // Page.enable is optional; its failure is ignored.
    cdp_call(*session.ws, "Page.enable", Json::object(), &session.pending);
  } catch (const std::exception&) {
  }
  apply_mobile_emulation(*session.ws, &session.pending);
  // The short receive timeout is set only after setup.
  session.ws->set_receive_timeout(0.5);

  const std::string target_id = ci::present_text_field(target, "id");
  // The id is recorded first, then the socket is stamped with the generation bound to it.
  set_bound_target_id(target_id);
  _bind_page_target_generation(*session.ws, target_id);

  // A missing marker gives an empty map, so the bind line shows placeholders.
  const Json marker = ci::read_identity_marker().value_or(Json::object());
  std::cout << "[PC浏览器] ✅ V3 Chrome 身份核验通过：PID " << shown(marker, "pid") << "；产品 "
            << shown(marker, "browser") << "；target " << qiv::console_safe(qiv::text::slice(target_id, 0, 40))
            << "；URL " << shown(target, "safeUrl") << "。" << std::endl;
  return session;
}

std::filesystem::path find_chrome() {
  namespace fs = std::filesystem;
  // The install folders are tried first; error_code overloads make a filesystem error count as
  // absent.
  for (const char* installed : {R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
                                R"(C:\Program Files (x86)\Google\Chrome\Application\chrome.exe)"}) {
    std::error_code ec;
    if (fs::exists(installed, ec)) return installed;
  }
  const std::string path = qiv::settings::env("PATH").value_or("");
  // "chrome.exe" is tried in every search-path folder before "chrome"; a candidate must be a
  // regular file that can be executed.
  for (const char* name : {"chrome.exe", "chrome"}) {
    for (const std::string& folder : qiv::text::split(path, ":")) {
      if (folder.empty()) continue;
      const fs::path candidate = fs::path(folder) / name;
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  throw std::runtime_error("找不到 Google Chrome。请先安装 Chrome。");
}

Json cdp_targets() {
  // This also requires the window, unlike ensure_mobile_chrome's validation, and returns only the
  // target list.
  return ci::validate_dedicated_browser({.require_marker = true, .require_window = true})["targets"];
}

}  // namespace qiv_pc_mobile_runner

/*
 * Turns whatever process listens on PC_CDP_PORT into a ChromeIdentity. It first checks the
 * listener as the dedicated browser, then checks the expected pid if one is given, then checks the
 * identity marker if one is demanded. Only then are DevTools /json/version and /json/list fetched,
 * and the list is reduced to connectable page targets. validate_dedicated_browser calls through a
 * replaceable slot whose initial value is the direct gate. wait_for_dedicated_browser repeats that
 * call until it succeeds or the clock passes its deadline. The checks run in a fixed order, so the
 * error a caller sees names the first one that failed.
 */
#include "qiv_pc_chrome_identity/browser_validation.hpp"

#include <chrono>

#include "qiv_pc_chrome_identity/app_window.hpp"
#include "qiv_pc_chrome_identity/browser_verification.hpp"
#include "qiv_pc_chrome_identity/devtools_http.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "qiv_pc_chrome_identity/page_target_health.hpp"
#include "util/text.hpp"

namespace qiv_pc_chrome_identity {
namespace {

// Message for a DevTools read that failed after the process checks passed; `kind` is the
// CdpHttpFailure kind, such as "TimeoutError" or "HTTPError".
std::string read_failure(long long pid, const std::string& kind) {
  return "PID " + std::to_string(pid) + " 已监听 9333，但 CDP 身份读取失败：" + kind + "。";
}

// Checks run in this order. The marker must be a non-empty map whose pid equals the listener's.
// Its port must be PC_CDP_PORT. Its profile must normalise to PROFILE_DIR. With require_window,
// its window_hwnd must be owned by that same pid. An absent field reads as 0, so a marker without
// a pid never matches a real listener.
void check_marker(const Json& marker, long long pid, bool require_window) {
  if (!marker.is_object() || marker.empty() || whole_number_field_or_zero(marker, "pid") != pid)
    throw ChromeIdentityError("9333 虽由符合参数的 Chrome 监听，但没有当前 V3 控制中心的身份记录。");
  if (whole_number_field_or_zero(marker, "port") != PC_CDP_PORT)
    throw ChromeIdentityError("V3 Chrome 身份记录中的端口不一致。");
  // Compared in canonical form, exactly as the file system names folders.
  const std::string profile = present_text_field(marker, "profile");
  if (profile.empty() || _normalized_path(profile) != _normalized_path(PROFILE_DIR().string()))
    throw ChromeIdentityError("V3 Chrome 身份记录中的 profile 不一致。");
  if (require_window) {
    const long long window = whole_number_field_or_zero(marker, "window_hwnd");
    // window_pid answers 0 for a window that no longer exists, so a closed window is refused
    // exactly like one owned by another process.
    if (window == 0 || window_pid(window) != pid)
      throw ChromeIdentityError("V3 左侧嵌入窗口尚未与 9333 Chrome PID 建立一致性。");
  }
}

}  // namespace

Json validate_dedicated_browser_direct(const BrowserDemand& demand) {
  const std::optional<Json> process = listener_process(PC_CDP_PORT);
  if (!process) throw ChromeIdentityError("V3 专用 CDP 9333 当前没有监听进程。");
  // The process checks run before any HTTP request, so a listener that is not the dedicated
  // browser is refused without being queried.
  verify_v3_process(*process);
  const long long pid = whole_number_field_or_zero(*process, "pid");
  if (demand.expected_pid && *demand.expected_pid != pid)
    throw ChromeIdentityError("V3 启动的 Chrome PID " + std::to_string(*demand.expected_pid) + " 与 9333 监听 PID " +
                              std::to_string(pid) + " 不一致。");

  const std::optional<Json> marker = read_identity_marker();
  // An absent marker reaches check_marker as null and is refused there. Without require_marker,
  // the marker is only attached to the result and never checked.
  if (demand.require_marker) check_marker(marker.value_or(Json()), pid, demand.require_window);

  Json version, list;
  // Only CdpHttpFailure is turned into a ChromeIdentityError; any other exception from these
  // fetches passes through unchanged.
  try {
    version = fetch_cdp_json("/json/version");
    // A reply of another shape is a failed read, never a crash.
    if (!version.is_object()) throw CdpHttpError("VersionNotAnObject", "DevTools /json/version");
    list = fetch_cdp_json("/json/list");
  } catch (const CdpHttpFailure& e) {
    throw ChromeIdentityError(read_failure(pid, e.kind()));
  }

  const std::string browser = present_text_field(version, "Browser");
  if (!qiv::text::starts_with(browser, "Chrome/"))
    throw ChromeIdentityError("9333 产品标识不是 Google Chrome：" + (browser.empty() ? std::string("空") : browser) + "。");
  if (!list.is_array()) throw ChromeIdentityError("9333 未返回有效的 CDP target 列表。");

  Json targets = Json::array();
  // Items that _is_connectable_page_target rejects are dropped. Each kept item is copied with
  // safeUrl added, and a missing url gives an empty safeUrl.
  for (const Json& item : list) {
    if (!_is_connectable_page_target(item)) continue;
    Json copy = item;
    const Json* url = field(item, "url");
    copy["safeUrl"] = _safe_target_url(url ? *url : Json());
    targets.push_back(std::move(copy));
  }

  Json identity = Json::object();
  identity["pid"] = pid;
  identity["process"] = *process;
  identity["browser"] = browser;
  identity["protocol"] = present_text_field(version, "Protocol-Version");
  identity["browser_websocket_url"] = present_text_field(version, "webSocketDebuggerUrl");
  identity["targets"] = std::move(targets);
  // Null when no marker file could be read as a map.
  identity["marker"] = marker.value_or(Json());
  return identity;
}

qiv::HookSlot<Json(const BrowserDemand&)>& validate_dedicated_browser_slot() {
  static qiv::HookSlot<Json(const BrowserDemand&)> slot(validate_dedicated_browser_direct);
  return slot;
}

Json validate_dedicated_browser(const BrowserDemand& demand) { return validate_dedicated_browser_slot().get()(demand); }

Json wait_for_dedicated_browser(std::optional<long long> expected_pid, double timeout, qiv::Clock& clock) {
  using namespace std::chrono;
  // A timeout of 0 or less makes the deadline equal to now, so no attempt runs and the default
  // message is thrown. With the default of 15 s there are at most about 60 pauses of 0.25 s.
  const auto deadline = clock.monotonic() + duration_cast<steady_clock::duration>(duration<double>(timeout > 0 ? timeout : 0));
  std::optional<std::string> last_error;
  while (clock.monotonic() < deadline) {
    try {
      // Only expected_pid is passed, so no marker or window is demanded while waiting. Every
      // std::exception counts as "not ready yet", and only the last message is kept.
      return validate_dedicated_browser({.expected_pid = expected_pid});
    } catch (const std::exception& e) {
      last_error = e.what();
    }
    clock.sleep_for(milliseconds(250));
  }
  throw ChromeIdentityError(last_error.value_or("V3 Chrome 启动超时。"));
}

}  // namespace qiv_pc_chrome_identity

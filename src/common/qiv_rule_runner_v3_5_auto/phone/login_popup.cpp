/*
 * Dismisses the site's quick-login pop-up on the phone in two halves. _android_click_exact_qiv_no
 * reads a UI Automator dump, finds the pop-up and its button by resource id and text, and taps the
 * button's centre with adb, or a fixed screen ratio when the dump gives no usable bounds.
 * _handle_login_popup_direct then waits and asks the probe slot; its direct implementation runs
 * kProbeScript in the page and records in last_probe whether the script answered or failed.
 */
#include "qiv_rule_runner_v3_5_auto/phone/login_popup.hpp"

#include <chrono>
#include <cmath>
#include <iostream>
#include <regex>

#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_rule_runner_v3_5_auto/page_script.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/adb_bridge.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/ui_dump.hpp"
#include "util/clock.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

namespace core = qiv_single_bet_test_v1_5;
using qiv::Json;

constexpr double kProbeSeconds = 5;

// The probe: "visible" in the sense of the site's own pop-up code. A probe that cannot
// read an iframe passes it over; any other failure throws out of the script.
constexpr const char* kProbeScript = R"JS((function () {
  function visible(el) {
    var st = getComputedStyle(el);
    if (st.display === "none" || st.visibility === "hidden") return false;
    return el.offsetWidth > 0 || el.offsetHeight > 0 || el.getClientRects().length > 0;
  }
  var docs = [document];
  var frames = document.getElementsByTagName("iframe");
  for (var i = 0; i < frames.length; i++) {
    try { if (frames[i].contentDocument) docs.push(frames[i].contentDocument); } catch (e) {}
  }
  for (var d = 0; d < docs.length; d++) {
    var box = docs[d].getElementById("C_alert_confirm"), no = docs[d].getElementById("C_no_btn");
    if (!box || !no) continue;
    if (visible(box) && visible(no)) return true;
  }
  return false;
})())JS";

// An id equal to `name` or ending in ":id/" + name.
bool id_is(const std::string& id, const std::string& name) {
  // Matches a bare id or a package-qualified one such as com.android.chrome:id/C_no_btn, but not
  // an id like my_C_no_btn that only ends with the name.
  return id == name || qiv::text::ends_with(id, ":id/" + name);
}

// What the engine's own probe did at its last call on this thread: its "not visible"
// also stands for "could not look", which must never confirm a tap.
enum class ProbeOutcome { none, answered, failed };
// Kept per thread so probes on different threads do not mix; _handle_login_popup_direct resets it
// to none before asking the slot, so a slot that never reaches the direct probe leaves none and
// its answer is taken as it stands.
thread_local ProbeOutcome last_probe = ProbeOutcome::none;

}  // namespace

bool _exact_qiv_no_popup_visible_direct(qiv::platform::WebSocket& ws, core::PendingEventQueue* pending) {
  try {
    // Any result that is_set accepts counts as seen; a throw from the evaluation is recorded as
    // failed and reads as not visible.
    const bool seen = qiv::json::is_set(evaluate_in_page(ws, pending, kProbeScript, kProbeSeconds));
    last_probe = ProbeOutcome::answered;
    return seen;
  } catch (...) {
    last_probe = ProbeOutcome::failed;
    return false;
  }
}

std::optional<std::pair<int, int>> _android_screen_size() {
  const auto [ok, out] = _adb_capture({"shell", "wm", "size"}, 8);
  if (!ok) return std::nullopt;
  // regex_search takes the first WxH in the output, so Physical size: 1080x2400 gives (1080,
  // 2400); digits too large for int make stoi throw and give nothing.
  static const std::regex size_re("(\\d+)\\s*x\\s*(\\d+)");
  std::smatch m;
  if (!std::regex_search(out, m, size_re)) return std::nullopt;
  try {
    const int w = std::stoi(m[1].str()), h = std::stoi(m[2].str());
    if (w <= 0 || h <= 0) return std::nullopt;
    return std::make_pair(w, h);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::pair<int, int>> _parse_bounds_center(const std::string& bounds) {
  static const std::regex bounds_re("\\[(\\d+),(\\d+)\\]\\[(\\d+),(\\d+)\\]");
  std::smatch m;
  // regex_match needs the whole text in this form: [10,20][110,60] gives (60, 40), while
  // [0,0][0,0] has no area and gives nothing, which leads to the ratio fallback.
  if (!std::regex_match(bounds, m, bounds_re)) return std::nullopt;
  long long v[4];
  try {
    for (int i = 0; i < 4; ++i) v[i] = std::stoll(m[i + 1].str());
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (v[2] <= v[0] || v[3] <= v[1]) return std::nullopt;
  return std::make_pair(static_cast<int>((v[0] + v[2]) / 2), static_cast<int>((v[1] + v[3]) / 2));
}

std::optional<std::pair<int, int>> _parse_bounds_center(const std::string* bounds) {
  return _parse_bounds_center(bounds ? *bounds : std::string());
}

std::optional<PopupTapResult> _android_click_exact_qiv_no() {
  const auto dump = read_ui_dump(POPUP_DUMP_FILE);
  if (!dump) return std::nullopt;
  bool popup_found = false, button_found = false, fallback_needed = false;
  std::optional<std::pair<int, int>> target;
  // Every node is scanned, so a later matching button with valid bounds overwrites an earlier
  // target; fallback_needed only matters when no matching button had valid bounds.
  for (const UiNode& node : *dump) {
    if (id_is(node.resource_id, "C_alert_confirm")) popup_found = true;
    if (id_is(node.resource_id, "C_no_btn") && node.text == "否") {
      button_found = true;
      if (const auto centre = _parse_bounds_center(node.bounds))
        target = centre;
      else
        fallback_needed = true;
    }
  }
  if (!popup_found || !button_found) return std::nullopt;
  PopupTapResult tap;
  tap.mode = "bounds";
  // Fallback example: a 1080x2400 screen gives 1080 * 0.2533… = 273.6, rounded to 274, and 2400 *
  // 0.9101… = 2184.27, rounded to 2184.
  if (!target && fallback_needed) {
    const auto size = _android_screen_size();
    if (!size) return std::nullopt;
    // Halfway values go to the even neighbour (the default rounding mode).
    target = std::make_pair(static_cast<int>(std::nearbyint(size->first * POPUP_NO_X_RATIO)),
                            static_cast<int>(std::nearbyint(size->second * POPUP_NO_Y_RATIO)));
    tap.mode = "verified_ratio";
    std::cout << "[自动登录] 检测到 C_no_btn，但UI bounds=0；使用已验证比例坐标点击“否” (" << target->first << ","
              << target->second << ")。" << std::endl;
  }
  if (!target) return std::nullopt;
  tap.x = target->first;
  tap.y = target->second;
  // The tap goes through _adb_capture, so a missing adb or a failed tap gives nothing and prints
  // nothing.
  if (!_adb_capture({"shell", "input", "tap", std::to_string(tap.x), std::to_string(tap.y)}, 8).first)
    return std::nullopt;
  return tap;
}

bool _handle_login_popup_direct(qiv::platform::WebSocket& ws, core::PendingEventQueue* pending) {
  const auto tap = _android_click_exact_qiv_no();
  if (!tap) return false;
  // Gives the page time to react to the tap before the probe looks.
  phone_pause(0.9);
  const std::string point = std::to_string(tap->x) + "," + std::to_string(tap->y);
  // The probe decides; a probe that could not look confirms nothing.
  last_probe = ProbeOutcome::none;
  bool visible = true, failed = false;
  try {
    // Asked through the slot so a replaced probe is honoured; failed is true when the direct probe
    // recorded a failure or the slot itself threw.
    visible = _exact_qiv_no_popup_visible().get()(ws, pending);
    failed = last_probe == ProbeOutcome::failed;
  } catch (...) {
    failed = true;
  }
  if (failed) {
    std::cout << "[自动登录] 已点击 C_no_btn (" << point << ")，但无法确认网页弹窗已消失；本轮继续等待。" << std::endl;
    return false;
  }
  if (visible) {
    std::cout << "[自动登录] 已点击 C_no_btn (" << point << ")，但网页弹窗仍可见；本轮继续等待。" << std::endl;
    return false;
  }
  std::cout << "[自动登录] ✅ 已精确点击“否”并确认弹窗消失 (" << point << ")。" << std::endl;
  return true;
}

}  // namespace qiv_rule_runner_v3_5_auto

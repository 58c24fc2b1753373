/*
 * Answers the site's quick-login pop-up and keeps the bound page on the site. Each pop-up query
 * wraps the two embedded scripts into one page expression, evaluates it and reads the reply as a
 * boolean. pc_popup_no asks the visibility test held in the runner slot both before and after
 * clicking "否", so whatever function that slot holds decides both checks. ensure_qiv_page reads
 * the current address and sends a navigation only when that address is not the site.
 */
#include "qiv_pc_mobile_runner/login/quick_login_popup.hpp"

#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/login/kick_notice.js.hpp"
#include "qiv_pc_mobile_runner/login/quick_login_popup.js.hpp"
#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "qiv_pc_mobile_runner/runner_slots.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_rule_runner_v3_5_auto/page_session.hpp"
#include "util/json_value.hpp"

namespace qiv_pc_mobile_runner {

using qiv::Json;
using qiv_single_bet_test_v1_5::cdp_call;

namespace {

// Both embedded scripts are placed inside one immediately invoked function, so their definitions
// are in scope and the value of `entry()` becomes the value of the whole expression.
std::string popup_script(const char* entry) {
  return "(function () {\n" + std::string(qiv::embedded::kick_notice_js) + "\n" +
         std::string(qiv::embedded::quick_login_popup_js) + "\nreturn " + entry + "();\n})()";
}

// Runtime.evaluate sent directly: the value read as a boolean, false when missing.
bool evaluate_flag(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const std::string& script) {
  // returnByValue asks Chrome for the result as a plain JSON value rather than a remote object
  // handle, so result.value can be read directly.
  const Json reply =
      cdp_call(ws, "Runtime.evaluate", Json{{"expression", script}, {"returnByValue", true}}, pending, 6);
  return qiv::json::is_set(qiv::json::member(qiv::json::member(reply, "result"), "value"));
}

}  // namespace

bool pc_popup_visible(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  // Any evaluation or transport error is swallowed here, so a failed probe reads the same as a
  // hidden pop-up.
  try {
    return evaluate_flag(ws, pending, popup_script("qivQuickLoginPopupVisible"));
  } catch (const std::exception&) {
  }
  return false;
}

bool pc_popup_no(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  // The slot is read instead of calling pc_popup_visible directly, so a replaced test governs both
  // the pre-check and the post-check.
  auto& visible = runner_slots().pc_popup_visible;
  if (!visible.get()(ws, pending)) return false;
  try {
    // A false answer from the page script means no click was made, so the function returns at once
    // without the pause.
    if (!evaluate_flag(ws, pending, popup_script("qivQuickLoginPopupAnswerNo"))) return false;
    // The pause gives the page time to remove the pop-up. A pop-up still shown afterwards is
    // reported as not closed.
    runner_sleep(0.5);
    if (visible.get()(ws, pending)) {
      print_line("[PC自动登录] 已点击“否”，但弹窗仍在；继续等待。");
      return false;
    }
    print_line("[PC自动登录] ✅ 已关闭简易密码弹窗。");
    return true;
  } catch (const std::exception&) {
  }
  return false;
}

bool pc_click_nav(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const std::vector<std::string>& texts) {
  return qiv_rule_runner_v3_5_auto::_dom_click_exact_text(ws, pending, texts);
}

void ensure_qiv_page(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  std::string url;
  try {
    url = qiv_rule_runner_v3_5_auto::_page_url().get()(ws, pending);
  } catch (const std::exception&) {
  }
  // Errors reading the address are swallowed above, and a failed read falls through to navigation.
  // Only the navigation command below can throw.
  if (_is_qiv_url(url)) return;
  cdp_call(ws, "Page.navigate", Json{{"url", QIV_URL()}}, pending, 12);
  // A fixed pause follows the navigation. No load event is awaited.
  runner_sleep(2.0);
}

}  // namespace qiv_pc_mobile_runner

/*
 * Page and session helpers used around automatic login: reading the page URL, checking that the
 * page is on the site's host, clicking a visible element by its exact text, saving and restoring
 * the learned site session, and a two-round health check. The *_direct functions are slot
 * defaults, and the checks call through the _page_url and _page_is_qiv slots, so replacements
 * apply. The health check needs a complete session. It then confirms twice that the page is on the
 * site and that a live-list fetch returns a valid game list, and it prints a line for the outcome.
 */
#include "qiv_rule_runner_v3_5_auto/page_session.hpp"

#include <cxxabi.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <typeinfo>

#include "qiv_rule_runner_v3_3/game_list.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_rule_runner_v3_5_auto/error_kind.hpp"
#include "qiv_rule_runner_v3_5_auto/page_script.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "qiv_single_bet_test_v1_5/protocol_bodies.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "util/clock.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace core = qiv_single_bet_test_v1_5;
using qiv::Json;

namespace {

// The click script; __TEXTS__ is the JSON list of wanted texts.
constexpr std::string_view kClickScript = R"JS((function () {
  var wanted = new Set(__TEXTS__);
  function norm(el) {
    var t = el.innerText || el.textContent || el.value || "";
    return String(t).replace(/\s+/g, " ").trim();
  }
  function visible(el) {
    var doc = el.ownerDocument, win = doc && doc.defaultView;
    if (!win) return false;
    var st = win.getComputedStyle(el);
    if (!st || st.display === "none" || st.visibility === "hidden") return false;
    return !!(el.offsetWidth || el.offsetHeight || el.getClientRects().length);
  }
  function clickable(el) {
    var tag = String(el.tagName || "").toLowerCase();
    return tag === "a" || tag === "button" || el.getAttribute("role") === "button" ||
      typeof el.onclick === "function" || el.hasAttribute("tabindex");
  }
  var docs = [document];
  var frames = document.querySelectorAll("iframe");
  for (var f = 0; f < frames.length; f++) {
    try {
      var d = frames[f].contentDocument;
      if (d && d.documentElement) docs.push(d);
    } catch (e) {}
  }
  for (var i = 0; i < docs.length; i++) {
    var els = docs[i].querySelectorAll("a,button,[role=button],div,span,li,td");
    for (var j = 0; j < els.length; j++) {
      var el = els[j];
      try {
        if (!visible(el)) continue;
        var text = norm(el);
        if (!wanted.has(text)) continue;
        var target = null, node = el;
        for (var level = 0; level < 4 && node && node.nodeType === 1; level++) {
          if (clickable(node) && visible(node)) { target = node; break; }
          node = node.parentElement;
        }
        (target || el).click();
        return {clicked: true, text: text};
      } catch (e) {}
    }
  }
  return {clicked: false};
})())JS";

// Each line passes console_safe and is flushed.
void print_line(const std::string& line) { std::cout << qiv::console_safe(line) << std::endl; }

// The message is folded to one line, with CR and LF turned into spaces, and cut to 120 characters.
// Example: round 2 with kind GameListReplyInvalid gives "…盘口健康检查 2/2 未通过：GameListReplyInvalid: …".
std::string failure_line(int check, const std::string& kind, const std::string& message) {
  std::string one_line = qiv::text::replace_all(qiv::text::replace_all(message, "\r", " "), "\n", " ");
  return "[自动登录] 盘口健康检查 " + std::to_string(check) + "/2 未通过：" + kind + ": " +
         qiv::text::slice(one_line, 0, 120);
}

}  // namespace

// The hostname must equal the target host exactly, so a subdomain does not count, and an empty
// host never matches.
bool url_is_site(std::string_view url) {
  const std::string host = qiv::url::hostname(url);
  return !host.empty() && host == core::target_host();
}

std::string _page_url_direct(qiv::platform::WebSocket& ws, core::PendingEventQueue* pending) {
  // The expression always evaluates to a string in the page; text_of turns the returned value into
  // std::string.
  const Json value = evaluate_in_page(ws, pending, "String(location.href || '')", PAGE_URL_TIMEOUT_SECONDS);
  return qiv::json::text_of(value);
}

// Any exception from the URL slot counts as not being on the site.
bool _page_is_qiv_direct(qiv::platform::WebSocket& ws, core::PendingEventQueue* pending) {
  try {
    return url_is_site(_page_url().get()(ws, pending));
  } catch (...) {
    return false;
  }
}

// Each wanted text is passed through repaired_utf8 and the list is inserted as a JSON array. In
// the page, the script scans the top document and every frame whose document it can reach,
// skipping frames that throw. It looks for visible elements whose whitespace-collapsed text equals
// a wanted text exactly. It walks up to four levels, starting at the element itself, to find a
// visible clickable node, and clicks that node or else the element. It stops after the first
// click. Any failure, including a timeout, returns false.
bool _dom_click_exact_text(qiv::platform::WebSocket& ws, core::PendingEventQueue* pending,
                           const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const std::string& t : texts) list.push_back(qiv::text::repaired_utf8(t));
  const std::string script = fill_script_markers(kClickScript, {{"__TEXTS__", qiv::json::dump(list, -1)}});
  try {
    const Json answer = evaluate_in_page(ws, pending, script, DOM_CLICK_TIMEOUT_SECONDS);
    return qiv::json::member(answer, "clicked") == true;
  } catch (...) {
    return false;
  }
}

void _reset_learned_session() { core::clear_site_session(); }

Json _session_snapshot() {
  const core::SiteSession s = core::site_session();
  // The snapshot keeps the session's uid, ver, ts and transform URL under short keys, which
  // _restore_session_snapshot reads back.
  return Json{{"uid", s.session_uid}, {"ver", s.session_ver}, {"ts", s.session_ts}, {"url", s.transform_url}};
}

void _restore_session_snapshot(const Json& snap) {
  // A value that is not an object is ignored; otherwise all four fields are replaced together.
  if (!snap.is_object()) return;
  using qiv::json::member;
  using qiv::json::text_of;
  core::set_site_session(core::SiteSession{text_of(member(snap, "uid")), text_of(member(snap, "ver")),
                                           text_of(member(snap, "ts")), text_of(member(snap, "url"))});
}

bool _session_snapshot_complete(const Json& snap) {
  using qiv::json::is_set;
  using qiv::json::member;
  // ts is not required, so a snapshot without it still counts as complete.
  return snap.is_object() && is_set(member(snap, "uid")) && is_set(member(snap, "ver")) &&
         is_set(member(snap, "url"));
}

bool _session_health_check(qiv::platform::WebSocket& ws, core::PendingEventQueue* pending) {
  // An incomplete session fails at once, without printing a line.
  if (!core::site_session().complete()) return false;
  // Each round first checks that the page is on the site, treating an exception as not on the
  // site. It then fetches the live list within HEALTH_CHECK_FETCH_SECONDS. A reply with a fault is
  // raised as GameListReplyInvalid, so it is printed through kind_name like any other failure. The
  // first failure ends the check with false.
  for (int check = 1; check <= 2; ++check) {
    bool on_site = false;
    try {
      on_site = _page_is_qiv().get()(ws, pending);
    } catch (...) {
      on_site = false;
    }
    if (!on_site) {
      print_line("[自动登录] 健康检查发现手机页面已经离开 QIV，本轮不判定恢复成功。");
      return false;
    }
    try {
      const std::string reply = core::page_fetch(ws, pending, core::live_list_body(), HEALTH_CHECK_FETCH_SECONDS);
      const std::string fault = qiv_rule_runner_v3_3::game_list_reply_fault(reply);
      if (!fault.empty()) throw GameListReplyInvalid("盘口回复不是赛事列表：" + fault);
    } catch (const std::exception& e) {
      print_line(failure_line(check, kind_name(e), e.what()));
      return false;
    } catch (...) {
      print_line(failure_line(check, "UnknownError", "未知错误"));
      return false;
    }
    // The pause comes only between the two rounds, not after the last one.
    if (check == 1) qiv::default_clock().sleep_for(std::chrono::milliseconds(HEALTH_CHECK_PAUSE_MS));
  }
  // Reached only after both rounds pass.
  print_line("[自动登录] ✅ 连续两次盘口读取成功，确认 QIV 会话稳定。");
  return true;
}

}  // namespace qiv_rule_runner_v3_5_auto

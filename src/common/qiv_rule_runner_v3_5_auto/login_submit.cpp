/*
 * Builds two page scripts, each a shared prelude plus a body, and fills their markers through
 * fill_script_markers. _try_submit_login_direct loads the saved account, checks the page through
 * the _page_is_qiv slot, and only then evaluates either the saved-account script or the browser
 * script. Both the page's reply and the locally built off-site reply pass through login_answer. It
 * keeps only the keys listed in kAnswerKeys, each with the kind of value that key expects.
 */
#include "qiv_rule_runner_v3_5_auto/login_submit.hpp"

#include <optional>
#include <string_view>

#include "qiv_credentials/credentials.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_rule_runner_v3_5_auto/page_script.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "util/json_value.hpp"

namespace qiv_rule_runner_v3_5_auto {
using qiv::Json;

namespace {

// What both scripts share: the site check, visibility, the documents searched (the top
// document, then each accessible iframe), the password input, the account candidates
// and the login control.
constexpr std::string_view kPrelude = R"JS(
  var HOST = __SITE_HOST__;
  var PATTERN = /user|account|login|member|username|userid|mobile|phone|帐号|賬號|账号|用戶|用户|會員|会员/;
  var CONTROL = /登入|登录|登錄|login|sign\s*in|submit|確定|确定/;
  var SKIP = ["password", "hidden", "submit", "button", "checkbox", "radio", "file", "image", "reset"];
  function onSite(doc) {
    try { return String(doc.location.hostname || "").toLowerCase() === HOST; } catch (e) { return false; }
  }
  function sized(el) { return !!(el.offsetWidth || el.offsetHeight || el.getClientRects().length); }
  function styledAndSized(el) {
    var doc = el.ownerDocument, win = doc && doc.defaultView;
    if (!win) return false;
    var st = win.getComputedStyle(el);
    return !!st && st.display !== "none" && st.visibility !== "hidden" && sized(el);
  }
  function docs() {
    var out = [document], frames = document.querySelectorAll("iframe");
    for (var i = 0; i < frames.length; i++) {
      try {
        var d = frames[i].contentDocument;
        if (d && d.documentElement) out.push(d);
      } catch (e) {}
    }
    return out;
  }
  function typeOf(el) { return String(el.getAttribute("type") || "").toLowerCase(); }
  function findPassword(visible) {
    var ds = docs();
    for (var i = 0; i < ds.length; i++) {
      var inputs = ds[i].querySelectorAll("input");
      for (var j = 0; j < inputs.length; j++)
        if (typeOf(inputs[j]) === "password" && visible(inputs[j])) return inputs[j];
    }
    return null;
  }
  function candidates(doc, pwd, visible) {
    var out = [], inputs = doc.querySelectorAll("input");
    for (var i = 0; i < inputs.length; i++) {
      var el = inputs[i];
      if (el === pwd || SKIP.indexOf(typeOf(el)) >= 0 || !visible(el)) continue;
      out.push(el);
    }
    return out;
  }
  function attrText(el) {
    return ["name", "id", "placeholder", "autocomplete", "aria-label"].map(function (a) {
      return el.getAttribute(a) || "";
    }).join(" ");
  }
  function loginControl(doc, visible) {
    var els = doc.querySelectorAll("button,input,a");
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      if (String(el.tagName).toLowerCase() === "input" && typeOf(el) !== "submit" && typeOf(el) !== "button") continue;
      if (!visible(el)) continue;
      var text = [el.innerText || "", el.value || "", el.textContent || ""].join(" ").trim().toLowerCase();
      if (CONTROL.test(text)) return el;
    }
    return null;
  }
  function submitLogin(doc, pwd, user, visible) {
    var control = loginControl(doc, visible);
    if (control) { control.click(); return true; }
    var form = pwd.form || (user && user.form);
    if (!form) return false;
    if (typeof form.requestSubmit === "function") form.requestSubmit(); else form.submit();
    return true;
  }
)JS";

// Visibility here requires a computed style that is neither hidden nor display none, plus a size.
// The password's own document is checked for the host again, because it may sit in an iframe. The
// user field is picked in this order: a candidate whose attributes or label text match PATTERN;
// else the last candidate before the password, from the password's form if any share it, else from
// all; else the first candidate in that form; else the first candidate. Submission happens only
// when both fields read non-empty after filling.
constexpr std::string_view kSavedAccountBody = R"JS(
  var USERNAME = __USERNAME__, PASSWORD = __PASSWORD__;
  var visible = styledAndSized;
  function none(offSite) {
    var a = {loginPage: false, ready: false, submitted: false, source: "saved", passwordFound: false,
             userFound: false, userFilled: false, passwordFilled: false};
    if (offSite) a.offSite = true;
    return a;
  }
  if (!onSite(document)) return none(true);
  var pwd = findPassword(visible);
  if (!pwd) return none(false);
  var doc = pwd.ownerDocument;
  if (!onSite(doc)) return none(true);
  var all = doc.querySelectorAll("input"), count = 0;
  for (var i = 0; i < all.length; i++) if (visible(all[i])) count++;
  var cands = candidates(doc, pwd, visible), user = null;
  function labelText(el) {
    var parts = [];
    if (el.labels && el.labels.length) {
      for (var k = 0; k < el.labels.length; k++) parts.push(el.labels[k].textContent || "");
    } else {
      var box = el.closest("label,div,td,li");
      if (box) parts.push(box.textContent || "");
    }
    return parts.join(" ");
  }
  for (var c = 0; c < cands.length && !user; c++)
    if (PATTERN.test((attrText(cands[c]) + " " + labelText(cands[c])).toLowerCase())) user = cands[c];
  if (!user) {
    var pool = pwd.form ? cands.filter(function (el) { return el.form === pwd.form; }) : [];
    if (!pool.length) pool = cands;
    for (var p = 0; p < pool.length; p++)
      if (pool[p].compareDocumentPosition(pwd) & Node.DOCUMENT_POSITION_FOLLOWING) user = pool[p];
  }
  if (!user && pwd.form) {
    for (var q = 0; q < cands.length && !user; q++) if (cands[q].form === pwd.form) user = cands[q];
  }
  if (!user && cands.length) user = cands[0];
  if (!user) {
    return {loginPage: true, ready: false, submitted: false, source: "saved", passwordFound: true, userFound: false,
            userFilled: false, passwordFilled: false, visibleInputCount: count};
  }
  function fill(el, value) {
    var win = el.ownerDocument.defaultView || window;
    try { el.removeAttribute("readonly"); } catch (e) {}
    try { el.removeAttribute("disabled"); } catch (e) {}
    try { el.focus(); } catch (e) {}
    try {
      var desc = Object.getOwnPropertyDescriptor(win.HTMLInputElement.prototype, "value");
      if (desc && desc.set) desc.set.call(el, value); else el.value = value;
    } catch (e) {}
    ["input", "change", "keyup", "blur"].forEach(function (name) {
      try { el.dispatchEvent(new win.Event(name, {bubbles: true})); } catch (e) {}
    });
  }
  fill(user, USERNAME);
  fill(pwd, PASSWORD);
  var userFilled = String(user.value || "").trim() !== "", passwordFilled = String(pwd.value || "") !== "";
  var ready = userFilled && passwordFilled;
  var submitted = ready ? submitLogin(doc, pwd, user, visible) : false;
  return {loginPage: true, ready: ready, submitted: submitted, source: "saved", passwordFound: true, userFound: true,
          userFilled: userFilled, passwordFilled: passwordFilled, visibleInputCount: count, userType: typeOf(user)};
)JS";

// Visibility here is size only, and labels are not consulted. Nothing is filled. The script
// submits only when the password and the chosen user field already hold values; otherwise it
// reports the credential flag it was given.
constexpr std::string_view kBrowserBody = R"JS(
  var CREDENTIAL_ERROR = __CREDENTIAL_ERROR__;
  var visible = sized;
  if (!onSite(document)) return {loginPage: false, ready: false, submitted: false, source: "browser", offSite: true};
  var pwd = findPassword(visible);
  if (!pwd) return {loginPage: false, ready: false, submitted: false, source: "browser"};
  var doc = pwd.ownerDocument;
  if (!onSite(doc)) return {loginPage: false, ready: false, submitted: false, source: "browser", offSite: true};
  var cands = candidates(doc, pwd, visible), user = null;
  for (var c = 0; c < cands.length && !user; c++)
    if (PATTERN.test(attrText(cands[c]).toLowerCase())) user = cands[c];
  if (!user && cands.length) user = cands[0];
  if (!(pwd.value && user && user.value))
    return {loginPage: true, ready: false, submitted: false, source: "browser", credentialError: CREDENTIAL_ERROR};
  return {loginPage: true, ready: true, submitted: submitLogin(doc, pwd, user, visible), source: "browser"};
)JS";

// Both parts run inside one function expression, so the body's return statements become the
// script's result and its variables stay local.
std::string wrap(std::string_view body) {
  return "(function () {" + std::string(kPrelude) + std::string(body) + "})()";
}

// onSite compares the page's lowercased hostname to this literal exactly.
std::string host_literal() { return qiv::json::js_literal(qiv_single_bet_test_v1_5::target_host()); }

enum class Kind { kBool, kInt, kText };
struct AnswerKey {
  std::string_view name;
  Kind kind;
};
// The table drives login_answer. For example, visibleInputCount passes when it is 3 but is dropped
// when it is "3" or 3.5, because it must be an integer.
constexpr AnswerKey kAnswerKeys[] = {
    {"loginPage", Kind::kBool},      {"ready", Kind::kBool},          {"submitted", Kind::kBool},
    {"source", Kind::kText},         {"passwordFound", Kind::kBool},  {"userFound", Kind::kBool},
    {"userFilled", Kind::kBool},     {"passwordFilled", Kind::kBool}, {"visibleInputCount", Kind::kInt},
    {"userType", Kind::kText},       {"credentialError", Kind::kBool}, {"credentialUnreadable", Kind::kBool},
    {"offSite", Kind::kBool},
};

bool of_kind(const Json& v, Kind kind) {
  switch (kind) {
    case Kind::kBool: return v.is_boolean();
    case Kind::kInt: return v.is_number_integer();
    case Kind::kText: return v.is_string();
  }
  return false;
}

}  // namespace

// The username, password and host enter the script only as literals made by js_literal.
std::string saved_account_login_script(const std::string& username, const std::string& password) {
  return fill_script_markers(wrap(kSavedAccountBody), {{"__USERNAME__", qiv::json::js_literal(username)},
                                                       {"__PASSWORD__", qiv::json::js_literal(password)},
                                                       {"__SITE_HOST__", host_literal()}});
}

// The flag is inserted as a bare true or false, not as a string.
std::string browser_login_script(bool credential_error) {
  return fill_script_markers(wrap(kBrowserBody), {{"__CREDENTIAL_ERROR__", credential_error ? "true" : "false"},
                                                  {"__SITE_HOST__", host_literal()}});
}

// A non-object answer gives an empty object. Listed keys whose values have the wrong kind are
// dropped the same way as unlisted keys.
Json login_answer(const Json& answer) {
  Json out = Json::object();
  if (!answer.is_object()) return out;
  for (const AnswerKey& key : kAnswerKeys) {
    const Json* v = qiv::json::find_member(answer, key.name);
    if (v && of_kind(*v, key.kind)) out[std::string(key.name)] = *v;
  }
  return out;
}

Json _try_submit_login_direct(qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending) {
  std::optional<qiv_credentials::SiteCredentials> account;
  bool credential_error = false;
  try {
    // Any exception while reading the account leaves no account and sets credential_error. The
    // browser script then runs, and the answer gains credentialUnreadable.
    account = qiv_credentials::load_credentials();
  } catch (const std::exception&) {
    account.reset();
    credential_error = true;
  }
  // The account never enters a page that is not the site.
  bool on_site = false;
  // An exception from the page check counts as off-site, so neither script is sent.
  try {
    on_site = _page_is_qiv().get()(ws, pending);
  } catch (...) {
    on_site = false;
  }
  Json answer;
  // The off-site answer is built here without touching the page. Its source still tells whether an
  // account loaded.
  if (!on_site) {
    answer = Json{{"loginPage", false}, {"ready", false}, {"submitted", false},
                  {"source", account ? "saved" : "browser"}, {"offSite", true}};
  } else {
    const std::string script =
        account ? saved_account_login_script(account->username, account->password) : browser_login_script(credential_error);
    try {
      // A failed evaluation or a non-object reply returns {}, which differs from the off-site
      // answer above.
      answer = evaluate_in_page(ws, pending, script, LOGIN_SCRIPT_TIMEOUT_SECONDS);
    } catch (...) {
      return Json::object();
    }
    if (!answer.is_object()) return Json::object();
  }
  Json out = login_answer(answer);
  // This flag is added after filtering, so it holds whether or not the page answered with it.
  if (!account && credential_error) out["credentialUnreadable"] = true;
  return out;
}

}  // namespace qiv_rule_runner_v3_5_auto

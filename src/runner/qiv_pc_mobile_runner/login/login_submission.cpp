/*
 * Runs one login attempt as a fixed sequence and reports it as a single result row. The steps are
 * the overlay checks, the hard-error check, the stored credentials, the control lookup, typing, a
 * length-only fill check, a second overlay check with a click or Enter, and proof of submission.
 * Each early exit returns a row built from result_head, with flags naming the step that stopped
 * it. The proof waits for a new login POST in the page's message stream, excluding request ids
 * queued before the click, and otherwise falls back to the popup and top-page checks.
 */
#include "qiv_pc_mobile_runner/login/login_submission.hpp"

#include <chrono>
#include <vector>

#include "qiv_credentials/credentials.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/login/input.hpp"
#include "qiv_pc_mobile_runner/login/kick_notice.hpp"
#include "qiv_pc_mobile_runner/login/login_slots.hpp"
#include "qiv_pc_mobile_runner/runner_slots.hpp"
#include "util/clock.hpp"
#include "util/json_value.hpp"
#include "util/settings.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace qiv_pc_mobile_runner {

using qiv::Json;
using qiv::json::member;
using qiv_single_bet_test_v1_5::cdp_call;

namespace {

const char* const kNotRun = "NOT_RUN";

// Every row says loginPage true; ready and submitted are set only by later steps.
Json result_head(bool ready = false, bool submitted = false) {
  return Json{{"loginPage", true}, {"ready", ready}, {"submitted", submitted}, {"source", "pc-deep-dom"}};
}

// Rows 1 to 6: the control finder did not run.
Json before_scan(Json row) {
  row["userInputScan"] = kNotRun;
  row["passwordInputScan"] = kNotRun;
  return row;
}

// Used only once both controls were found, so the found flags are always true; the filled flags
// default to true.
Json with_filled(Json row, bool user_filled = true, bool password_filled = true) {
  row["userFound"] = true;
  row["passwordFound"] = true;
  row["userFilled"] = user_filled;
  row["passwordFilled"] = password_filled;
  return row;
}

std::string error_text(const std::exception& e) {
  // Like the finder's error but cut to the first 120 characters.
  return error_kind_name(e) + ": " + qiv::text::slice(e.what(), 0, 120);
}

void type_into(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const Json& control,
               const std::string& text) {
  // Focus, clear, then insert the whole text in one Input.insertText; any error reaches the
  // caller's try.
  _pc_focus_backend(ws, pending, member(control, "backend"));
  _pc_clear_focused(ws, pending);
  cdp_call(ws, "Input.insertText", Json{{"text", text}}, pending, 6);
}

std::string request_id(const Json& message) {
  return qiv::json::text_of(member(member(message, "params"), "requestId"));
}

// The ids of the login requests already queued: they belong to earlier attempts.
std::set<std::string> queued_login_request_ids(const PendingEventQueue* pending) {
  std::set<std::string> ids;
  // A null queue gives an empty set, so every login request seen later counts as new.
  if (pending) {
    for (const Json& m : *pending) {
      if (_pc_is_login_request_event(m)) ids.insert(request_id(m));
    }
  }
  return ids;
}

}  // namespace

bool _pc_is_login_request_event(const Json& message) {
  // Only a Network.requestWillBeSent for a POST (any letter case) qualifies. Its URL must be
  // https, on the configured site host compared in lowercase, with a path ending in
  // /transform_nl.php.
  if (!message.is_object() || member(message, "method") != "Network.requestWillBeSent") return false;
  const Json& request = member(member(message, "params"), "request");
  if (qiv::text::upper(qiv::json::text_of(member(request, "method"))) != "POST") return false;
  const qiv::url::UrlParts url = qiv::url::split(qiv::json::text_of(member(request, "url")));
  if (url.scheme != "https" || url.hostname != qiv::text::lower(qiv::settings::site_host()) ||
      !url.path.ends_with("/transform_nl.php")) {
    return false;
  }
  for (const auto& [key, value] : qiv::url::form_decode(url.query)) {
    // Only the presence of a ver key matters, whatever its value; a POST to the right path without
    // ver is not a login request.
    if (key == "ver") return true;
  }
  return false;
}

Json _pc_confirm_login_submit_evidence(qiv::platform::WebSocket& ws, PendingEventQueue* pending,
                                       std::optional<double> timeout_sec,
                                       const std::set<std::string>& earlier_request_ids) {
  qiv::Clock& clock = qiv::default_clock();
  const double timeout = timeout_sec.value_or(PC_LOGIN_SUBMIT_EVIDENCE_SECONDS);
  // This deadline uses the system clock, unlike the kick notice's monotonic one.
  const auto deadline =
      clock.now() + std::chrono::duration_cast<qiv::Clock::SystemTime::duration>(std::chrono::duration<double>(timeout));
  std::vector<Json> observed;
  const char* evidence = nullptr;
  try {
    // Stops at the deadline or at the first login request whose id was not queued before.
    while (clock.now() < deadline && !evidence) {
      std::optional<Json> message = qiv_single_bet_test_v1_5::next_page_message(ws, pending);
      // Interruption is checked after every read, including reads that returned nothing.
      throw_if_user_interrupted();
      if (!message) continue;
      // Every message read is kept and put back into the queue afterwards, so other readers still
      // see it.
      observed.push_back(std::move(*message));
      const Json& m = observed.back();
      if (_pc_is_login_request_event(m) && !earlier_request_ids.contains(request_id(m))) {
        evidence = "verified QIV login Network request";
      }
    }
  } catch (...) {
    // On any exception, including an interruption, the messages read so far are put back before
    // rethrowing.
    if (pending) qiv_single_bet_test_v1_5::retain_pending_messages(*pending, observed);
    throw;
  }
  if (pending) qiv_single_bet_test_v1_5::retain_pending_messages(*pending, observed);
  if (evidence) return Json{{"submitted", true}, {"evidence", evidence}};
  try {
    // These fallbacks run only when no request was seen; a visible post-login popup counts as
    // submitted.
    if (runner_slots().pc_popup_visible.get()(ws, pending)) {
      return Json{{"submitted", true}, {"evidence", "verified post-login popup"}};
    }
    const Json top = login_slots().pc_top_page_evidence.get()(ws, pending);
    const Json& login = member(top, "login");
    // Both login fields still present means not submitted; their absence is taken as submitted,
    // and any error here means not submitted.
    if (member(login, "user") == true && member(login, "password") == true) {
      return Json{{"submitted", false}, {"evidence", nullptr}};
    }
    return Json{{"submitted", true}, {"evidence", "login controls left stable LOGGED_OUT"}};
  } catch (const std::exception&) {
    return Json{{"submitted", false}, {"evidence", nullptr}};
  }
}

Json pc_try_submit_login(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  // 1-3: nothing may lie over the form.
  Json kick;
  try {
    kick = pc_kick_ack_details(ws, pending);
  } catch (const std::exception& e) {
    Json row = result_head();
    // Only the error kind name is kept, not its message.
    row["probeError"] = "kick probe: " + error_kind_name(e);
    return before_scan(row);
  }
  if (member(kick, "state") == KICK_ACK_REQUIRED) {
    Json row = result_head();
    row["kickAckRequired"] = true;
    return before_scan(row);
  }
  // Fails when blockingVisible is exactly true or loginClickable is anything other than exactly
  // true.
  if (member(kick, "blockingVisible") == true || member(kick, "loginClickable") != true) {
    Json row = result_head();
    row["probeError"] = "登录按钮当前被遮挡或不是真实命中目标";
    return before_scan(row);
  }
  // 4: a condition that needs a human (not guarded).
  const Json hard = login_slots().pc_hard_login_error_details.get()(ws, pending);
  if (member(hard, "hard") == true) {
    Json row = result_head();
    const std::string category = qiv::json::text_of(member(hard, "category"));
    // An empty category is reported as "UNKNOWN".
    row["hardLoginError"] = category.empty() ? "UNKNOWN" : category;
    return before_scan(row);
  }
  // 5: the stored account.
  std::optional<qiv_credentials::SiteCredentials> saved;
  try {
    saved = qiv_credentials::load_credentials();
  } catch (const std::exception&) {
    Json row = result_head();
    row["credentialUnreadable"] = true;
    row["hardLoginError"] = "CREDENTIALS_UNREADABLE";
    return before_scan(row);
  }
  // A missing record, or one with both values empty, stops here; a record with only one of them
  // empty goes on.
  if (!saved || (saved->username.empty() && saved->password.empty())) {
    Json row = result_head();
    row["hardLoginError"] = "CREDENTIALS_MISSING";
    return before_scan(row);
  }
  // 6-7: the real controls.
  const Json controls = login_slots().pc_deep_login_controls.get()(ws, pending);
  // Returned without before_scan because the finder did run.
  if (member(controls, "state") == "UNKNOWN") {
    Json row = result_head();
    row["probeError"] = qiv::json::text_of(member(controls, "error"));
    return row;
  }
  const Json& user = member(controls, "username");
  const Json& password = member(controls, "password");
  const Json& button = member(controls, "login_button");
  if (!user.is_object() || !password.is_object()) {
    Json row = result_head();
    row["probeError"] = "未取得可验证的真实输入节点；坐标推算已禁用";
    row["userFound"] = user.is_object();
    row["passwordFound"] = password.is_object();
    const Json& inputs = member(controls, "visible_input_count");
    const Json& ax = member(controls, "ax_candidate_count");
    // A count that is not an integer is reported as 0.
    row["deepVisibleInputs"] = inputs.is_number_integer() ? inputs.get<long long>() : 0;
    row["axCandidates"] = ax.is_number_integer() ? ax.get<long long>() : 0;
    return row;
  }
  // 8: typing; the password field keeps the focus. The DOM domain is switched off
  // first: while it is on, the browser reports the text typed into a field as DOM
  // events, which would put the account into the queue.
  try {
    // A failure here is ignored and typing goes ahead.
    cdp_call(ws, "DOM.disable", Json::object(), pending, 5);
  } catch (const std::exception&) {
  }
  try {
    type_into(ws, pending, user, saved->username);
    type_into(ws, pending, password, saved->password);
  } catch (const std::exception& e) {
    Json row = result_head();
    row["userFound"] = true;
    row["passwordFound"] = true;
    // Text already typed into the username stays in the page.
    row["inputError"] = error_text(e);
    return row;
  }
  // Drops the loaded credentials once typed, before any further probing.
  saved.reset();
  // 9: filled, by length only.
  const bool user_filled = _pc_backend_value_length(ws, pending, member(user, "backend")) > 0;
  const bool password_filled = _pc_backend_value_length(ws, pending, member(password, "backend")) > 0;
  // Fill is judged only by value length above 0, and the row keeps ready false.
  if (!user_filled || !password_filled) return with_filled(result_head(), user_filled, password_filled);
  // 10: the submit, with the notice and the button checked once more.
  std::string method;
  std::set<std::string> earlier_requests;
  try {
    const Json current = pc_kick_ack_details(ws, pending);
    // A merely blocking overlay is also reported as kickAckRequired.
    if (member(current, "state") == KICK_ACK_REQUIRED || member(current, "blockingVisible") == true) {
      Json row = result_head();
      row["kickAckRequired"] = true;
      return with_filled(row);
    }
    if (member(current, "loginClickable") != true) {
      Json row = result_head();
      row["probeError"] = "提交前 #btn_login 不是真实命中目标";
      return with_filled(row);
    }
    // Login requests already queued at this point are excluded from the proof, so they cannot
    // count as this submit.
    earlier_requests = queued_login_request_ids(pending);
    const Json& box = member(button, "box");
    // A found button with a box is clicked; otherwise Enter goes to the password field, which
    // still has the focus.
    if (button.is_object() && qiv::json::is_set(box)) {
      _pc_click_box(ws, pending, box);
      method = "deep-dom-click";
    } else {
      _pc_press_enter(ws, pending);
      method = "password-enter";
    }
  } catch (const std::exception& e) {
    // ready is true here because both fields were filled.
    Json row = with_filled(result_head(true));
    row["submitError"] = error_text(e);
    return row;
  }
  // 11: the proof (not guarded).
  const Json proof = _pc_confirm_login_submit_evidence(ws, pending, std::nullopt, earlier_requests);
  Json row{{"loginPage", true},
           {"ready", true},
           {"clickDispatched", true},
           {"submitted", qiv::json::is_set(member(proof, "submitted"))},
           {"submitEvidence", member(proof, "evidence")},
           {"source", "pc-deep-dom"}};
  // Adds the found and filled flags, all true at this point.
  row = with_filled(row);
  row["submitMethod"] = method;
  return row;
}

}  // namespace qiv_pc_mobile_runner

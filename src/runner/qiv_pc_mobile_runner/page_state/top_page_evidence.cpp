/*
 * Gathers structural evidence from the top page and reduces it to login and maintenance verdicts.
 * The evidence script places two embedded JavaScript sources in one immediately invoked function
 * that returns qivTopPageEvidence(), and _pc_top_page_evidence evaluates it with a 6-second limit,
 * accepting only an object. _pc_login_evidence_summary turns the "login" and "authenticated"
 * records of that object into flags and counts. pc_maintenance_detected decides maintenance from a
 * list of signal names, given either as a vector or as JSON.
 */
#include "qiv_pc_mobile_runner/page_state/page_evidence.hpp"

#include <stdexcept>

#include "qiv_pc_mobile_runner/page_eval.hpp"
#include "qiv_pc_mobile_runner/login/kick_notice.js.hpp"
#include "qiv_pc_mobile_runner/page_state/top_page_evidence.js.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_pc_mobile_runner {

const std::vector<std::string>& PC_MAINTENANCE_SIGNALS() {
  static const std::vector<std::string> names = {"WEBSITE_SYSTEM_MAINTENANCE_ZH", "SYSTEM_MAINTENANCE_ZH",
                                                 "SYSTEM_MAINTENANCE_EN", "SERVICE_DISRUPTION_PERIOD_EN"};
  return names;
}

const std::string& _pc_top_page_evidence_script() {
  // Built once, on first use, and reused by every later evaluation.
  static const std::string script = "(function () {\n" + std::string(qiv::embedded::kick_notice_js) + "\n" +
                                    std::string(qiv::embedded::top_page_evidence_js) +
                                    "\nreturn qivTopPageEvidence();\n})()";
  return script;
}

qiv::Json _pc_top_page_evidence(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  qiv::Json value = _pc_eval(ws, pending, _pc_top_page_evidence_script(), 6);
  // A null, array or text result is an error, not empty evidence.
  if (!value.is_object()) throw std::runtime_error("页面结构证据格式无效。");
  return value;
}

qiv::Json _pc_login_evidence_summary(const qiv::Json& top) {
  const qiv::Json& login = qiv::json::member(top, "login");
  const qiv::Json& shell = qiv::json::member(top, "authenticated");
  auto on = [](const qiv::Json& record, const char* key) { return qiv::json::is_set(qiv::json::member(record, key)); };
  // Each check is a bool, so legacy ranges 0 to 4 and mobile 0 to 2; a missing record makes every
  // check false.
  const int legacy = on(shell, "home") + on(shell, "header") + on(shell, "body") + on(shell, "accountMenu");
  const int mobile = on(shell, "livePage") + on(shell, "todayPage");
  // Group A needs home and account menu plus at least one of header or body (legacy >= 3). Group B
  // needs all four mobile shell parts plus at least one of livePage or todayPage.
  return qiv::Json{
      {"login_controls", on(login, "user") || on(login, "password") || on(login, "submit")},
      {"authenticated_group_A", on(shell, "home") && on(shell, "accountMenu") && legacy >= 3},
      {"authenticated_group_B",
       on(shell, "main") && on(shell, "bottomNav") && on(shell, "betslip") && on(shell, "todayWagers") && mobile >= 1},
      {"legacy_visible_count", legacy},
      {"mobile_market_visible_count", mobile},
  };
}

bool pc_maintenance_detected(const std::vector<std::string>& signals) {
  bool web_zh = false, zh = false, en = false, disruption = false;
  for (const std::string& item : signals) {
    // Names are compared after stripping surrounding whitespace, so " SYSTEM_MAINTENANCE_EN" still
    // counts.
    const std::string name = qiv::text::strip(item);
    web_zh = web_zh || name == "WEBSITE_SYSTEM_MAINTENANCE_ZH";
    zh = zh || name == "SYSTEM_MAINTENANCE_ZH";
    en = en || name == "SYSTEM_MAINTENANCE_EN";
    disruption = disruption || name == "SERVICE_DISRUPTION_PERIOD_EN";
  }
  // The website sign decides alone; otherwise any two of the other three are needed.
  // SYSTEM_MAINTENANCE_ZH alone gives false, and with SERVICE_DISRUPTION_PERIOD_EN added it gives
  // true.
  return web_zh || (en && disruption) || (zh && (en || disruption));
}

bool pc_maintenance_detected(const qiv::Json& signals) {
  std::vector<std::string> names;
  if (signals.is_array()) {
    // Null entries become empty names that match nothing; other values are turned to text.
    // Anything but an array or a string leaves the list empty, which gives false.
    for (const qiv::Json& item : signals) names.push_back(item.is_null() ? std::string() : qiv::text_form(item));
  } else if (signals.is_string()) {
    names.push_back(signals.get<std::string>());
  }
  return pc_maintenance_detected(names);
}

}  // namespace qiv_pc_mobile_runner

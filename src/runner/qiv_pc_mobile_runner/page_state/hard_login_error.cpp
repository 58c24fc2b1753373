/*
 * Runs the embedded hard-login-error page script through _pc_eval and reduces whatever it returns
 * to a {"hard", "category"} record; a value that is not an object gives hard false with a null
 * category.
 */
#include "qiv_pc_mobile_runner/page_eval.hpp"
#include "qiv_pc_mobile_runner/page_state/page_evidence.hpp"
#include "qiv_pc_mobile_runner/page_state/hard_login_error.js.hpp"
#include "util/json_value.hpp"

namespace qiv_pc_mobile_runner {

qiv::Json _pc_hard_login_error_record(const qiv::Json& value) {
  qiv::Json record = {{"hard", false}, {"category", nullptr}};
  if (!value.is_object()) return record;
  record["hard"] = qiv::json::is_set(qiv::json::member(value, "hard"));
  const std::string category = qiv::json::member_text(value, "category");
  // A missing or empty category stays null rather than becoming an empty text.
  if (!category.empty()) record["category"] = category;
  return record;
}

qiv::Json pc_hard_login_error_details(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  return _pc_hard_login_error_record(_pc_eval(ws, pending, std::string(qiv::embedded::hard_login_error_js), 6));
}

}  // namespace qiv_pc_mobile_runner

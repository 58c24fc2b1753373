/*
 * Runs one expression with Runtime.evaluate and returnByValue set, and returns the value. A thrown
 * script or a result without a value becomes a runtime_error instead of an answer.
 */
#include "qiv_pc_mobile_runner/page_eval.hpp"

#include <stdexcept>

#include "util/json_value.hpp"

namespace qiv_pc_mobile_runner {

qiv::Json _pc_eval(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const std::string& expression,
                   double timeout_sec) {
  const qiv::Json reply = qiv_single_bet_test_v1_5::cdp_call(
      ws, "Runtime.evaluate", qiv::Json{{"expression", expression}, {"returnByValue", true}}, pending, timeout_sec);
  // Checked first, so a reply that also carries a result is still refused when the script threw.
  if (qiv::json::is_set(qiv::json::member(reply, "exceptionDetails"))) {
    throw std::runtime_error("页面脚本执行失败，登录状态为 UNKNOWN。");
  }
  const qiv::Json& result = qiv::json::member(reply, "result");
  // find_member tells an absent value from a JSON null: null is returned, while a result without a
  // "value" member, such as undefined, throws.
  const qiv::Json* value = result.is_object() ? qiv::json::find_member(result, "value") : nullptr;
  if (!value) throw std::runtime_error("页面没有返回可序列化结果，登录状态为 UNKNOWN。");
  return *value;
}

}  // namespace qiv_pc_mobile_runner

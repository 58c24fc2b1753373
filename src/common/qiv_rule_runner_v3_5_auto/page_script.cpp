/*
 * Two helpers for the engine's page scripts. One runs an expression through the DevTools
 * Runtime.evaluate call and takes the value out of the reply. The other fills placeholders in a
 * script text.
 */
#include "qiv_rule_runner_v3_5_auto/page_script.hpp"

#include "util/json_value.hpp"

namespace qiv_rule_runner_v3_5_auto {
using qiv::Json;

Json evaluate_in_page(qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending,
                      const std::string& expression, double timeout_sec) {
  const Json params = {{"expression", expression}, {"returnByValue", true}};
  const Json reply = qiv_single_bet_test_v1_5::cdp_call(ws, "Runtime.evaluate", params, pending, timeout_sec);
  return qiv::json::member(qiv::json::member(reply, "result"), "value");
}

std::string fill_script_markers(std::string_view script,
                                const std::vector<std::pair<std::string_view, std::string>>& markers) {
  std::string out;
  out.reserve(script.size());
  std::size_t i = 0;
  // At each position the markers are tried in list order and the first match wins, so a marker
  // that is a prefix of another must come after it. Empty markers are skipped. Example: "f(__A__)"
  // with __A__ → "[1]" gives "f([1])".
  while (i < script.size()) {
    bool replaced = false;
    for (const auto& [marker, text] : markers) {
      if (!marker.empty() && script.compare(i, marker.size(), marker) == 0) {
        out += text;
        i += marker.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += script[i++];
  }
  return out;
}

}  // namespace qiv_rule_runner_v3_5_auto

#pragma once
// Running the engine's own scripts in the site page: values go into a script as JSON
// literals in one pass over its markers, and the page's answer is read by value.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/websocket.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

// Evaluates `expression` in the page ("Runtime.evaluate" with returnByValue) within
// `timeout_sec` and returns the reply's result.value (null when there is none). Failures
// of the CDP call pass to the caller.
qiv::Json evaluate_in_page(qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending,
                           const std::string& expression, double timeout_sec);

// `script` with each marker replaced by its text, in one pass from left to right: the
// inserted texts are never searched again, so no inserted value can change another.
std::string fill_script_markers(std::string_view script,
                                const std::vector<std::pair<std::string_view, std::string>>& markers);

}  // namespace qiv_rule_runner_v3_5_auto

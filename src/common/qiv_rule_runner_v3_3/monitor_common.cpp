/*
 * Small helpers for the monitor rule kinds: required JSON members that throw std::invalid_argument
 * naming what is missing, the state key for one rule and one game, the phase test, "None" text for
 * missing values, and console-safe line printing.
 */
#include "qiv_rule_runner_v3_3/monitor_common.hpp"
#include "util/json_value.hpp"

#include <iostream>
#include <stdexcept>

#include "qiv_rule_runner_v3_3/rule_match.hpp"
#include "util/console_text.hpp"
#include "util/text_form.hpp"

namespace qiv_rule_runner_v3_3 {

using qiv::Json;

const Json& required_member(const Json& object, std::string_view key, std::string_view what) {
  // A value that is not an object, null included, fails the same way as a missing key.
  if (object.is_object()) {
    const auto it = object.find(key);
    if (it != object.end()) return *it;
  }
  throw std::invalid_argument(std::string(what) + " has no `" + std::string(key) + "`");
}

const Json& required_rule_id(const Json& rule) { return required_member(rule, "id", "rule"); }

std::string rule_game_key(const Json& rule, const GameRecord& game) {
  return qiv::text_form(required_rule_id(rule)) + ":" + game_key(game);
}

bool has_phase(const Json& rule, std::string_view phase) {
  const Json& p = qiv::json::member(rule, "phase");
  return p.is_string() && p.get_ref<const std::string&>() == phase;
}

std::string value_text(const std::optional<long long>& value) {
  return value ? std::to_string(*value) : std::string("None");
}

void print_monitor_line(const std::string& body, bool blank_line_before) {
  // The line is built as one string and written once, then flushed so it shows at once.
  std::cout << ((blank_line_before ? "\n" : "") + qiv::console_safe(body) + "\n") << std::flush;
}

}  // namespace qiv_rule_runner_v3_3

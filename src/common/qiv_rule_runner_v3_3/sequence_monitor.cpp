/*
 * Walks every sequence rule over every live game in its scope, keeping one progress entry per rule
 * and game under state["sequence"]. Each call tests only the entry's current step: its trigger
 * against the game minute, then its conditions as if the rule had the step's market and target. A
 * step that holds is printed, the entry advances, and the state is saved.
 */
#include "qiv_rule_runner_v3_3/sequence_monitor.hpp"
#include "util/json_value.hpp"

#include <stdexcept>

#include "qiv_rule_runner_v3_3/compare.hpp"
#include "qiv_rule_runner_v3_3/condition_values.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_3/monitor_common.hpp"
#include "util/text_form.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

using qiv::Json;
using qiv::json::is_set;
using qiv::json::member;

// A stored whole number (a real is cut toward zero, a whole-number text counts), or
// `absent` when the value is missing; anything else throws.
long long whole_number(const Json& value, long long absent, std::string_view what) {
  if (value.is_null()) return absent;
  if (const auto n = stored_whole_number(value)) return *n;
  throw std::invalid_argument(std::string(what) + " is not a whole number: " + qiv::json::dump(value, -1));
}

bool trigger_holds(const Json& step, long long minute) {
  const Json& trigger = member(step, "trigger");
  if (!is_set(trigger)) return false;
  const Json& kind = member(trigger, "kind");
  // match_start holds only at minutes 0 and 1. For minute_reached without a minute, the threshold
  // defaults to 0, so any non-negative minute passes.
  if (kind == "match_start") return minute >= 0 && minute <= 1;
  if (kind == "minute_reached") return minute >= whole_number(member(trigger, "minute"), 0, "trigger minute");
  return false;
}

bool conditions_hold(const GameRecord& game, const Json& rule, const Json& step) {
  const Json& conditions = member(step, "conditions");
  if (!is_set(conditions)) return true;
  // The rule is copied so the step's market and target reach condition_value without changing the
  // rule list. A step with conditions but no market or bet_target throws here.
  Json step_rule = rule;
  step_rule["market"] = required_member(step, "market", "step");
  step_rule["bet_target"] = required_member(step, "bet_target", "step");
  for (const Json& condition : conditions) {
    const Json actual = to_json(condition_value(game, step_rule, qiv::text_form(member(condition, "field"))));
    if (compare(actual, condition) != std::optional<bool>(true)) return false;
  }
  return true;
}

}  // namespace

void monitor_sequence(Json& state, const std::vector<GameRecord>& live_games, const Json& rules) {
  for (const Json& rule : rules) {
    if (!has_phase(rule, "sequence")) continue;
    const Json& steps = member(rule, "steps");
    if (!steps.is_array() || steps.empty()) continue;
    const long long step_count = static_cast<long long>(steps.size());
    for (const GameRecord& game : live_games) {
      if (!scope_matches(game, rule)) continue;
      // The state must already hold a sequence member, because at does not add one.
      Json& sequence = state.at("sequence");
      const std::string key = rule_game_key(rule, game);
      if (!sequence.contains(key)) sequence[key] = Json{{"step", 1}, {"done", false}};
      Json& entry = sequence[key];
      if (is_set(member(entry, "done"))) continue;

      const long long number = whole_number(member(entry, "step"), 1, "sequence step");
      // An entry whose step lies past the last step, such as step 4 of a three-step rule, is
      // closed and saved without printing.
      if (number > step_count) {
        entry["done"] = true;
        save_state(state);
        continue;
      }
      if (number < 1) continue;  // a damaged step number names no step
      const Json& step = steps[static_cast<std::size_t>(number - 1)];
      if (!game.minute || !trigger_holds(step, *game.minute)) continue;
      if (!conditions_hold(game, rule, step)) continue;

      // Only "U" prints 小球. Every other target prints 大球.
      const std::string direction = required_member(step, "bet_target", "step") == "U" ? "小球" : "大球";
      print_monitor_line("[多步骤命中-只监控] " + qiv::text_form(member(rule, "name")) + " | 步骤" +
                             std::to_string(number) + " | " + game.home + " vs " + game.away + " | " +
                             std::to_string(*game.minute) + "' | 比分=" + value_text(game.score_h) + "-" +
                             value_text(game.score_c) + " | " + direction + " | 金额=" +
                             qiv::text_form(member(step, "stake")),
                         true);
      entry["step"] = number + 1;
      // With three steps, firing step 3 stores step 4 and closes the entry at once.
      if (number + 1 > step_count) entry["done"] = true;
      save_state(state);
    }
  }
}

}  // namespace qiv_rule_runner_v3_3

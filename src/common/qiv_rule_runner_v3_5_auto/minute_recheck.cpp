/*
 * Builds and prints a one-line minute diagnostic for a rule that has a condition on the "minute"
 * field. The line gives the stage, the game's gid, its raw clock text, the parsed minute and, when
 * supplied, a count of rows sharing the gid. A rule without such a condition produces nothing.
 */
#include "qiv_rule_runner_v3_5_auto/minute_recheck.hpp"

#include <iostream>

#include "util/console_text.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

// Empty values show as "-", and others are cut to 40 characters.
std::string short_text(const qiv::Json& value) {
  if (qiv::json::is_empty_value(value)) return "-";
  return qiv::text::slice(qiv::json::text_of(value), 0, 40);
}

}  // namespace

std::optional<std::string> minute_recheck_line(std::string_view stage, const qiv_rule_runner_v3_3::GameRecord& game,
                                               const qiv::Json& rule, std::optional<int> same_gid_count) {
  const qiv::Json& conditions = qiv::json::member(rule, "conditions");
  bool has_minute = false;
  // Any object condition whose field is "minute" counts; conditions that are not an array mean no
  // line.
  if (conditions.is_array())
    for (const qiv::Json& c : conditions)
      if (c.is_object() && qiv::json::member(c, "field") == "minute") has_minute = true;
  if (!has_minute) return std::nullopt;
  const qiv::Json minute = game.value("minute");
  std::string line = "[分钟诊断] 阶段=" + std::string(stage) + "；gid=" + short_text(game.value("gid")) +
                     "；RETIMESET=" + short_text(game.value("clock")) +
                     "；parse_minute=" + (minute.is_null() ? std::string("None") : qiv::json::text_of(minute));
  if (same_gid_count) line += "；同gid匹配行数=" + std::to_string(*same_gid_count);
  return line;
}

void log_minute_recheck_diagnostic(std::string_view stage, const qiv_rule_runner_v3_3::GameRecord& game,
                                   const qiv::Json& rule, std::optional<int> same_gid_count) {
  // Appends the newline and flushes explicitly after console_safe.
  if (const auto line = minute_recheck_line(stage, game, rule, same_gid_count))
    std::cout << (qiv::console_safe(*line) + "\n") << std::flush;
}

}  // namespace qiv_rule_runner_v3_5_auto

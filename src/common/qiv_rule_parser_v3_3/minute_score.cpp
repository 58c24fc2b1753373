// Trigger conditions on the match minute and on the score.
#include <algorithm>
#include <tuple>

#include "qiv_rule_parser_v3_3/patterns.hpp"
#include "qiv_rule_parser_v3_3/rule_record.hpp"
#include "qiv_rule_parser_v3_3/steps.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v3_3 {

namespace {

namespace txt = qiv::text;
using qiv::Json;
using qiv::Regex;
using qiv::RegexMatch;

// A total-goals comparison that is part of the formula "大小球盘口减去总进球...":
// "减去" within the 30 characters before it, or a "-" right before it.
bool belongs_to_total_formula(const std::string& text, const RegexMatch& m) {
  const long long start = m.start();
  // Start minus 30 is clamped to 0, so a match near the beginning looks back only to the start of
  // the text.
  const std::string before = txt::slice(text, std::max(0LL, start - 30), start);
  return txt::contains(before, "减去") || txt::ends_with(txt::rstrip(before), "-");
}

}  // namespace

void _minute_conditions(const std::string& text, SpanTracker& tracker, Json& rule) {
  static const Regex kRange = legacy_pattern("({NUM}){B}(?:-|~|～|至|到){B}({NUM}){B}分钟");
  static const Regex kFrom = legacy_pattern("({NUM}){B}分钟{B}(?:以上|以后|之后|后|起)");
  static const Regex kUntil = legacy_pattern("({NUM}){B}分钟{B}(?:以下|以前|之前|前|以内)");
  // Only the first kind that matches is used, tried as range, then from, then until. A range
  // stores min and max with a null value: 60-80分钟 gives minute between 60 and 80.
  if (auto m = kRange.search(text)) {
    tracker.mark_match(m, "时间");
    add_condition(rule, "minute", "between", nullptr, number_value(m->group(1)), number_value(m->group(2)));
  } else if (auto from = kFrom.search(text)) {
    tracker.mark_match(from, "时间");
    add_condition(rule, "minute", ">=", number_value(from->group(1)));
  } else if (auto until = kUntil.search(text)) {
    tracker.mark_match(until, "时间");
    add_condition(rule, "minute", "<=", number_value(until->group(1)));
  }
}

void _score_conditions(const std::string& text, SpanTracker& tracker, Json& rule) {
  static const Regex kExact = legacy_pattern("比分{B}[:=]?{B}({DIGITS}){B}[-:]{B}({DIGITS})");
  static const Regex kLead = legacy_pattern("(恰好|至少)?{B}领先{B}({DIGITS}){B}球");
  static const Regex kBehind = legacy_pattern("(恰好|至少)?{B}落后{B}({DIGITS}){B}球");
  static const Regex kTotal = legacy_pattern("总(?:进球|入球)数?{B}({OP}){B}({NUM})");

  // A named team binds the lead or deficit to that team, and a dynamic target binds it to the bet
  // target. Otherwise the field is unbound_goal_diff, which the driver's checks turn into a
  // blocking error.
  const bool has_team = !text_at(rule["scope"]["team"], "input").empty();
  const std::string target = text_at(rule, "bet_target");
  const bool dynamic_target = target == "leading_team" || target == "losing_team" || target == "pregame_giver";
  const char* diff_field =
      has_team ? "selected_team_goal_diff" : (dynamic_target ? "target_goal_diff" : "unbound_goal_diff");

  // For example, 比分2-1 gives home_score = 2 and away_score = 1.
  if (auto m = kExact.search(text)) {
    tracker.mark_match(m, "比分");
    add_condition(rule, "home_score", "=", number_value(m->group(1)));
    add_condition(rule, "away_score", "=", number_value(m->group(2)));
  }
  // The lead and the deficit are each taken once, and the sign makes a deficit negative. Without
  // 恰好 a lead is a lower bound and a deficit an upper bound: 落后2球 gives <= -2 and 恰好领先1球 gives =
  // 1.
  for (const auto& [re, sign, at_least_op] : {std::tuple{&kLead, 1.0, ">="}, std::tuple{&kBehind, -1.0, "<="}}) {
    auto m = re->search(text);
    if (!m) continue;
    tracker.mark_match(m, "净胜球");
    const double goals = number_value(m->group(2));
    add_condition(rule, diff_field, m->group(1) == "恰好" ? "=" : at_least_op, goals == 0 ? 0.0 : sign * goals);
  }
  // The first total-goals comparison outside the line formula is used, so 大小球盘口减去总进球>=2 is not
  // also read as total_goals >= 2.
  for (const auto& m : kTotal.finditer(text)) {
    if (belongs_to_total_formula(text, m)) continue;
    tracker.mark_match(m, "总进球");
    add_condition(rule, "total_goals", op_token(m.group(1)), number_value(m.group(2)));
    break;
  }
}

}  // namespace qiv_rule_parser_v3_3

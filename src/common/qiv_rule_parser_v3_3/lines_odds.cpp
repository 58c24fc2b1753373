// Trigger conditions on handicap and over/under lines, odds and red cards.
#include <cmath>
#include <utility>

#include "qiv_rule_parser_v3_3/patterns.hpp"
#include "qiv_rule_parser_v3_3/rule_record.hpp"
#include "qiv_rule_parser_v3_3/steps.hpp"

namespace qiv_rule_parser_v3_3 {

namespace {

using qiv::Json;
using qiv::Regex;

// Sets the total market only when none is set yet, so a handicap market written earlier is kept.
void total_market_when_unset(Json& rule) {
  if (text_at(rule, "market").empty()) rule["market"] = "total";
}

}  // namespace

void _handicap_conditions(const std::string& text, SpanTracker& tracker, Json& rule) {
  static const Regex kTargetLine =
      legacy_pattern("(?:落后队|领先队|让球方|受让方|下注队|目标队)?{B}盘口{B}({SLINE}){B}({OP})?");
  static const Regex kGiverLine = legacy_pattern("让球盘口{B}({OP}){B}({LINE}){B}球?");

  // A target-line condition is sought only for targets defined relative to the handicap or the
  // score. Its line may carry a sign, and "=" is passed as the fallback operator for when none
  // follows.
  const std::string target = text_at(rule, "bet_target");
  if (target == "leading_team" || target == "losing_team" || target == "handicap_giver" ||
      target == "handicap_receiver" || target == "selected_team" || target == "pregame_giver") {
    if (auto m = tracker.search(kTargetLine, "目标盘口")) {
      if (auto line = parse_line_value(m->group(1))) {
        add_condition(rule, "target_handicap", op_token(m->group(2), "="), *line);
      }
    }
  }
  // For example, 让球盘口>=1.5 gives handicap_magnitude >= 1.5, and fabs keeps the stored magnitude
  // unsigned.
  if (auto m = tracker.search(kGiverLine, "让球盘口")) {
    if (auto line = parse_line_value(m->group(2))) {
      add_condition(rule, "handicap_magnitude", op_token(m->group(1)), std::fabs(*line));
    }
  }
  // The per-team form needs a scope team. Each candidate name is escaped into its own pattern, and
  // a pattern that fails to compile is skipped. The first name that matches adds
  // selected_team_is_giver = 1 and its magnitude, and then the function returns.
  if (text_at(rule["scope"]["team"], "input").empty()) return;
  for (const std::string& name : team_candidate_names(rule)) {
    auto re = qiv::compile_pattern(Regex::escape(name) + expand_pattern("{B}让球{B}({OP}){B}({LINE})"));
    if (!re) continue;
    auto m = tracker.search(*re, "指定球队让球");
    if (!m) continue;
    add_condition(rule, "selected_team_is_giver", "=", 1);
    if (auto line = parse_line_value(m->group(2))) {
      add_condition(rule, "handicap_magnitude", op_token(m->group(1)), std::fabs(*line));
    }
    return;
  }
}

void _total_conditions(const std::string& /*text: the tracker's own*/, SpanTracker& tracker, Json& rule) {
  static const Regex kFormula = legacy_pattern(
      "(?:大小球盘口|大小盘口|大小盘){B}(?:减去|-){B}(?:当前)?总?(?:进球数|入球数|进球|入球){B}({OP}){B}({NUM})");
  static const Regex kLine = legacy_pattern("(?:大小球盘口|大小盘口|大小盘){B}({OP}){B}({LINE})");
  // The formula form is searched before the plain line, and either one sets the total market when
  // none is set. For example, 大小球盘口减去总进球>=2 gives total_line_minus_goals >= 2.
  if (auto m = tracker.search(kFormula, "大小球公式")) {
    add_condition(rule, "total_line_minus_goals", op_token(m->group(1)), number_value(m->group(2)));
    total_market_when_unset(rule);
  }
  if (auto m = tracker.search(kLine, "大小球盘口")) {
    if (auto line = parse_line_value(m->group(2))) {
      add_condition(rule, "total_value", op_token(m->group(1)), std::fabs(*line));
    }
    total_market_when_unset(rule);
  }
}

void _odds_conditions(const std::string& /*text: the tracker's own*/, SpanTracker& tracker, Json& rule) {
  static const std::pair<std::string_view, std::string_view> kSides[] = {
      {"主队", "home_odds"},     {"客队", "away_odds"},     {"大球", "over_odds"},     {"小球", "under_odds"},
      {"落后队", "target_odds"}, {"领先队", "target_odds"}, {"让球方", "target_odds"}, {"受让方", "target_odds"},
  };
  // The patterns are built once from kSides in the same order, so index i pairs each pattern with
  // its field.
  static const std::vector<Regex> kSidePatterns = [] {
    std::vector<Regex> out;
    for (const auto& [word, field] : kSides) {
      out.push_back(legacy_pattern(std::string(word) + "(?:赔率|水位){B}({OP})?{B}({NUM})"));
    }
    return out;
  }();
  static const Regex kBetOdds = legacy_pattern("(?:下注方向赔率|下注赔率){B}({OP}){B}({NUM})");
  // Every occurrence of each side adds its own condition, with ">=" passed as the fallback
  // operator. 主队赔率1.9 gives home_odds >= 1.9, and the four team-relative words all write
  // target_odds.
  for (size_t i = 0; i < kSidePatterns.size(); ++i) {
    for (const auto& m : tracker.finditer(kSidePatterns[i], "赔率")) {
      add_condition(rule, kSides[i].second, op_token(m.group(1), ">="), number_value(m.group(2)));
    }
  }
  // The bet-direction odds need an explicit operator, and they also write to target_odds.
  if (auto m = tracker.search(kBetOdds, "下注赔率")) {
    add_condition(rule, "target_odds", op_token(m->group(1)), number_value(m->group(2)));
  }
}

void _redcard_conditions(const std::string& /*text: the tracker's own*/, SpanTracker& tracker, Json& rule) {
  static const Regex kHome = legacy_pattern("主队红牌{B}({OP})?{B}({DIGITS})");
  static const Regex kAway = legacy_pattern("客队红牌{B}({OP})?{B}({DIGITS})");
  // Only the first mention for each side is used. Without an operator the count is passed with
  // "=", so 主队红牌1 gives home_red_cards = 1.
  if (auto m = tracker.search(kHome, "红牌")) {
    add_condition(rule, "home_red_cards", op_token(m->group(1), "="), number_value(m->group(2)));
  }
  if (auto m = tracker.search(kAway, "红牌")) {
    add_condition(rule, "away_red_cards", op_token(m->group(1), "="), number_value(m->group(2)));
  }
}

}  // namespace qiv_rule_parser_v3_3

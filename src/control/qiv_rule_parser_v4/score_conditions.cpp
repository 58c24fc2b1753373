// Score conditions: exact scores (比分1:0, 1比0, 比分1:0或2:1), no goal yet (还没进球),
// a lead or deficit (领先1球, 至少落后2球), a goal difference (净胜球>=2, 分差=-1) and the
// goals of both teams (总进球>=2).
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qiv_rule_parser_v4/condition_text.hpp"
#include "qiv_rule_parser_v4/conditions.hpp"
#include "qiv_rule_parser_v4/numbers.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v4 {

namespace {

using qiv::Regex;
using qiv::RegexMatch;

// Bet targets that move during a match, to which a lead or deficit can be bound.
constexpr std::array<std::string_view, 6> kDynamicTargets{
    "leading_team", "trailing_team", "losing_team", "pregame_giver", "handicap_giver", "handicap_receiver"};

bool is_dynamic_target(const std::string& target) {
  return std::find(kDynamicTargets.begin(), kDynamicTargets.end(), target) != kDynamicTargets.end();
}

// Whether the side word written before a lead or deficit (让球方领先1球) names the side
// from whose view `field` measures the goal difference. A side word that names another
// side (受让方领先1球 while betting the giver) must not be read as the bet side's lead:
// that would flip the sign or widen the condition without a word to the user.
bool side_word_fits(const std::string& side, const std::string& field, const std::string& target) {
  if (side.empty()) return true;
  const bool bet_side = side == "下注队" || side == "目标队";
  if (field == "selected_team_goal_diff") return bet_side && target == "selected_team";
  if (bet_side) return true;
  if (side == "让球方") return target == "handicap_giver";
  if (side == "受让方") return target == "handicap_receiver";
  if (side == "领先队") return target == "leading_team";
  if (side == "落后队") return target == "trailing_team" || target == "losing_team";
  return false;
}

void exact_scores(ParseContext& ctx, const std::string& text) {
  static const Regex kScore(R"((?:(比分)\s*(?:到|为|是|[:=])?\s*)?(\d+)\s*(:|比|-)\s*(\d+))");
  const auto matches = kScore.finditer(text);
  Json pairs = Json::array();
  for (const auto& m : matches) {
    const std::string sep = m.group(3);
    // A bare "1:0" counts only next to another score-like match; a bare "2-1" never
    // (60-75分钟 is a minute range).
    const bool accepted = m.matched(1) || sep == "比" || (sep == ":" && matches.size() > 1);
    if (!accepted) continue;
    ctx.tracker.mark_match(m, "精确比分");
    pairs.push_back(Json::array({digits_value(m.group(2)), digits_value(m.group(4))}));
  }
  if (pairs.size() == 1) {
    add_condition(ctx.rule, "home_score", "=", pairs[0][0]);
    add_condition(ctx.rule, "away_score", "=", pairs[0][1]);
  } else if (pairs.size() > 1) {
    ctx.tracker.mark_literal("或", "同字段OR");
    add_condition(ctx.rule, "score_pair", "in", nullptr, nullptr, nullptr, pairs);
  }
}

void no_goal_yet(ParseContext& ctx, const std::string& text) {
  static const Regex kNoGoal(R"((?:还没|没有|无)\s*(?:进球|入球))");
  // 下半场还没进球 speaks of the second half only (the second-half goal parser reads it);
  // read as the whole match it would demand a 0:0 score.
  std::vector<CharSpan> second_half;
  for (const auto& m : second_half_no_goal_re().finditer(text)) second_half.push_back(span_of(m));
  for (const auto& m : kNoGoal.finditer(text)) {
    if (overlaps_any(m, second_half)) continue;
    ctx.tracker.mark_match(m, "比分");
    add_condition(ctx.rule, "home_score", "=", 0.0);
    add_condition(ctx.rule, "away_score", "=", 0.0);
    return;
  }
}

void lead_and_deficit(ParseContext& ctx, const std::string& text, const std::string& team_in,
                      const std::string& target) {
  static const Regex kLead(R"((?:(受让方|让球方|领先队|落后队|下注队|目标队)\s*)?(恰好|正好|至少)?\s*领先\s*(\d+)\s*球)");
  static const Regex kBehind(R"((?:(受让方|让球方|领先队|落后队|下注队|目标队)\s*)?(恰好|正好|至少)?\s*落后\s*(\d+)\s*球)");
  const std::array<std::pair<const Regex*, double>, 2> words{{{&kLead, 1.0}, {&kBehind, -1.0}}};
  for (const auto& [re, sign] : words) {
    auto m = re->search(text);
    if (!m) continue;
    ctx.tracker.mark_match(m, "净胜球");
    const double value = digits_value(m->group(3)) * sign;
    const std::string op = m->group(2) == "至少" ? (sign > 0 ? ">=" : "<=") : "=";
    std::string field = !team_in.empty()               ? "selected_team_goal_diff"
                        : is_dynamic_target(target)    ? "target_goal_diff"
                                                       : "unbound_goal_diff";
    if (!side_word_fits(m->group(1), field, target)) field = "unbound_goal_diff";
    add_condition(ctx.rule, field, op, value);
  }
}

void goal_difference(ParseContext& ctx, const std::string& text, const std::string& team_in,
                     const std::string& target) {
  static const Regex kDiff(R"((?:净胜球|分差)\s*(>=|<=|>|<|=|大于等于|小于等于|大于|小于)?\s*([+-]?\d+))");
  auto m = kDiff.search(text);
  if (!m) return;
  ctx.tracker.mark_match(m, "净胜球");
  // Unlike a lead, a goal difference binds to any bet target.
  const char* field = !team_in.empty() ? "selected_team_goal_diff" : !target.empty() ? "target_goal_diff" : "unbound_goal_diff";
  add_condition(ctx.rule, field, op_token(m->group(1), "="), digits_value(m->group(2)));
}

void total_goals(ParseContext& ctx, const std::string& text) {
  static const Regex kTotal(
      R"(总(?:进球|入球)(?:数)?\s*(大于等于|小于等于|不低于|不高于|不超过|至少|最多|以上|以下|>=|<=|>|<|=|大于|小于|超过|低于)\s*(\d+(?:\.\d+)?))");
  for (const auto& m : kTotal.finditer(text)) {
    // The goals term of an over/under line formula (盘口 - 总进球 ...) is read by the
    // total-line parser.
    const std::string before = text_before(text, m, 30);
    if (before.find("减去") != std::string::npos || qiv::text::rstrip(before).ends_with('-')) continue;
    ctx.tracker.mark_match(m, "总进球");
    add_condition(ctx.rule, "total_goals", op_token(m.group(1)), digits_value(m.group(2)));
    return;  // one total-goals condition per sentence
  }
}

}  // namespace

void _score_conditions(ParseContext& ctx) {
  const std::string& text = ctx.tracker.text();
  const std::string team_in = scope_team_input(ctx.rule);
  const std::string target = text_at(ctx.rule, "bet_target");
  exact_scores(ctx, text);
  no_goal_yet(ctx, text);
  lead_and_deficit(ctx, text, team_in, target);
  goal_difference(ctx, text, team_in, target);
  total_goals(ctx, text);
}

}  // namespace qiv_rule_parser_v4

/*
 * Checks a finished rule record for contradictions between its parts and returns one Chinese error
 * text per contradiction, in the order checked. It first gathers the set of condition fields, then
 * tests that set against the market and phase. Next it checks each condition for inverted
 * between-bounds and negative red-card counts, and collects minute bounds for one combined check.
 * Last come the half and second-half-goal rules and the odds side against the bet target. Every
 * read goes through at/str_at, which yield null or an empty string for a missing key or a
 * non-object, so a malformed record is checked less rather than failing. The rule is never
 * modified.
 */
#include "qiv_rule_parser_v4/semantic.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace qiv_rule_parser_v4 {

namespace {

constexpr std::array<std::string_view, 3> kHandicapFields{"target_handicap", "handicap_magnitude",
                                                          "selected_team_is_giver"};
constexpr std::array<std::string_view, 5> kTotalFields{"current_total", "live_initial_total", "total_value",
                                                       "live_total_drop", "total_line_minus_goals"};
// Fields that only have meaning while a match is running; any one of them in a prematch rule is an
// error.
constexpr std::array<std::string_view, 8> kLiveOnlyFields{"match_half", "selected_team_goal_diff", "home_score",
                                                          "away_score",  "score_pair",
                                                          "total_goals", "target_goal_diff", "minute"};
constexpr std::array<std::string_view, 6> kRedCardFields{"home_red_cards",         "away_red_cards",
                                                         "total_red_cards",        "red_card_diff_abs",
                                                         "leading_team_red_cards", "trailing_team_red_cards"};
// Bet targets whose odds side word is compared with the bet; home and away are not.
constexpr std::array<std::string_view, 6> kComparedOddsTargets{
    "O", "U", "leading_team", "trailing_team", "handicap_giver", "handicap_receiver"};

template <size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view v) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// The transparent std::less<> comparator lets count take a string_view without building a
// std::string.
template <size_t N>
bool any_in(const std::set<std::string, std::less<>>& fields, const std::array<std::string_view, N>& group) {
  return std::any_of(group.begin(), group.end(), [&](std::string_view f) { return fields.count(f) > 0; });
}

// A member of a map, null when the map is no map or lacks the key.
const Json& at(const Json& map, std::string_view key) {
  // Returned by reference, so it must outlive every caller; a function-local static does.
  static const Json null_value;
  if (!map.is_object()) return null_value;
  auto it = map.find(key);
  return it == map.end() ? null_value : *it;
}

std::string str_at(const Json& map, std::string_view key) {
  const Json& v = at(map, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// Equality counts as both a lower and an upper bound, so minute = 30 adds 30 to both lists below.
bool is_equality(std::string_view op) { return op == "=" || op == "=="; }
bool is_lower(std::string_view op) { return op == ">=" || op == ">" || is_equality(op); }
bool is_upper(std::string_view op) { return op == "<=" || op == "<" || is_equality(op); }

}  // namespace

std::vector<std::string> _semantic_errors(const Json& rule) {
  std::vector<std::string> out;

  const Json& direction_market = at(rule, "_direction_market");
  const Json& market_value = at(rule, "market");
  if (is_set(direction_market) && is_set(market_value) && direction_market != market_value) {
    out.emplace_back("市场与下注方向冲突。");
  }

  const std::string market = str_at(rule, "market");
  const std::string phase = str_at(rule, "phase");
  static const Json no_conditions = Json::array();
  const Json& listed = at(rule, "conditions");
  // A missing or non-array conditions member is treated as empty, so every loop below runs zero
  // times.
  const Json& conditions = listed.is_array() ? listed : no_conditions;

  // Duplicate fields collapse, so these checks ask only whether a field is present, not how often.
  std::set<std::string, std::less<>> fields;
  for (const auto& c : conditions) {
    const Json& f = at(c, "field");
    if (f.is_string()) fields.insert(f.get<std::string>());
  }

  if (market == "total" && any_in(fields, kHandicapFields)) {
    out.emplace_back("大小球市场不能使用让球盘口条件。");
  }
  if (market == "handicap" && any_in(fields, kTotalFields)) {
    out.emplace_back("让球市场不能使用大小球盘口条件。");
  }
  if (phase == "prematch" && any_in(fields, kLiveOnlyFields)) {
    out.emplace_back("赛前市场不能使用滚球分钟、比分或分差条件。");
  }

  std::vector<double> lower, upper;
  for (const auto& c : conditions) {
    const std::string field = str_at(c, "field");
    const std::string op = str_at(c, "op");
    if (op == "between") {
      // A missing or non-numeric bound reads as 0: min 3 with no max gives lo 3 > hi 0, which
      // reports an error.
      const double lo = json_to_float(at(c, "min")).value_or(0.0);
      const double hi = json_to_float(at(c, "max")).value_or(0.0);
      if (lo > hi) out.push_back(field + " 的下限不能大于上限。");
    }
    if (field == "minute") {
      // A value that is no number bounds nothing.
      if (auto v = json_to_float(at(c, "value"))) {
        if (is_lower(op)) lower.push_back(*v);
        if (is_upper(op)) upper.push_back(*v);
      }
    }
    if (in(kRedCardFields, field)) {
      const Json& values = at(c, "values");
      bool negative = false;
      auto check = [&](const Json& member) {
        if (auto v = json_to_float(member); v && *v < 0) negative = true;
      };
      if (values.is_array()) {
        for (const auto& member : values) check(member);
      } else {
        check(at(c, "value"));
      }
      if (negative) out.emplace_back("红牌数量不能小于0。");
    }
  }
  // The largest lower bound must not exceed the smallest upper bound. For example, minute >= 70
  // with minute < 60 gives 70 > 60, an error. Likewise, minute = 30 with minute >= 40 gives lower
  // {30, 40} and upper {30}, so 40 > 30, also an error.
  if (!lower.empty() && !upper.empty() &&
      *std::max_element(lower.begin(), lower.end()) > *std::min_element(upper.begin(), upper.end())) {
    out.emplace_back("minute 的下限不能大于上限。");
  }

  // Any phase other than "live" fails this check, including an empty or missing phase.
  if (fields.count("match_half") && phase != "live") {
    out.emplace_back("上/下半场条件只能用于滚球规则。");
  }

  if (fields.count("second_half_goals")) {
    std::set<double> halves;
    for (const auto& c : conditions) {
      if (str_at(c, "field") != "match_half" || !is_equality(str_at(c, "op"))) continue;
      if (auto v = json_to_float(at(c, "value"))) halves.insert(*v);
    }
    // Equality match_half values must be exactly {2}: none at all, or {1, 2}, both fail.
    if (halves != std::set<double>{2.0}) out.emplace_back("下半场进球数条件只能用于下半场。");
    for (const auto& c : conditions) {
      if (str_at(c, "field") != "second_half_goals") continue;
      auto v = json_to_float(at(c, "value"));
      // Only finite, non-negative whole values pass; 1.5, -1, a missing value or a non-number each
      // report the error.
      if (!v || !std::isfinite(*v) || *v < 0 || *v != std::floor(*v)) {
        out.emplace_back("下半场进球数必须是非负整数。");
      }
    }
  }

  const std::string odds_bound = str_at(rule, "_odds_bound_target");
  // Only bound targets in the compared list are checked. An empty bet target is never compared.
  if (in(kComparedOddsTargets, odds_bound)) {
    std::string target = str_at(rule, "bet_target");
    // A losing_team bet is compared as trailing_team, so odds bound to trailing_team accept it.
    if (target == "losing_team") target = "trailing_team";
    if (!target.empty() && target != odds_bound) out.emplace_back("赔率方向与下注方向冲突。");
  }
  return out;
}

}  // namespace qiv_rule_parser_v4

/*
 * Checks a saved rule's shape and content and returns every problem at once as prefixed texts.
 * validate_rule first throws for a rule of the wrong shape. It then appends codes in this order:
 * match scope, exact score, selected team, minutes, match_half, second_half_goals, and finally the
 * required basic fields. The exact-score and selected-team helpers are also used by the matcher,
 * which turns their first code into an UNKNOWN verdict.
 */
#include "qiv_rule_runner_v3_5_auto/rule_validation.hpp"
#include "util/json_value.hpp"

#include <cmath>
#include <optional>
#include <set>
#include <string_view>

#include "qiv_rule_runner_v3_3/fields.hpp"
#include "qiv_rule_runner_v3_5_auto/match_scope.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

using qiv::Json;
using qiv::json::is_set;
using qiv::json::member;

// Operators accepted for minute and second_half_goals comparisons; "between" and "in" are handled
// by their own branches.
const std::set<std::string, std::less<>> kComparisonOps = {"=", "==", "<=", ">=", "<", ">"};

bool is_op(const Json& op, std::initializer_list<std::string_view> ops) {
  if (!op.is_string()) return false;
  const std::string& text = op.get_ref<const std::string&>();
  for (std::string_view o : ops)
    if (text == o) return true;
  return false;
}
bool is_comparison_op(const Json& op) { return op.is_string() && kComparisonOps.count(op.get<std::string>()) > 0; }

// Numbers (booleans as 1 and 0) and decimal texts; nothing else converts.
std::optional<double> to_real(const Json& v) {
  // Booleans are tested before numbers, so true reads as 1.0; a text converts only when
  // read_decimal accepts it.
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return qiv::read_decimal(v.get_ref<const std::string&>());
  return std::nullopt;
}

// Rejects infinities and NaN: 3.0 passes, 3.5 does not.
bool is_whole(double x) { return std::isfinite(x) && std::floor(x) == x; }

bool field_is(const Json& condition, std::string_view field) { return member(condition, "field") == field; }

// The conditions as a list: none when absent or empty (the shape check runs first).
const Json& condition_list(const Json& rule) {
  static const Json empty = Json::array();
  const Json& c = member(rule, "conditions");
  return c.is_array() ? c : empty;
}

void check_shape(const Json& rule) {
  // Only these shapes throw; every other problem is returned as text, so the caller sees the full
  // list.
  if (!rule.is_object()) throw RuleShapeError("规则格式错误：规则不是对象");
  const Json& conditions = member(rule, "conditions");
  if (is_set(conditions) && !conditions.is_array())
    throw RuleShapeError("规则格式错误：conditions 不是列表");
  // Positions in the message count from 1: the third entry is reported as item 3.
  if (conditions.is_array())
    for (size_t i = 0; i < conditions.size(); ++i)
      if (!conditions[i].is_object())
        throw RuleShapeError("规则格式错误：conditions 第 " + std::to_string(i + 1) + " 项不是对象");
}

struct Bound {
  double value;
  bool exclusive;
};

// Greatest (lower) or least (upper) bound; an exclusive one wins a tie.
Bound effective(const std::vector<Bound>& bounds, bool lower) {
  // Needs a non-empty list; the only caller checks that both lists have entries first.
  Bound best = bounds.front();
  for (const Bound& b : bounds) {
    const bool tighter = lower ? b.value > best.value : b.value < best.value;
    // Example: lower bounds 10 inclusive, 10 exclusive, 5. The exclusive 10 replaces the inclusive
    // one on the tie, and 5 is looser, so the result is "greater than 10".
    if (tighter || (b.value == best.value && b.exclusive)) best = b;
  }
  return best;
}

bool is_half_value(const Json& v) {
  if (!v.is_number()) return false;
  const double x = v.get<double>();
  // Only numeric 1 and 2 count as halves; the text "1" does not.
  return x == 1.0 || x == 2.0;
}

}  // namespace

bool _valid_score_number(const Json& value) {
  // Booleans are rejected here even though to_real would read them as 1 and 0.
  if (value.is_boolean()) return false;
  const auto x = to_real(value);
  return x && *x >= 0 && is_whole(*x);
}

std::vector<std::string> _exact_score_errors(const Json& rule) {
  const Json& conditions = member(rule, "conditions");
  // A null conditions value gives no code; any other non-list gives conditions_not_list.
  if (conditions.is_null()) return {};
  if (!conditions.is_array()) return {"conditions_not_list"};
  std::vector<const Json*> pairs, homes, aways;
  for (const Json& c : conditions) {
    if (!c.is_object()) continue;
    if (field_is(c, "score_pair")) pairs.push_back(&c);
    if (field_is(c, "home_score")) homes.push_back(&c);
    if (field_is(c, "away_score")) aways.push_back(&c);
  }
  if (pairs.empty() && homes.empty() && aways.empty()) return {};
  // Only one format may be used: a single score_pair condition, or exactly one home_score with one
  // away_score.
  if (!pairs.empty() && (!homes.empty() || !aways.empty())) return {"mixed_exact_score_formats"};
  if (!pairs.empty()) {
    if (pairs.size() > 1) return {"multiple_score_pair_conditions"};
    const Json& values = member(*pairs[0], "values");
    if (member(*pairs[0], "op") != "in" || !values.is_array() || values.empty())
      return {"invalid_score_pair_condition"};
    // Each value must be a pair of whole non-negative scores, as in [[1,0],[2,1]]; an entry like
    // [1] or [1,-1] fails.
    for (const Json& pair : values)
      if (!pair.is_array() || pair.size() != 2 || !_valid_score_number(pair[0]) || !_valid_score_number(pair[1]))
        return {"invalid_score_pair_value"};
    return {};
  }
  // Two home_score conditions, or a home_score without an away_score, fail here.
  if (homes.size() != 1 || aways.size() != 1) return {"exact_score_requires_home_and_away"};
  for (const Json* c : {homes[0], aways[0]}) {
    if (!is_op(member(*c, "op"), {"=", "=="})) return {"exact_score_operator_must_equal"};
    if (!_valid_score_number(member(*c, "value"))) return {"invalid_exact_score_value"};
  }
  return {};
}

std::vector<std::string> _selected_team_context_errors(const Json& rule) {
  const Json& match_scope = member(rule, "match_scope");
  // Only a selected-team bet with a match-mode match scope is checked; any other rule gives no
  // code.
  if (member(rule, "bet_target") != "selected_team" || !match_scope.is_object() ||
      member(match_scope, "mode") != "match")
    return {};
  const Json& scope = member(rule, "scope");
  if (is_set(scope) && !scope.is_object()) throw RuleShapeError("规则格式错误：scope 不是对象");
  const Json& team = member(scope, "team");
  if (is_set(team) && !team.is_object()) throw RuleShapeError("规则格式错误：scope.team 不是对象");
  const std::string target = qiv::text::strip(text_or_empty(member(team, "input")));
  if (target.empty()) return {"selected_team_missing"};
  // A team carrying qiv_names is refused; only the exact input name is compared with the match
  // list.
  if (is_set(member(team, "qiv_names"))) return {"selected_team_must_use_exact_standard_name"};
  std::set<std::string> names;
  const Json& items = member(match_scope, "items");
  if (items.is_array())
    for (const Json& item : items) {
      if (!item.is_object()) continue;
      for (const char* key : {"home_name", "away_name"}) {
        const std::string name = qiv::text::strip(text_or_empty(member(item, key)));
        // Both the listed names and the target go through the base norm, so the comparison follows
        // norm rather than raw text.
        if (!name.empty()) names.insert(qiv_rule_runner_v3_3::norm(name));
      }
    }
  if (names.empty() || names.count(qiv_rule_runner_v3_3::norm(target)) == 0)
    return {"selected_team_not_in_match_scope"};
  return {};
}

std::vector<std::string> _minute_condition_errors(const Json& rule) {
  const Json& conditions = member(rule, "conditions");
  if (!conditions.is_array()) return {};
  std::vector<std::string> codes;
  std::vector<Bound> lower, upper;
  for (const Json& c : conditions) {
    if (!c.is_object() || !field_is(c, "minute")) continue;
    const Json& op = member(c, "op");
    // A between condition adds an inclusive lower and an inclusive upper bound; an unreadable min
    // or max only adds a code.
    if (op == "between") {
      const auto lo = to_real(member(c, "min"));
      const auto hi = to_real(member(c, "max"));
      if (!lo || !hi) {
        codes.emplace_back("invalid_minute_between");
        continue;
      }
      lower.push_back({*lo, false});
      upper.push_back({*hi, false});
      continue;
    }
    if (!is_comparison_op(op)) {
      codes.emplace_back("invalid_minute_operator");
      continue;
    }
    const auto value = to_real(member(c, "value"));
    if (!value) {
      codes.emplace_back("invalid_minute_value");
      continue;
    }
    const std::string o = op.get<std::string>();
    // "=" and "==" give both bounds; ">" and "<" make exclusive bounds, while ">=" and "<=" make
    // inclusive ones.
    if (o == "=" || o == "==" || o == ">=" || o == ">") lower.push_back({*value, o == ">"});
    if (o == "=" || o == "==" || o == "<=" || o == "<") upper.push_back({*value, o == "<"});
  }
  if (!lower.empty() && !upper.empty()) {
    const Bound lo = effective(lower, true);
    const Bound hi = effective(upper, false);
    // Examples: "> 30" with "< 30" gives both bounds at 30, exclusive, which is empty; ">= 30"
    // with "<= 30" leaves minute 30 and passes; "> 40" with "< 35" fails.
    if (lo.value > hi.value || (lo.value == hi.value && (lo.exclusive || hi.exclusive)))
      codes.emplace_back("minute_range_empty");
  }
  return codes;
}

std::vector<std::string> validate_rule(const Json& rule) {
  check_shape(rule);
  std::vector<std::string> out;
  if (const auto structure = _validate_match_scope_structure(rule); structure.error)
    out.push_back("MATCH_SCOPE_INVALID: " + *structure.error);
  for (const std::string& code : _exact_score_errors(rule)) out.push_back("EXACT_SCORE_INVALID: " + code);
  for (const std::string& code : _selected_team_context_errors(rule)) out.push_back("TARGET_TEAM_INVALID: " + code);
  for (const std::string& code : _minute_condition_errors(rule)) out.push_back("MINUTE_CONDITION_INVALID: " + code);

  // condition_list can skip per-entry checks because check_shape has already rejected non-list
  // conditions and non-object entries.
  const Json& conditions = condition_list(rule);
  for (const Json& c : conditions)
    if (field_is(c, "match_half") && (!is_op(member(c, "op"), {"==", "="}) || !is_half_value(member(c, "value"))))
      out.emplace_back("MATCH_HALF_INVALID: match_half 必须为上半场或下半场");

  std::vector<const Json*> second_half;
  std::set<double> halves;
  for (const Json& c : conditions) {
    if (field_is(c, "second_half_goals")) second_half.push_back(&c);
    // Only readable values of equality conditions are collected. Conditions for half 1 and half 2
    // give {1,2}, which fails the check below.
    if (field_is(c, "match_half") && is_op(member(c, "op"), {"==", "="}) && !member(c, "value").is_null())
      if (const auto h = to_real(member(c, "value"))) halves.insert(*h);
  }
  if (!second_half.empty()) {
    // second_half_goals needs a live rule whose match_half conditions name half 2 and nothing
    // else.
    if (member(rule, "phase") != "live" || halves != std::set<double>{2.0})
      out.emplace_back("SECOND_HALF_GOALS_INVALID: 下半场进球数必须与滚球下半场条件共同使用");
    for (const Json* c : second_half) {
      // An unreadable value becomes -1 and therefore fails the non-negative test.
      const double v = to_real(member(*c, "value")).value_or(-1.0);
      if (!is_comparison_op(member(*c, "op")) || v < 0 || !is_whole(v))
        out.emplace_back("SECOND_HALF_GOALS_INVALID: 下半场进球数必须使用非负整数比较");
    }
  }

  const Json& schema = member(rule, "schema_version");
  // The schema is compared by its text form; a null schema is refused outright.
  if (schema.is_null() || qiv::text_form(schema) != "3.3") out.emplace_back("规则schema不是3.3兼容格式");
  if (!is_set(member(rule, "id"))) out.emplace_back("缺少规则ID");
  if (!is_set(member(rule, "phase"))) out.emplace_back("缺少阶段");
  if (!is_set(member(rule, "market"))) out.emplace_back("缺少市场");
  const bool has_steps = is_set(member(rule, "steps"));
  // A rule with steps needs neither bet_target nor stake.
  if (!is_set(member(rule, "bet_target")) && !has_steps) out.emplace_back("缺少方向");
  if (member(rule, "stake").is_null() && !has_steps) out.emplace_back("缺少金额");
  return out;
}

}  // namespace qiv_rule_runner_v3_5_auto

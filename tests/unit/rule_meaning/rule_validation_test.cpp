/*
 * Table-driven tests of validate_rule. Each case starts from a valid schema 3.3 rule, changes it
 * with small helpers, and compares the full ordered list of problem texts that validation returns;
 * an empty list means the rule is valid. A second test puts every kind of problem into one rule to
 * pin the order in which the categories are reported. A third test shows that badly shaped input
 * throws RuleShapeError instead of adding to the list. The last test checks _valid_score_number on
 * its own.
 */
#include "qiv_rule_runner_v3_5_auto/rule_validation.hpp"

#include <gtest/gtest.h>

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
using Texts = std::vector<std::string>;

// A valid single rule of schema 3.3 with the given conditions.
Json rule(Json conditions = Json::array()) {
  // The base rule passes validation with no problems, as the "valid" case shows, so each case's
  // expected list names only what its change breaks.
  return Json{{"id", "R1"},         {"schema_version", "3.3"}, {"phase", "live"},
              {"market", "ou"},     {"bet_target", "under"},   {"stake", 50},
              {"conditions", std::move(conditions)}};
}
// Builds a single-value condition; the op text is passed as given, so "=" and "==" can both be
// tested.
Json cond(const char* field, const char* op, Json value) {
  return Json{{"field", field}, {"op", op}, {"value", std::move(value)}};
}
// Score pairs use a "values" list of [home, away] pairs instead of the single "value" key that
// cond writes.
Json pair_cond(Json values) { return Json{{"field", "score_pair"}, {"op", "in"}, {"values", std::move(values)}}; }
// A null max leaves the key out entirely, which is how "minute between no max" builds a between
// condition that has only a min.
Json minute_between(Json min, Json max) {
  Json c{{"field", "minute"}, {"op", "between"}, {"min", std::move(min)}};
  if (!max.is_null()) c["max"] = std::move(max);
  return c;
}
// Takes the rule by value and returns the edited copy, so chained with/without calls never change
// a shared base.
Json with(Json r, const char* key, Json value) {
  r[key] = std::move(value);
  return r;
}
// Removing a key tests the absent case, which validation can treat differently from a null value
// (compare "conditions absent" with "conditions empty map").
Json without(Json r, const char* key) {
  r.erase(key);
  return r;
}
// Turns the base rule into a selected-team rule with a version 1 match_scope; mode defaults to
// lowercase "match", the only mode shown here to check team membership.
Json selected_team(Json team, Json items, const char* mode = "match") {
  Json r = rule();
  r["bet_target"] = "selected_team";
  r["scope"] = Json{{"team", std::move(team)}};
  r["match_scope"] = Json{{"version", 1}, {"mode", mode}, {"items", std::move(items)}};
  return r;
}
// The team names carry a middle dot and brackets, so the cases below can check name normalisation:
// "alpha-fc" fits "Alpha · FC" and "Beta U21" fits "Beta (U21)".
const Json kMatchItems = Json::array(
    {Json{{"match_id", "1"}, {"display_name", "M"}, {"home_name", "Alpha · FC"}, {"away_name", "Beta (U21)"}}});

// The first three constants are prefixes joined to a reason code; the last three are complete
// messages that repeat unchanged once per faulty condition.
const std::string kEs = "EXACT_SCORE_INVALID: ";
const std::string kTt = "TARGET_TEAM_INVALID: ";
const std::string kMin = "MINUTE_CONDITION_INVALID: ";
const std::string kHalf = "MATCH_HALF_INVALID: match_half 必须为上半场或下半场";
const std::string kShgUse = "SECOND_HALF_GOALS_INVALID: 下半场进球数必须与滚球下半场条件共同使用";
const std::string kShgNum = "SECOND_HALF_GOALS_INVALID: 下半场进球数必须使用非负整数比较";

// Table points that are easy to miss: null or absent conditions are accepted but an empty object
// is not; score pairs accept the text "1" but not 0.5 or true; minute >= 70 with <= 70 leaves 70
// open, while > with < empties the range; match_half takes 2.0 but not the text "2"; schema text
// "3.30" fails although the number 3.3 passes; "MATCH" in upper case and league mode skip the team
// membership check.
TEST(ValidateRule, ListsProblemsAsTabled) {
  const Json half2 = cond("match_half", "=", 2);
  struct Case {
    const char* name;
    Json rule;
    Texts expected;
  };
  const std::vector<Case> cases = {
      {"valid", rule(), {}},
      {"match scope null", with(rule(), "match_scope", nullptr), {"MATCH_SCOPE_INVALID: scope_not_object"}},
      {"league scope empty", with(rule(), "match_scope", Json{{"version", 1}, {"mode", "league"}, {"items", Json::array()}}),
       {"MATCH_SCOPE_INVALID: items_empty"}},
      {"conditions null", with(rule(), "conditions", nullptr), {}},
      {"conditions absent", without(rule(), "conditions"), {}},
      {"conditions empty map", with(rule(), "conditions", Json::object()), {kEs + "conditions_not_list"}},
      {"pair valid", rule(Json::array({pair_cond(Json::array({Json::array({1, 0}), Json::array({2, "1"})}))})), {}},
      {"pair half goal", rule(Json::array({pair_cond(Json::array({Json::array({1, 0.5})}))})), {kEs + "invalid_score_pair_value"}},
      {"pair boolean", rule(Json::array({pair_cond(Json::array({Json::array({true, 0})}))})), {kEs + "invalid_score_pair_value"}},
      {"pair empty", rule(Json::array({pair_cond(Json::array())})), {kEs + "invalid_score_pair_condition"}},
      {"two pairs", rule(Json::array({pair_cond(Json::array({Json::array({1, 0})})), pair_cond(Json::array({Json::array({1, 0})}))})),
       {kEs + "multiple_score_pair_conditions"}},
      {"sides valid", rule(Json::array({cond("home_score", "=", 1), cond("away_score", "==", 0)})), {}},
      {"home alone", rule(Json::array({cond("home_score", "=", 1)})), {kEs + "exact_score_requires_home_and_away"}},
      {"home >=", rule(Json::array({cond("home_score", ">=", 1), cond("away_score", "=", 0)})), {kEs + "exact_score_operator_must_equal"}},
      {"away -1", rule(Json::array({cond("home_score", "=", 1), cond("away_score", "=", -1)})), {kEs + "invalid_exact_score_value"}},
      {"mixed", rule(Json::array({pair_cond(Json::array({Json::array({1, 0})})), cond("home_score", "=", 1)})),
       {kEs + "mixed_exact_score_formats"}},
      {"minute > < 70", rule(Json::array({cond("minute", ">", 70), cond("minute", "<", 70)})), {kMin + "minute_range_empty"}},
      {"minute >= <= 70", rule(Json::array({cond("minute", ">=", 70), cond("minute", "<=", 70)})), {}},
      {"minute >= < 70", rule(Json::array({cond("minute", ">=", 70), cond("minute", "<", 70)})), {kMin + "minute_range_empty"}},
      {"minute between 80 60", rule(Json::array({minute_between(80, 60)})), {kMin + "minute_range_empty"}},
      {"minute between no max", rule(Json::array({minute_between(60, nullptr)})), {kMin + "invalid_minute_between"}},
      {"minute !=", rule(Json::array({cond("minute", "!=", 60)})), {kMin + "invalid_minute_operator"}},
      {"two faulty minutes then empty",
       rule(Json::array({cond("minute", "!=", 60), cond("minute", ">", "x"), cond("minute", ">", 80), cond("minute", "<", 10)})),
       {kMin + "invalid_minute_operator", kMin + "invalid_minute_value", kMin + "minute_range_empty"}},
      {"half 2", rule(Json::array({half2})), {}},
      {"half 2.0", rule(Json::array({cond("match_half", "==", 2.0)})), {}},
      {"half 3, \"2\", >=",
       rule(Json::array({cond("match_half", "=", 3), cond("match_half", "=", "2"), cond("match_half", ">=", 1)})),
       {kHalf, kHalf, kHalf}},
      {"second half goals valid", rule(Json::array({half2, cond("second_half_goals", ">=", 1)})), {}},
      {"second half goals prematch", with(rule(Json::array({half2, cond("second_half_goals", ">=", 1)})), "phase", "prematch"),
       {kShgUse}},
      {"second half goals both halves",
       rule(Json::array({half2, cond("match_half", "=", 1), cond("second_half_goals", ">=", 1)})), {kShgUse}},
      {"second half goals no half", rule(Json::array({cond("second_half_goals", ">=", 1)})), {kShgUse}},
      {"second half goals bad values",
       rule(Json::array({half2, cond("second_half_goals", ">=", 1.5), cond("second_half_goals", ">=", -1),
                         Json{{"field", "second_half_goals"}, {"op", ">="}}, cond("second_half_goals", "between", 1)})),
       {kShgNum, kShgNum, kShgNum, kShgNum}},
      {"schema number 3.3", with(rule(), "schema_version", 3.3), {}},
      {"schema absent", without(rule(), "schema_version"), {"规则schema不是3.3兼容格式"}},
      {"schema 3.30", with(rule(), "schema_version", "3.30"), {"规则schema不是3.3兼容格式"}},
      {"sequence rule", with(with(without(rule(), "bet_target"), "stake", nullptr), "steps", Json::array({Json::object()})), {}},
      {"stake 0", with(rule(), "stake", 0), {}},
      {"basics", Json{{"conditions", Json::array()}},
       {"规则schema不是3.3兼容格式", "缺少规则ID", "缺少阶段", "缺少市场", "缺少方向", "缺少金额"}},
      {"team empty input", selected_team(Json{{"input", " "}}, kMatchItems), {kTt + "selected_team_missing"}},
      {"team with aliases", selected_team(Json{{"input", "Alpha FC"}, {"qiv_names", Json::array({"Alpha"})}}, kMatchItems),
       {kTt + "selected_team_must_use_exact_standard_name"}},
      {"team normalised", selected_team(Json{{"input", "alpha-fc"}}, kMatchItems), {}},
      {"team brackets", selected_team(Json{{"input", "Beta U21"}}, kMatchItems), {}},
      {"team unknown", selected_team(Json{{"input", "Gamma"}}, kMatchItems), {kTt + "selected_team_not_in_match_scope"}},
      {"team mode MATCH", selected_team(Json{{"input", "Gamma"}}, kMatchItems, "MATCH"), {}},
      {"team mode league", selected_team(Json{{"input", "Gamma"}}, Json::array({Json{{"league_id", "1"}, {"display_name", "L"}}}), "league"), {}},
  };
  // Streaming the case name labels any failing comparison with its table row.
  for (const Case& c : cases) EXPECT_EQ(e::validate_rule(c.rule), c.expected) << c.name;
}

// The order expected here is scope, exact score, minute, half, the two second-half-goals messages,
// then schema and the missing basic fields. The direction message is absent only because
// bet_target is set.
TEST(ValidateRule, EveryProblemAtOnceInOrder) {
  Json r = Json{{"match_scope", nullptr},
                {"conditions", Json::array({cond("home_score", "=", 1), cond("minute", "!=", 1),
                                            cond("match_half", "=", 3), cond("second_half_goals", ">=", 0.5)})},
                {"bet_target", "selected_team"}};
  // One invalid minute operator gives only invalid_minute_operator and no range message. The 0.5
  // goal count gives both kShgUse, because no live second-half condition exists, and kShgNum.
  EXPECT_EQ(e::validate_rule(r),
            (Texts{"MATCH_SCOPE_INVALID: scope_not_object", kEs + "exact_score_requires_home_and_away",
                   kMin + "invalid_minute_operator", kHalf, kShgUse, kShgNum, "规则schema不是3.3兼容格式", "缺少规则ID",
                   "缺少阶段", "缺少市场", "缺少金额"}));
}

// These inputs throw instead of being listed. Note that a non-empty conditions object throws,
// while the empty object above is reported as conditions_not_list.
TEST(ValidateRule, WrongShapeIsItsOwnError) {
  const std::vector<std::pair<const char*, Json>> cases = {
      {"not a map", Json::array()},
      {"conditions a text", with(rule(), "conditions", "minute>60")},
      {"conditions a filled map", with(rule(), "conditions", Json{{"field", "minute"}})},
      {"a condition that is a text", rule(Json::array({cond("minute", ">", 60), "minute>60"}))},
      {"scope a text", with(selected_team(nullptr, kMatchItems), "scope", "x")},
      {"team a list", selected_team(Json::array({"Alpha"}), kMatchItems)},
  };
  // Each rule is bound by reference from the pair; the name labels the failing row.
  for (const auto& [name, r] : cases) EXPECT_THROW(e::validate_rule(r), e::RuleShapeError) << name;
}

// Whole numbers pass as an integer, as a float with no fraction, or as numeric text with
// surrounding blanks. Fractions, negatives, booleans, null, non-numeric text and arrays fail.
TEST(ValidScoreNumber, AcceptsWholeNonNegativeNumbers) {
  for (const Json& v : {Json(2), Json(2.0), Json("2"), Json(" 0 ")}) EXPECT_TRUE(e::_valid_score_number(v)) << v;
  for (const Json& v : {Json(2.5), Json(-1), Json(true), Json(nullptr), Json("x"), Json::array()})
    EXPECT_FALSE(e::_valid_score_number(v)) << v;
}

}  // namespace
}  // namespace qiv::test

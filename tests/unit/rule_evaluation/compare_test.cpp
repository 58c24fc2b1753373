/*
 * Drives compare through a table of actual values and condition objects and checks its three-way
 * answer: true, false, or an empty optional when the comparison cannot be decided. The rows cover
 * text and boolean actual values, the equality tolerance, between, in, score pairs and malformed
 * conditions. Each run also checks that compare leaves its condition argument unchanged.
 */
#include "qiv_rule_runner_v3_3/compare.hpp"

#include <gtest/gtest.h>

namespace qiv::test {
namespace {

using qiv_rule_runner_v3_3::compare;

// One table row. expected stays empty when compare should give no answer rather than true or
// false.
struct Case {
  const char* name;
  Json actual;
  Json condition;
  std::optional<bool> expected;
};

// Builds a single-value condition on the minute field with the given operator.
Json op(const char* o, Json value) { return Json{{"field", "minute"}, {"op", o}, {"value", std::move(value)}}; }
// Builds a between condition on minute. A null max leaves the max key out, so the absent-bound row
// can be tested.
Json between(Json min, Json max) {
  Json c{{"field", "minute"}, {"op", "between"}, {"min", std::move(min)}};
  if (!max.is_null()) c["max"] = std::move(max);
  return c;
}
// Builds an in condition on the given field, defaulting to handicap_magnitude. A null list leaves
// the values key out entirely.
Json in(Json values, const char* field = "handicap_magnitude") {
  Json c{{"field", field}, {"op", "in"}};
  if (!values.is_null()) c["values"] = std::move(values);
  return c;
}

// By these rows, = and == accept a gap of 1e-10 but not 2e-9, while >=, between and score pairs
// compare exactly. For in, entries are read in order: an unreadable entry before the first match
// leaves the answer undecided, but one after a match does not change it. Malformed conditions give
// an empty answer, not an error.
TEST(Compare, AnswersAsTabled) {
  const std::optional<bool> none;
  const std::vector<Case> cases = {
      {"null actual, >=", nullptr, op(">=", 1), none},
      {"null actual, in", nullptr, in(Json::array({1})), none},
      {"null actual, between", nullptr, between(0, 9), none},
      {"text actual", "1.5", op("=", 1.5), true},
      {"text actual with blanks", " 2 ", op(">", 1), true},
      {"non-number text actual", "abc", op(">=", 0), none},
      {"list actual", Json::array({1}), op(">=", 0), none},
      {"boolean actual", true, op("=", 1), true},
      {"= within tolerance", 0.5, op("=", 0.5000000001), true},
      {"== within tolerance", 0.5, op("==", 0.5000000001), true},
      {"= beyond tolerance", 0.5, op("=", 0.500000002), false},
      {">= has no tolerance", 1.9999999999, op(">=", 2), false},
      {">=", 2, op(">=", 2), true},
      {"<=", 3, op("<=", 2), false},
      {">", 3, op(">", 2), true},
      {"<", 2, op("<", 2), false},
      {"text condition value", 70, op(">=", "65"), true},
      {"between at min", 60, between(60, 70), true},
      {"between at max", 70, between(60, 70), true},
      {"between above max", 71, between(60, 70), false},
      {"between below min, max absent", 59, between(60, nullptr), false},
      {"between has no tolerance", 59.9999999999, between(60, 70), false},
      {"in, empty list", 0.5, in(Json::array()), false},
      {"in, absent list", 0.5, in(nullptr), false},
      {"in, member", 0.75, in({0.5, 0.75}), true},
      {"in, member within tolerance", 0.75, in(Json::array({0.7500000001})), true},
      {"in, not a member", 1.0, in({0.5, 0.75}), false},
      {"in, bad entry before a member", 0.75, in({"x", 0.75}), none},
      {"in, bad entry after a member", 0.5, in({0.5, "x"}), true},
      {"unknown op with a numeric value", 1, op("~", 1), none},
      {"score pair member", Json::array({2, 1}), in({{1, 0}, {2, 1}}, "score_pair"), true},
      {"score pair not a member", Json::array({1, 1}), in({{1, 0}, {2, 1}}, "score_pair"), false},
      {"score pair too short", Json::array({1}), in(Json::array({Json::array({1, 0})}), "score_pair"), none},
      {"score pair short entry after a match", Json::array({1, 0}), in({{1, 0}, {1}}, "score_pair"), true},
      {"score pair short entry before a match", Json::array({1, 0}), in({{1}, {1, 0}}, "score_pair"), none},
      {"score pair has no tolerance", Json::array({1, 0}), in(Json::array({Json::array({1.0000000001, 0})}), "score_pair"), false},
      // Conditions that cannot be applied are undecided, never an error.
      {"value not a number", 70, op(">=", "abc"), none},
      {"value missing", 70, Json{{"field", "minute"}, {"op", ">="}}, none},
      {"unknown op without a value", 70, Json{{"field", "minute"}, {"op", "~"}}, none},
      {"op missing", 70, Json{{"field", "minute"}, {"value", 70}}, none},
      {"between min missing", 65, Json{{"field", "minute"}, {"op", "between"}, {"max", 70}}, none},
      {"between max not a number", 65, between(60, "x"), none},
      {"in, values not a list", 0.5, Json{{"field", "x"}, {"op", "in"}, {"values", 0.5}}, none},
      {"score pair values not a list", Json::array({1, 0}), Json{{"field", "score_pair"}, {"op", "in"}, {"values", 1}},
       none},
      {"condition not a map", 1, Json::array({">=", 1}), none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy is taken before the call so the second check can show compare did not alter its
    // condition.
    const Json before = c.condition;
    EXPECT_EQ(compare(c.actual, c.condition), c.expected);
    EXPECT_EQ(c.condition, before);
  }
}

}  // namespace
}  // namespace qiv::test

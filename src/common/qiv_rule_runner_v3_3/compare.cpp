/*
 * Applies one rule condition to an actual value with three outcomes. compare reads the operator,
 * sends "in" on the score_pair field to the pair matcher, and otherwise turns the actual value
 * into a number with compare_number before dispatching. An operand that does not convert gives
 * nullopt, never false, so missing data can never satisfy a condition.
 */
#include "qiv_rule_runner_v3_3/compare.hpp"
#include "util/json_value.hpp"

#include <cmath>
#include <string>

#include "util/text_form.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

using qiv::Json;
using qiv::json::member;

std::optional<std::pair<double, double>> pair_of(const Json& value) {
  // Elements after the first two are ignored.
  if (!value.is_array() || value.size() < 2) return std::nullopt;
  auto home = compare_number(value[0]);
  auto away = compare_number(value[1]);
  if (!home || !away) return std::nullopt;
  return std::make_pair(*home, *away);
}

// "in" over score pairs: exact equality of both goals; a malformed pair met before a
// matching entry leaves the answer open.
std::optional<bool> score_pair_in(const Json& actual, const Json& values) {
  auto pair = pair_of(actual);
  if (!pair) return std::nullopt;
  // A null list is treated as empty and gives false, but a list that is not an array leaves the
  // answer undecided.
  if (values.is_null()) return false;
  if (!values.is_array()) return std::nullopt;
  for (const Json& entry : values) {
    auto candidate = pair_of(entry);
    if (!candidate) return std::nullopt;
    if (*candidate == *pair) return true;
  }
  return false;
}

std::optional<bool> number_in(double x, const Json& values) {
  if (values.is_null()) return false;
  if (!values.is_array()) return std::nullopt;
  for (const Json& entry : values) {
    auto y = compare_number(entry);
    if (!y) return std::nullopt;
    if (std::fabs(x - *y) < kCompareTolerance) return true;
  }
  return false;
}

}  // namespace

std::optional<double> compare_number(const Json& operand) {
  switch (operand.type()) {
    case Json::value_t::boolean:
      return operand.get<bool>() ? 1.0 : 0.0;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return operand.get<double>();
    case Json::value_t::string:
      return qiv::read_decimal(operand.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

std::optional<bool> compare(const Json& actual, const Json& condition) {
  if (actual.is_null() || !condition.is_object()) return std::nullopt;
  const Json& op_j = member(condition, "op");
  const std::string op = op_j.is_string() ? op_j.get<std::string>() : std::string();
  if (op == "in" && member(condition, "field") == "score_pair") return score_pair_in(actual, member(condition, "values"));

  auto x = compare_number(actual);
  if (!x) return std::nullopt;
  if (op == "in") return number_in(*x, member(condition, "values"));
  if (op == "between") {
    auto low = compare_number(member(condition, "min"));
    if (!low) return std::nullopt;
    // The minimum is checked first, so a value below it gives false even when max is missing.
    // Trace: x=1, min 2, max "abc" gives false, not nullopt.
    if (!(*low <= *x)) return false;
    auto high = compare_number(member(condition, "max"));
    if (!high) return std::nullopt;
    return *x <= *high;
  }
  auto y = compare_number(member(condition, "value"));
  if (!y) return std::nullopt;
  if (op == ">=") return *x >= *y;
  if (op == "<=") return *x <= *y;
  if (op == ">") return *x > *y;
  if (op == "<") return *x < *y;
  // Equality uses the tolerance, so 0.1+0.2 equals 0.3 here, while ">=" and "<=" compare exactly.
  if (op == "=" || op == "==") return std::fabs(*x - *y) < kCompareTolerance;
  return std::nullopt;
}

}  // namespace qiv_rule_runner_v3_3

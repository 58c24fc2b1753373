/*
 * Normalizes money amounts from rule and quote JSON. _amount_number accepts finite numbers or
 * decimal text. _clean_amount returns an integer when the value is within kAmountTolerance of a
 * whole number, and otherwise a real rounded to eight decimals. Stakes, server limits and verified
 * total profiles are read on top of these.
 */
#include "qiv_rule_runner_v3_5_auto/amounts.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "util/json_value.hpp"
#include "util/text_form.hpp"

namespace qiv_rule_runner_v3_5_auto {

using qiv::Json;

std::optional<double> _amount_number(const Json& value) {
  if (value.is_number()) {
    const double v = value.get<double>();
    if (std::isfinite(v)) return v;
    return std::nullopt;
  }
  // Text goes through read_decimal. Any other type, such as a boolean or null, gives no number.
  if (value.is_string()) return qiv::read_decimal(value.get_ref<const std::string&>());
  return std::nullopt;
}

Json _clean_amount(double v) {
  if (!std::isfinite(v)) throw std::invalid_argument("金额不是有限数字：" + qiv::real_text(v));
  const double whole = std::round(v);
  if (std::fabs(v - whole) < kAmountTolerance) {
    // A whole number beyond the integer range stays a real (no amount comes near it).
    if (std::fabs(whole) < 9.0e18) return static_cast<long long>(whole);
    return whole;
  }
  // printf rounds the exact binary value to nearest, ties to even; reading the digits
  // back gives the double nearest to that decimal.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.8f", v);
  // For example, 10.123456789 prints as "10.12345679" and reads back as the double nearest to
  // that.
  return std::strtod(buf, nullptr);
}

Json _clean_amount(const Json& value) {
  std::optional<double> v = _amount_number(value);
  if (!v) {
    // A non-finite number is passed on only so that it throws the "not a finite number" message
    // instead of "not a number".
    if (value.is_number()) return _clean_amount(value.get<double>());  // throws for the non-finite
    throw std::invalid_argument("金额不是数字：" + qiv::text_form(value));
  }
  return _clean_amount(*v);
}

std::string amount_text(double value) { return qiv::text_form(_clean_amount(value)); }

Json format_stake(const Json& rule) {
  std::optional<double> n = _amount_number(qiv::json::member(rule, "stake"));
  if (!n || *n <= 0) throw StakeError("规则目标金额必须是大于0的有效数字");
  return _clean_amount(*n);
}

AmountLimits server_amount_limits(const Json& quote) {
  const AmountLimits none{std::nullopt, std::nullopt};
  std::optional<double> maximum = _amount_number(qiv::json::member(quote, "gold_gmax"));
  if (!maximum || *maximum <= 0) return none;
  const Json& min_value = qiv::json::member(quote, "gold_gmin");
  // A maximum without a minimum means a minimum of 0. An unreadable or negative minimum drops both
  // limits.
  if (min_value.is_null() || (min_value.is_string() && min_value.get_ref<const std::string&>().empty())) {
    return {0.0, maximum};
  }
  std::optional<double> minimum = _amount_number(min_value);
  if (!minimum || *minimum < 0) return none;
  return {minimum, maximum};
}

Json expected_total_profile(std::string_view phase, std::string_view target, const Json& verified) {
  const Json& group = qiv::json::member(verified, phase == "live" ? "live_total" : "prematch_total");
  const Json& item = qiv::json::member(group, target);
  const Json& flag = qiv::json::member(item, "verified");
  // Only an item whose verified flag is boolean true is returned, and anything else gives JSON
  // null.
  if (flag.is_boolean() && flag.get<bool>()) return item;
  return nullptr;
}

}  // namespace qiv_rule_runner_v3_5_auto

#pragma once
// The amount forms every money decision of order execution goes through: a number
// (finite real or none), a clean amount (whole number within 1e-9, else rounded to 8
// decimal places), a rule's stake target, the stake limits of a quote and the verified
// over/under profile that names the site's side and option code.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

// Amounts closer than this are equal.
inline constexpr double kAmountTolerance = 1e-9;

// A rule's stake that is not a number above 0.
class StakeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The value as a finite real: numbers as they are, text read as a decimal number with
// white space around it allowed; none for anything else (true/false, null, lists,
// maps, words, infinities, not-a-number).
std::optional<double> _amount_number(const qiv::Json& value);

// A whole number (JSON integer) when the value lies strictly within 1e-9 of one, else
// the real rounded to 8 decimal places from its exact binary value, ties to even.
// Throws std::invalid_argument for a value that _amount_number cannot read.
qiv::Json _clean_amount(const qiv::Json& value);
qiv::Json _clean_amount(double value);

// The text of a clean amount, as the bet request and the log lines write it
// ("50", "12.5", "0.12345679").
std::string amount_text(double value);

// The rule's `stake` as a clean amount. Throws StakeError
// "规则目标金额必须是大于0的有效数字" when it is missing, not a number or not above 0.
qiv::Json format_stake(const qiv::Json& rule);

// The quote's stake limits (minimum, maximum); both none when the maximum is missing,
// unreadable or not above 0, or when a given minimum is unreadable or below 0. An
// absent or empty minimum is 0. A pair with no limits allows no stake at all.
using AmountLimits = std::pair<std::optional<double>, std::optional<double>>;
AmountLimits server_amount_limits(const qiv::Json& quote);

// The over/under profile {verified, chose_team, rtype} of the verified-markets map for
// a phase ("live" reads `live_total`, any other phase `prematch_total`) and a bet
// target ("O" or "U"); null unless its `verified` is the JSON value true. A group or
// entry of another shape counts as absent.
qiv::Json expected_total_profile(std::string_view phase, std::string_view target, const qiv::Json& verified);

}  // namespace qiv_rule_runner_v3_5_auto

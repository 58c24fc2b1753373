#include "qiv_rule_parser_v3_3/patterns.hpp"

#include <cmath>
#include <limits>

#include "util/decimal_text.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v3_3 {

namespace {

namespace txt = qiv::text;
using qiv::Json;

// The white-space characters of qiv::text::is_space, which trimming uses too.
constexpr std::string_view kBlanks =
    R"([\t-\r\x{1c}-\x{20}\x{85}\x{a0}\x{1680}\x{2000}-\x{200a}\x{2028}\x{2029}\x{202f}\x{205f}\x{3000}]*)";
constexpr std::string_view kNumber = R"(\d+(?:\.\d+)?)";
constexpr std::string_view kOps =
    "(?:大于等于|小于等于|不低于|不高于|不超过|至少|最多|以上|以下|>=|<=|>|<|=|大于|小于|超过|低于)";

// Largest whole value that still converts to long long exactly.
constexpr double kLongLimit = 9.2e18;

}  // namespace

std::string expand_pattern(std::string_view tmpl) {
  const std::string line = std::string(kNumber) + "(?:{B}/{B}" + std::string(kNumber) + ")?";
  std::string out(tmpl);
  out = txt::replace_all(out, "{SLINE}", "[+-]?" + line);
  out = txt::replace_all(out, "{LINE}", line);
  out = txt::replace_all(out, "{NUM}", kNumber);
  out = txt::replace_all(out, "{DIGITS}", R"(\d+)");
  out = txt::replace_all(out, "{OP}", kOps);
  out = txt::replace_all(out, "{GAP}", ".*?");
  return txt::replace_all(out, "{B}", kBlanks);
}

qiv::Regex legacy_pattern(std::string_view tmpl) { return qiv::Regex(expand_pattern(tmpl)); }

double number_value(std::string_view captured) {
  if (auto v = qiv::decimal::parse_real(captured, qiv::decimal::Digits::kUnicode)) return *v;
  // The patterns admit only digits and one ".", so the text failed by its size: a
  // huge whole part is infinite, anything else is too small to be told from zero.
  const std::string whole = txt::split(captured, ".").front();
  for (char32_t cp : txt::to_u32(whole)) {
    if (qiv::decimal::parse_integer(txt::to_utf8(cp), qiv::decimal::Digits::kUnicode).value_or(0) != 0) {
      return std::numeric_limits<double>::infinity();
    }
  }
  return 0.0;
}

Json amount_value(std::string_view captured) {
  const double v = number_value(captured);
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < kLongLimit) return static_cast<long long>(v);
  return v;
}

Json whole_value(std::string_view captured, long long factor) {
  const auto n = qiv::decimal::parse_integer(captured, qiv::decimal::Digits::kUnicode);
  if (n && (*n == 0 || std::llabs(*n) <= std::numeric_limits<long long>::max() / std::llabs(factor))) {
    return *n * factor;
  }
  return number_value(captured) * static_cast<double>(factor);
}

}  // namespace qiv_rule_parser_v3_3

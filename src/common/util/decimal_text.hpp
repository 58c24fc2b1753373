#pragma once
// Whole-text readers for decimal numbers as the site and rule texts write them.
// Nothing is read partially: any character left over gives nullopt. The caller trims.
#include <optional>
#include <string_view>

namespace qiv::decimal {

enum class Digits {
  kAscii,    // 0-9 only
  kUnicode,  // any Unicode decimal digit (general category Nd), e.g. full-width １.５
};

// Optional sign, then digits; nullopt when the value does not fit in 64 bits.
std::optional<long long> parse_integer(std::string_view text, Digits digits = Digits::kAscii);

// Optional sign, digits with an optional fraction (".5" and "5." included), an
// optional exponent ("2e1"). No infinities, not-a-number words or digit separators;
// a value outside the range of a double gives nullopt.
std::optional<double> parse_real(std::string_view text, Digits digits = Digits::kAscii);

}  // namespace qiv::decimal

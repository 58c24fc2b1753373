/*
 * Reads whole decimal texts into integers or doubles. Both readers first bring the text to ASCII,
 * mapping Unicode decimal digits through ICU when that is allowed. They then check the whole text
 * against their grammar and only then hand it to std::from_chars, whose range errors become
 * nullopt.
 */
#include "util/decimal_text.hpp"

#include <unicode/uchar.h>

#include <charconv>
#include <string>
#include <system_error>

#include "util/text.hpp"

namespace qiv::decimal {
namespace {

// Brings the text to ASCII digits so that one grammar serves both digit sets.
// Returns false when a non-ASCII character is not a decimal digit.
bool to_ascii_digits(std::string_view text, Digits digits, std::string& out) {
  out.clear();
  bool ascii = true;
  for (char c : text) {
    // Pure ASCII text is taken as it is; any byte of 0x80 or above sends the text through the
    // code-point path.
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    out.assign(text);
    return true;
  }
  // With Digits::kAscii, any non-ASCII character rejects the text.
  if (digits == Digits::kAscii) return false;
  for (char32_t cp : text::to_u32(text)) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER) {
      // Each Nd digit becomes the ASCII digit of its value, so full-width "１" becomes "1".
      // Characters below 0x80 pass unchanged and are left for the grammar to reject.
      out += static_cast<char>('0' + u_charDigitValue(static_cast<UChar32>(cp)));
    } else {
      return false;
    }
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the real-number grammar on ASCII text.
bool real_grammar(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  // At least one digit is needed on either side of the point, so "5." and ".5" pass but "." and a
  // lone "+" do not.
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    // An "e" needs exponent digits, so "2e" and "2e+" fail.
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

std::optional<long long> parse_integer(std::string_view text, Digits digits) {
  std::string s;
  if (!to_ascii_digits(text, digits, s) || s.empty()) return std::nullopt;
  size_t start = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  // A lone sign has no digits.
  if (start == s.size()) return std::nullopt;
  for (size_t i = start; i < s.size(); ++i) {
    if (!is_digit(s[i])) return std::nullopt;
  }
  // from_chars takes no '+'.
  const char* first = s.data() + (s[0] == '+' ? 1 : 0);
  long long value = 0;
  auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), value);
  // Values beyond the long long range come back as result_out_of_range, for example
  // "9223372036854775808".
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_real(std::string_view text, Digits digits) {
  std::string s;
  if (!to_ascii_digits(text, digits, s) || !real_grammar(s)) return std::nullopt;
  // real_grammar has already required a digit, so s is not empty here.
  const char* first = s.data() + (s[0] == '+' ? 1 : 0);
  double value = 0;
  // from_chars ignores the process locale, unlike strtod.
  auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace qiv::decimal

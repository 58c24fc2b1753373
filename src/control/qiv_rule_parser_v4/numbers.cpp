/*
 * Turns captured number and line texts into doubles, and operator words into operator tokens.
 * to_float is the base: it accepts digits of any script, keeps a strict decimal grammar and
 * handles overflow explicitly. digits_value wraps it with 0 as the failure value, and
 * parse_line_value applies it to each part of a split line such as 0.5/1. word_line_from_table
 * builds the pattern alternation for the LINE_WORDS that parse_line_value also accepts whole.
 */
#include "qiv_rule_parser_v4/numbers.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "util/regex.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v4 {

namespace txt = qiv::text;

std::string word_line_from_table() {
  std::vector<std::string_view> keys;
  for (const auto& [word, value] : LINE_WORDS) keys.push_back(word);
  // Longest first, because an alternation takes the first branch that matches; a word that begins
  // a longer one would otherwise win and cut it short.
  std::stable_sort(keys.begin(), keys.end(), [](std::string_view a, std::string_view b) {
    return txt::length(a) > txt::length(b);
  });
  std::string out;
  for (auto k : keys) {
    if (!out.empty()) out += '|';
    out += k;  // no line word holds a pattern character
  }
  return out;
}

std::optional<double> to_float(std::string_view s) {
  // Map digits of any script to ASCII; keep only the characters a decimal number uses.
  std::string ascii;
  for (char32_t cp : txt::to_u32(txt::strip(s))) {
    if (cp < 0x80) {
      const char c = static_cast<char>(cp);
      if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E') {
        ascii += c;
        continue;
      }
      // Any other character refuses the whole text, including the letters of inf or nan, which
      // from_chars would accept.
      return std::nullopt;
    }
    if (u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER) {
      ascii += static_cast<char>('0' + u_charDigitValue(static_cast<UChar32>(cp)));
      continue;
    }
    return std::nullopt;
  }
  // Grammar: [sign] (digits [. [digits]] | . digits) [(e|E) [sign] digits]
  size_t i = 0;
  bool negative = false;
  if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) negative = ascii[i++] == '-';
  const size_t mant_start = i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < ascii.size() && std::isdigit(static_cast<unsigned char>(ascii[i]))) ++i, ++int_digits;
  if (i < ascii.size() && ascii[i] == '.') {
    ++i;
    while (i < ascii.size() && std::isdigit(static_cast<unsigned char>(ascii[i]))) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  long long exponent = 0;
  if (i < ascii.size() && (ascii[i] == 'e' || ascii[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) eneg = ascii[i++] == '-';
    size_t edigits = 0;
    while (i < ascii.size() && std::isdigit(static_cast<unsigned char>(ascii[i]))) {
      // The cap stops a long written exponent from overflowing the counter; past it the result is
      // infinity or 0 either way.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (ascii[i] - '0');
      ++i, ++edigits;
    }
    if (edigits == 0) return std::nullopt;
    if (eneg) exponent = -exponent;
  }
  if (i != ascii.size()) return std::nullopt;

  // The sign is left out because from_chars does not take a leading +; it is applied at the end.
  const std::string_view body(ascii.data() + mant_start, ascii.size() - mant_start);
  double value = 0.0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Decide between overflow and underflow from the position of the first
    // significant digit.
    long long magnitude = exponent;
    size_t lead = 0;
    while (lead < int_digits && ascii[mant_start + lead] == '0') ++lead;
    if (lead < int_digits) {
      magnitude += static_cast<long long>(int_digits - lead);
    } else {
      size_t f = mant_start + int_digits + 1;
      long long zeros = 0;
      while (f < ascii.size() && ascii[f] == '0') ++f, ++zeros;
      magnitude -= zeros;
    }
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// A text that fails to parse counts as 0, so callers cannot tell it apart from a written 0.
double digits_value(std::string_view s) { return to_float(s).value_or(0.0); }

std::optional<double> parse_line_value(std::string_view s) {
  std::string t = txt::replace_all(txt::strip(s), "／", "/");
  if (t.empty()) return std::nullopt;
  // Whole line words are compared before any sign is read, so a sign in front of a line word makes
  // the text unreadable.
  for (const auto& [word, value] : LINE_WORDS) {
    if (t == word) return value;
  }
  double sign = 1.0;
  std::string_view rest(t);
  if (rest.front() == '+') {
    rest.remove_prefix(1);
  } else if (rest.front() == '-') {
    sign = -1.0;
    rest.remove_prefix(1);
  }
  double sum = 0.0;
  int count = 0;
  for (const auto& part : txt::split(rest, "/")) {
    std::string p = txt::strip(part);
    if (p.empty()) continue;
    auto v = to_float(p);
    if (!v) return std::nullopt;
    sum += *v;
    ++count;
  }
  if (count == 0) return std::nullopt;
  // Example: "-0.5/1" takes the sign once, averages 0.5 and 1 to 0.75 and returns -0.75. Empty
  // parts, such as the one in "0.5/", are skipped.
  return sign * (sum / count);
}

std::string op_token(std::string_view s, std::string_view def) {
  if (s.empty()) return std::string(def);
  for (const auto& [word, op] : OP_MAP) {
    if (s == word) return std::string(op);
  }
  // A word not found in OP_MAP passes through unchanged.
  return std::string(s);
}

}  // namespace qiv_rule_parser_v4

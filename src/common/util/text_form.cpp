/*
 * Turns numbers and JSON values into text. real_text lays out a double from its shortest
 * round-trip digits in fixed or exponent form; text_form gives a JSON scalar its display spelling
 * and hands containers to json::dump; json_line writes a whole value on one line with ", " and ":
 * " separators, optionally with sorted keys and every non-ASCII character escaped. read_decimal
 * parses a strict decimal literal into a finite double.
 */
#include "util/text_form.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "util/text.hpp"

namespace qiv {

std::string real_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Shortest round-trip digits in scientific form, re-laid out the way people
  // read numbers: fixed notation unless the exponent is very large or small.
  char buf[64];
  // Scientific form without a precision gives the shortest digits that read back to the same
  // double: 1234.5 gives "1.2345e+03".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  bool negative = false;
  size_t pos = 0;
  if (sci[0] == '-') {
    negative = true;
    pos = 1;
  }
  size_t e = sci.find('e');
  std::string digits;
  // digits collects the mantissa without its point: "1.2345e+03" gives "12345", and exp becomes 3.
  for (size_t i = pos; i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  int exp = std::atoi(sci.c_str() + e + 1);
  std::string out = negative ? "-" : "";
  // Exponent form below 1e-4 or from 1e16 up, with at least two exponent digits: 1e16 gives
  // "1e+16", 0.00001 gives "1e-05".
  if (exp < -4 || exp >= 16) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    char eb[16];
    std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    return out + eb;
  }
  if (exp < 0) {
    // 0.00123 ("1.23e-03"): digits "123", exp -3, giving "0." + "00" + "123".
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  } else if (static_cast<size_t>(exp) + 1 >= digits.size()) {
    // A whole number is padded with zeros and gets ".0": 1200.0 has digits "12", exp 3, giving
    // "1200.0".
    out += digits + std::string(static_cast<size_t>(exp) + 1 - digits.size(), '0') + ".0";
  } else {
    // Otherwise the point goes after exp + 1 digits: 1234.5 gives "1234" + "." + "5".
    out += digits.substr(0, static_cast<size_t>(exp) + 1) + "." + digits.substr(static_cast<size_t>(exp) + 1);
  }
  return out;
}

std::string general_number(double value) {
  // NaN is always spelled "nan", whatever its sign bit.
  if (std::isnan(value)) return "nan";
  char buf[64];
  // %g keeps six significant digits, so 1234567.0 gives "1.23457e+06".
  std::snprintf(buf, sizeof buf, "%g", value);
  return buf;
}

std::string text_form(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get<std::string>();
    case Json::value_t::number_integer:
      return std::to_string(value.get<long long>());
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<unsigned long long>());
    case Json::value_t::number_float:
      return real_text(value.get<double>());
    case Json::value_t::boolean:
      // Booleans and null get capitalised words, not JSON's true, false and null.
      return value.get<bool>() ? "True" : "False";
    case Json::value_t::null:
      return "None";
    default:
      // Arrays, objects and any other type are left to json::dump.
      return json::dump(value, -1);
  }
}

namespace {

struct JsonLineForm {
  bool sort_keys = false;
  bool ascii_only = false;
};

constexpr char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

void append_json_string(std::string& out, std::string_view s, const JsonLineForm& form) {
  // Ill-formed UTF-8 is repaired first, each bad byte becoming U+FFFD.
  const std::string valid = text::is_valid_utf8(s) ? std::string(s) : text::to_utf8(text::to_u32(s));
  out += '"';
  if (form.ascii_only) {
    for (const char32_t cp : text::to_u32(valid)) {
      if (cp < 0x80) {
        const std::string one(1, static_cast<char>(cp));
        std::string escaped;
        // An ASCII character goes through the plain path as a one-character string, keeping only
        // what lies between the quotes, so both modes escape quotes, backslashes and control
        // characters alike.
        append_json_string(escaped, one, JsonLineForm{});
        out += escaped.substr(1, escaped.size() - 2);
      } else if (cp > 0xFFFF) {
        const unsigned v = static_cast<unsigned>(cp) - 0x10000;
        append_u_escape(out, 0xD800 + (v >> 10));
        append_u_escape(out, 0xDC00 + (v & 0x3FF));
      } else {
        append_u_escape(out, static_cast<unsigned>(cp));
      }
    }
    out += '"';
    return;
  }
  // In this mode non-ASCII bytes are copied through unescaped.
  for (const char c : valid) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void append_json_line(std::string& out, const Json& value, const JsonLineForm& form) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      std::vector<const std::string*> names;
      for (const auto& [name, member] : value.items()) names.push_back(&name);
      // UTF-8 byte order is code-point order.
      if (form.sort_keys)
        std::stable_sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
      // Without sort_keys members come in the order value.items() yields them.
      bool first = true;
      for (const std::string* name : names) {
        if (!first) out += ", ";
        first = false;
        append_json_string(out, *name, form);
        out += ": ";
        // Each member is fetched again by name; the recursion writes nested values on the same
        // line.
        append_json_line(out, value.at(*name), form);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      for (size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out += ", ";
        append_json_line(out, value[i], form);
      }
      out += ']';
      return;
    }
    case Json::value_t::string:
      append_json_string(out, value.get_ref<const std::string&>(), form);
      return;
    case Json::value_t::number_float: {
      const double v = value.get<double>();
      if (std::isnan(v)) {
        // NaN and the infinities are written as the bare words NaN, Infinity and -Infinity.
        out += "NaN";
      } else if (std::isinf(v)) {
        out += v < 0 ? "-Infinity" : "Infinity";
      } else {
        // Finite floats use real_text, so 2.0 is written "2.0" and stays apart from the integer 2.
        out += real_text(v);
      }
      return;
    }
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      return;
    default:  // whole numbers
      // Signed and unsigned whole numbers take text_form's decimal spelling.
      out += text_form(value);
      return;
  }
}

}  // namespace

std::string json_line(const Json& value) {
  std::string out;
  append_json_line(out, value, JsonLineForm{});
  return out;
}

std::string json_line_sorted_ascii(const Json& value) {
  std::string out;
  // Both options on: sorted keys and ASCII-only output.
  append_json_line(out, value, JsonLineForm{true, true});
  return out;
}

std::optional<double> read_decimal(std::string_view raw) {
  // White space around the literal is allowed; everything between must match the grammar.
  std::string s = text::strip(raw);
  size_t i = 0;
  const size_t n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
  }
  // At least one digit before or after the point: "1." and ".5" pass, "." and "+" do not.
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    // An exponent needs a digit, so "1e" and "1e+" are refused.
    if (exp_digits == 0) return std::nullopt;
  }
  // Trailing characters refuse the whole text, e.g. "12abc", "0x10" or "inf".
  if (i != n) return std::nullopt;
  // from_chars takes no leading '+'.
  const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
  double v = 0;
  auto r = std::from_chars(begin, s.data() + n, v);
  // Values out of range, such as "1e400", and any non-finite result give nullopt.
  if (r.ec != std::errc() || r.ptr != s.data() + n || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace qiv

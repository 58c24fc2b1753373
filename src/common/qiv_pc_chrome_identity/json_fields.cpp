/*
 * Reads fields of loosely typed JSON records without inserting anything. Every accessor looks keys
 * up through field(), which returns a pointer so that a missing key and a stored null stay apart.
 * Numbers go through whole_number, which throws on values it cannot read; presence and text go
 * through is_present, which does not throw.
 */
#include "qiv_pc_chrome_identity/json_fields.hpp"

#include <climits>
#include <cmath>
#include <stdexcept>

#include "util/text.hpp"

namespace qiv_pc_chrome_identity {

// find never inserts, so looking up a missing key leaves the caller's object unchanged.
const Json* field(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<long long> whole_number(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_boolean()) return value.get<bool>() ? std::optional<long long>(1) : std::nullopt;
  if (value.is_number_integer()) {
    long long v = value.get<long long>();
    return v == 0 ? std::nullopt : std::optional<long long>(v);
  }
  if (value.is_number_unsigned()) {
    auto v = value.get<unsigned long long>();
    if (v > static_cast<unsigned long long>(LLONG_MAX)) throw std::invalid_argument("number out of range");
    return v == 0 ? std::nullopt : std::optional<long long>(static_cast<long long>(v));
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    // The bound stays below the largest long long, so the truncating cast cannot overflow: 3.9
    // reads as 3 and -2.5 as -2, while 0.7 truncates to 0 and so reads as absent.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) throw std::invalid_argument("not a whole number");
    long long v = static_cast<long long>(d);
    return v == 0 ? std::nullopt : std::optional<long long>(v);
  }
  if (value.is_string()) {
    const std::string s = qiv::text::strip(value.get<std::string>());
    // Only a truly empty text is absent; a text of blanks alone strips to empty and throws.
    if (s.empty()) {
      if (value.get<std::string>().empty()) return std::nullopt;
      throw std::invalid_argument("not a whole number");
    }
    // One leading sign is allowed: " -007 " strips to "-007" and reads as -7, while "-0" reads as
    // 0 and so as absent.
    size_t start = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (start == s.size() || s.find_first_not_of("0123456789", start) != std::string::npos)
      throw std::invalid_argument("not a whole number: " + s);
    try {
      long long v = std::stoll(s);
      return v == 0 ? std::nullopt : std::optional<long long>(v);
    } catch (const std::out_of_range&) {
      throw std::invalid_argument("number out of range");
    }
  }
  if ((value.is_array() || value.is_object()) && value.empty()) return std::nullopt;
  throw std::invalid_argument("not a whole number");
}

long long whole_number_field(const Json& object, std::string_view key) {
  const Json* v = field(object, key);
  return v ? whole_number(*v).value_or(0) : 0;
}

long long whole_number_field_or_zero(const Json& object, std::string_view key) {
  try {
    return whole_number_field(object, key);
  } catch (const std::invalid_argument&) {
    return 0;
  }
}

bool is_present(const Json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0.0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  return !v.empty();  // lists and maps
}

bool has_value(const Json& object, std::string_view key) {
  const Json* v = field(object, key);
  return v && is_present(*v);
}

// Non-text values come out as compact JSON, so a target id stored as 42 reads as "42".
std::string present_text(const Json& value) {
  if (!is_present(value)) return "";
  return value.is_string() ? value.get<std::string>() : qiv::json::dump(value, -1);
}

std::string present_text_field(const Json& object, std::string_view key) {
  const Json* v = field(object, key);
  return v ? present_text(*v) : std::string();
}

// Unlike present_text_field, this returns false and 0 as "false" and "0", not as "".
std::string text_field(const Json& object, std::string_view key) {
  const Json* v = field(object, key);
  if (!v || v->is_null()) return "";
  if (v->is_string()) return v->get<std::string>();
  return qiv::json::dump(*v, -1);
}

}  // namespace qiv_pc_chrome_identity

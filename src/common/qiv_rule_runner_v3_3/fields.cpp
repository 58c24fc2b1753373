#include "qiv_rule_runner_v3_3/fields.hpp"

#include <charconv>
#include <cmath>

#include "util/decimal_text.hpp"
#include "util/text.hpp"
#include "util/xml_reader.hpp"

namespace qiv_rule_runner_v3_3 {
namespace text = qiv::text;

namespace {

bool is_norm_removed(char32_t cp) {
  switch (cp) {
    case U'\u00B7':  // middle dot
    case U'\u2022':  // bullet
    case U'-':
    case U'_':
    case U'\uFF08':
    case U'\uFF09':
    case U'(':
    case U')':
      return true;
    default:
      return text::is_space(cp);
  }
}

}  // namespace

std::string norm(std::string_view s) {
  std::u32string key;
  for (char32_t cp : text::to_u32(text::lower(text::strip(s)))) {
    if (!is_norm_removed(cp)) key += cp;
  }
  return text::to_utf8(key);
}

std::string txt(const pugi::xml_node& node, const char* name) { return qiv::xml::child_text(node, name); }

std::string_view trimmed_view(std::string_view s, std::string& owned) {
  if (text::strip_keeps(s)) return s;
  owned = text::strip(s);
  return owned;
}

namespace {

// `parse` of `s` trimmed, none for a blank text; no copy when `s` needs no trimming.
template <class Parse>
auto parse_trimmed(std::string_view s, Parse parse) -> decltype(parse(s)) {
  std::string owned;
  const std::string_view t = trimmed_view(s, owned);
  return t.empty() ? std::nullopt : parse(t);
}

// Whether `s` is a short plain decimal: digits, with one inner "." when `fraction` is
// allowed ("12", "0.79"), the form the site writes its numbers in. Such a text reads
// the same straight through from_chars as through the general readers, which also take
// signs, exponents, blanks and full-width digits.
bool plain_decimal(std::string_view s, bool fraction) {
  if (s.empty() || s.size() > 18) return false;  // 18 digits always fit a long long
  bool dot = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') continue;
    if (s[i] != '.' || !fraction || dot || i == 0 || i + 1 == s.size()) return false;
    dot = true;
  }
  return true;
}

}  // namespace

std::optional<long long> optional_int(std::string_view s) {
  if (long long v = 0; plain_decimal(s, false)) {
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
  }
  return parse_trimmed(s, [](std::string_view t) { return qiv::decimal::parse_integer(t); });
}

std::optional<double> optional_float(std::string_view s) {
  if (double v = 0; plain_decimal(s, true)) {
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
  }
  return parse_trimmed(s, [](std::string_view t) { return qiv::decimal::parse_real(t); });
}


std::optional<int> parse_minute(std::string_view s) {
  std::string owned;
  std::string_view t = trimmed_view(s, owned);
  if (t == "MTIME^HT") return 45;
  if (size_t caret = t.find('^'); caret != std::string::npos) t.remove_prefix(caret + 1);
  size_t n = 0;
  while (n < t.size() && t[n] >= '0' && t[n] <= '9') ++n;
  if (n == 0) return std::nullopt;
  int minute = 0;
  // The site sends at most three digits; a longer run that overflows reads as unknown.
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + n, minute);
  if (ec != std::errc()) return std::nullopt;
  return minute;
}

std::optional<int> parse_match_half(std::string_view s) {
  const std::string t = text::upper(text::strip(s));
  if (text::starts_with(t, "1H^")) return 1;
  if (text::starts_with(t, "2H^")) return 2;
  return std::nullopt;
}

std::optional<double> parse_line_value(std::string_view s) {
  std::string owned;
  std::string_view t = trimmed_view(s, owned);
  if (t.find("／") != std::string_view::npos) {
    owned = text::replace_all(t, "／", "/");
    t = owned;
  }
  if (t.empty()) return std::nullopt;
  double sum = 0;
  int count = 0;
  for (size_t start = 0;;) {
    const size_t slash = t.find('/', start);
    std::string owned_part;
    const std::string_view part = trimmed_view(t.substr(start, slash - start), owned_part);
    if (!part.empty()) {
      auto v = qiv::decimal::parse_real(part);
      if (!v) return std::nullopt;  // one bad part rejects the whole line
      sum += *v;
      ++count;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (count == 0) return std::nullopt;
  return sum / count;
}

std::optional<double> signed_handicap(std::string_view side, std::string_view strong,
                                      std::optional<double> magnitude) {
  if (!magnitude) return std::nullopt;
  if (std::fabs(*magnitude) < 1e-9) return 0.0;
  if (strong != "H" && strong != "C") return std::nullopt;
  if (side == "H") return strong == "H" ? -*magnitude : *magnitude;
  if (side == "C") return strong == "C" ? -*magnitude : *magnitude;
  return std::nullopt;
}

}  // namespace qiv_rule_runner_v3_3

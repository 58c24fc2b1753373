/*
 * Prepares rule text for the patterns and turns a free name into a rule id. Both functions first
 * decode and re-encode their input through UTF-32.
 */
#include "qiv_rule_parser_v4/normalize.hpp"

#include <array>
#include <utility>

#include "util/regex.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v4 {

namespace txt = qiv::text;

std::string normalize(std::string_view text) {
  // Re-encoding first turns ill-formed bytes into U+FFFD, so no later step sees them.
  std::string s = txt::nfkc(txt::to_utf8(txt::to_u32(text)));
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kReplacements{{
      {"：", ":"},
      {"；", ";"},
      {"，", ","},
      {"／", "/"},
      {"≥", ">="},
      {"≤", "<="},
      {"－", "-"},
      {"–", "-"},
      {"—", "-"},
      {"~", "-"},
      {"～", "-"},
      {"\t", " "},
  }};
  for (const auto& [from, to] : kReplacements) s = txt::replace_all(s, from, to);
  return txt::strip(s);
}

std::string clean_id(std::string_view s) {
  static const qiv::Regex kSpaces(R"(\s+)");
  static const qiv::Regex kOther(R"([^\w\u4e00-\u9fff-]+)");
  // Example: " 主队 领先!! " becomes "主队_领先!!", then "主队_领先_", and trimming the low lines gives
  // "主队_领先".
  std::string t = kSpaces.replace_all(txt::strip(txt::to_utf8(txt::to_u32(s))), "_");
  t = kOther.replace_all(t, "_");
  size_t b = t.find_first_not_of('_');
  // A text made only of blanks or symbols ends as nothing but low lines and gives "rule".
  if (b == std::string::npos) return "rule";
  size_t e = t.find_last_not_of('_');
  t = t.substr(b, e - b + 1);
  t = txt::slice(t, 0, 48);
  return t.empty() ? "rule" : t;
}

}  // namespace qiv_rule_parser_v4

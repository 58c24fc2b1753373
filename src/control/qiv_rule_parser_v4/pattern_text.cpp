/*
 * Expands the braced piece names in condition pattern templates into regex text, and reads a
 * captured group back as a number through digits_value.
 */
#include "qiv_rule_parser_v4/pattern_text.hpp"

#include "qiv_rule_parser_v4/numbers.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v4 {

std::string expand_pattern(
    std::string_view tmpl,
    std::initializer_list<std::pair<std::string_view, std::string_view>> extra) {
  // Built-in pieces go first, so an extra named OP, LINE or NUM finds nothing left to replace.
  std::string out = qiv::text::replace_all(tmpl, "{OP}", OP_TEXT);
  out = qiv::text::replace_all(out, "{LINE}", ANY_LINE);
  out = qiv::text::replace_all(out, "{NUM}", PLAIN_NUMBER);
  for (const auto& [name, piece] : extra) {
    out = qiv::text::replace_all(out, "{" + std::string(name) + "}", piece);
  }
  return out;
}

double group_number(const qiv::RegexMatch& m, int group) { return digits_value(m.group(group)); }

}  // namespace qiv_rule_parser_v4

#include "qiv_rule_runner_v3_3/game_row.hpp"

#include <cstring>

#include "util/text.hpp"
#include "util/xml_reader.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

constexpr std::array<const char*, kRowTagCount> kRowTagNames = {
    "GID",       "GIDM",     "LID",      "LEAGUE",  "TEAM_H",     "TEAM_C",     "STRONG",   "DATETIME",
    "SYSTIME",   "IS_RB",    "ISMASTER", "GOPEN",   "RETIMESET",  "SCORE_H",    "SCORE_C",  "REDCARD_H",
    "REDCARD_C", "RATIO_RE", "IOR_REH",  "IOR_REC", "RATIO_ROUO", "RATIO_ROUU", "IOR_ROUC", "IOR_ROUH",
    "RATIO_R",   "IOR_RH",   "IOR_RC",   "RATIO_OUO", "RATIO_OUU", "IOR_OUC",   "IOR_OUH"};

// The row tag named `name` (kRowTagCount for another name), trying `expected` first:
// the site writes the tags in their order.
std::size_t row_tag_index(const char* name, std::size_t expected) {
  if (expected < kRowTagCount && std::strcmp(name, kRowTagNames[expected]) == 0) return expected;
  for (std::size_t i = 0; i < kRowTagCount; ++i) {
    if (std::strcmp(name, kRowTagNames[i]) == 0) return i;
  }
  return kRowTagCount;
}

// `s` trimmed as qiv::text::strip trims it: a view of `s` itself when neither end can
// be white space (the usual case), else of `owned`.
std::string_view trimmed(std::string_view s, std::string& owned) {
  if (qiv::text::strip_keeps(s)) return s;
  owned = qiv::text::strip(s);
  return owned;
}

// What qiv::xml::child_text reads from the child element `e`.
std::string_view element_text(const pugi::xml_node& e, std::string& owned) {
  const pugi::xml_node first = e.first_child();
  if (!first) return {};
  if (!first.next_sibling() && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)) {
    return trimmed(first.value(), owned);
  }
  owned = qiv::xml::leading_text(e);
  return trimmed(owned, owned);
}

}  // namespace

const char* row_tag_name(RowTag tag) { return kRowTagNames[static_cast<std::size_t>(tag)]; }

void GameRow::read(const pugi::xml_node& g) {
  texts_.fill({});
  std::array<bool, kRowTagCount> seen{};
  std::size_t expected = 0;
  for (pugi::xml_node c = g.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::size_t i = row_tag_index(c.name(), expected);
    if (i == kRowTagCount || seen[i]) continue;  // another tag, or not the first of its name
    seen[i] = true;
    texts_[i] = element_text(c, owned_[i]);
    expected = i + 1;
  }
}

}  // namespace qiv_rule_runner_v3_3

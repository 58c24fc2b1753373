#include "qiv_rule_runner_v3_3/game_row.hpp"

#include <cstring>

#include "qiv_rule_runner_v3_3/fields.hpp"
#include "util/xml_reader.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

// Views of literals, so each also ends in a NUL for row_tag_name.
constexpr std::array<std::string_view, kRowTagCount> kRowTagNames = {
    "GID",       "GIDM",     "LID",      "LEAGUE",  "TEAM_H",     "TEAM_C",     "STRONG",   "DATETIME",
    "SYSTIME",   "IS_RB",    "ISMASTER", "GOPEN",   "RETIMESET",  "SCORE_H",    "SCORE_C",  "REDCARD_H",
    "REDCARD_C", "RATIO_RE", "IOR_REH",  "IOR_REC", "RATIO_ROUO", "RATIO_ROUU", "IOR_ROUC", "IOR_ROUH",
    "RATIO_R",   "IOR_RH",   "IOR_RC",   "RATIO_OUO", "RATIO_OUU", "IOR_OUC",   "IOR_OUH"};

// What qiv::xml::child_text reads from the child element `e`.
std::string_view element_text(const pugi::xml_node& e, std::string& owned) {
  const pugi::xml_node first = e.first_child();
  if (!first) return {};
  if (!first.next_sibling() && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)) {
    return trimmed_view(first.value(), owned);
  }
  owned = qiv::xml::leading_text(e);
  return trimmed_view(owned, owned);
}

}  // namespace

const char* row_tag_name(RowTag tag) { return kRowTagNames[static_cast<std::size_t>(tag)].data(); }

std::size_t row_tag_index(std::string_view name, std::size_t expected) {
  const auto& names = kRowTagNames;
  if (expected < kRowTagCount && name.size() == names[expected].size() &&
      same_bytes(name.data(), names[expected].data(), name.size())) {
    return expected;
  }
  for (std::size_t i = 0; i < kRowTagCount; ++i) {
    if (name == names[i]) return i;
  }
  return kRowTagCount;
}

void GameRow::begin() {
  texts_.fill({});
  seen_.fill(false);
  expected_ = 0;
}

void GameRow::read(const pugi::xml_node& g) {
  begin();
  for (pugi::xml_node c = g.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::size_t i = row_tag_index(c.name(), expected_);
    if (i == kRowTagCount || seen_[i]) continue;  // another tag, or not the first of its name
    seen_[i] = true;
    texts_[i] = element_text(c, owned_[i]);
    expected_ = i + 1;
  }
}

void GameRow::child(std::string_view name, std::string_view raw) {
  const std::size_t i = row_tag_index(name, expected_);
  if (i != kRowTagCount) child_of_tag(i, raw);
}

void GameRow::child_of_tag(std::size_t i, std::string_view raw) {
  if (seen_[i]) return;
  seen_[i] = true;
  // Printable ASCII at both ends (the usual case) cannot be white space.
  const auto printable = [](char c) { return c > ' ' && c < '\x7F'; };
  // An empty text is its own trimmed form. (Evaluated without early exits: whether a
  // text is empty differs from row to row.)
  const bool plain = raw.empty() | (printable(raw.empty() ? 'x' : raw.front()) & printable(raw.empty() ? 'x' : raw.back()));
  texts_[i] = plain ? raw : trimmed_view(raw, owned_[i]);
  expected_ = i + 1;
}

}  // namespace qiv_rule_runner_v3_3

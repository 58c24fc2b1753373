/*
 * Brings a user sentence to the single form the legacy patterns expect, builds the tracker with
 * the parser's filler pattern, and finds the longest key present. Longest-first means a longer
 * alias wins over a shorter key contained in it.
 */
#include "qiv_rule_parser_v3_3/text_prep.hpp"

#include <algorithm>
#include <utility>

#include "qiv_rule_parser_v3_3/constants.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v3_3 {

namespace txt = qiv::text;

std::string normalize(std::string_view text) {
  std::string out = txt::is_valid_utf8(text) ? std::string(text) : txt::to_utf8(txt::to_u32(text));
  static constexpr std::pair<std::string_view, std::string_view> kReplacements[] = {
      {"：", ":"}, {"；", ";"}, {"，", ","}, {"／", "/"}, {"≥", ">="}, {"≤", "<="}, {"－", "-"},
  };
  for (const auto& [from, to] : kReplacements) out = txt::replace_all(out, from, to);
  return txt::strip(out);
}

SpanTracker make_tracker(std::string text) { return SpanTracker(std::move(text), FILLER_RE()); }

std::string longest_contained(std::string_view text, const std::vector<std::string_view>& keys) {
  std::vector<std::string_view> ordered = keys;
  // stable_sort keeps the caller's order among keys of equal length, and that order is what the
  // header's tie rule depends on.
  std::stable_sort(ordered.begin(), ordered.end(), [](std::string_view a, std::string_view b) {
    return txt::length(a) > txt::length(b);
  });
  for (std::string_view key : ordered) {
    // Empty keys are skipped because an empty key would be contained in any text.
    if (!key.empty() && txt::contains(text, key)) return std::string(key);
  }
  return {};
}

}  // namespace qiv_rule_parser_v3_3

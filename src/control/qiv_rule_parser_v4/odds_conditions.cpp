// Odds conditions. A side word (主队, 大球, 让球方 ...) binds the limit to that side's
// odds; a bare 赔率/水位 binds it to the rule's own bet direction. Which direction a
// limit belongs to is left in the temporary key "_odds_bound_target" for the
// semantic checks, which compare it with the bet direction.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_rule_parser_v4/conditions.hpp"
#include "qiv_rule_parser_v4/numbers.hpp"
#include "qiv_rule_parser_v4/pattern_text.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v4 {

namespace {

struct OddsSide {
  std::string_view word;
  std::string_view field;
  std::string_view bound;  // the bet direction whose odds the word names
};

// Table order matters: side bounds are read row by row, and a later row's direction
// replaces an earlier one's ("受让方" holds "让方").
constexpr std::array<OddsSide, 12> ODDS_SIDE_WORDS{{
    {"主队", "home_odds", "H"},
    {"客队", "away_odds", "C"},
    {"大球", "over_odds", "O"},
    {"小球", "under_odds", "U"},
    {"领先队", "target_odds", "leading_team"},
    {"领先方", "target_odds", "leading_team"},
    {"落后队", "target_odds", "trailing_team"},
    {"落后方", "target_odds", "trailing_team"},
    {"让球方", "target_odds", "handicap_giver"},
    {"让方", "target_odds", "handicap_giver"},
    {"受让方", "target_odds", "handicap_receiver"},
    {"受让队", "target_odds", "handicap_receiver"},
}};

const OddsSide* side_of(std::string_view word) {
  for (const auto& row : ODDS_SIDE_WORDS) {
    if (row.word == word) return &row;
  }
  return nullptr;
}

// The side words longest first, equal lengths in table order.
std::string side_alternation() {
  std::vector<std::string_view> words;
  for (const auto& row : ODDS_SIDE_WORDS) words.push_back(row.word);
  std::stable_sort(words.begin(), words.end(), [](std::string_view a, std::string_view b) {
    return qiv::text::length(a) > qiv::text::length(b);
  });
  std::vector<std::string> escaped;
  for (auto w : words) escaped.push_back(qiv::Regex::escape(w));
  return qiv::text::join(escaped, "|");
}

const qiv::Regex& chain_re() {
  static const qiv::Regex re(expand_pattern(
      R"((?:赔率\s*[:=]\s*)?({NUM})\s*(<=|<)\s*({SIDE})(?:赔率|水位)?\s*(<=|<)\s*({NUM}))",
      {{"SIDE", side_alternation()}}));
  return re;
}
const qiv::Regex& side_range_re() {
  static const qiv::Regex re(expand_pattern(
      R"(({SIDE})(?:赔率|水位)\s*[:=]?\s*({NUM})\s*(?:-|到|至)\s*({NUM}))", {{"SIDE", side_alternation()}}));
  return re;
}
// One pattern per row of ODDS_SIDE_WORDS, in table order. Group 3 is a 内 right after
// the number ("主队赔率2.0内": odds within 2.0).
const std::vector<qiv::Regex>& side_bound_res() {
  static const std::vector<qiv::Regex> all = [] {
    std::vector<qiv::Regex> out;
    for (const auto& row : ODDS_SIDE_WORDS) {
      out.emplace_back(expand_pattern(R"((?:赔率\s*[:=]\s*)?{WORD}(?:赔率|水位)\s*({OP})?\s*({NUM})(\s*内)?)",
                                      {{"WORD", qiv::Regex::escape(row.word)}}));
    }
    return out;
  }();
  return all;
}
const qiv::Regex& bet_range_re() {
  static const qiv::Regex re(expand_pattern(R"((?:赔率|水位)\s*[:=]?\s*({NUM})\s*(?:-|到|至)\s*({NUM}))"));
  return re;
}
const qiv::Regex& bet_bound_re() {
  static const qiv::Regex re(expand_pattern(R"((?:下注方向赔率|下注赔率|赔率|水位)\s*({OP})\s*({NUM}))"));
  return re;
}

}  // namespace

void _odds_conditions(ParseContext& ctx) {
  const std::string& text = ctx.text;
  Json& rule = ctx.rule;

  if (auto m = chain_re().search(text)) {
    const OddsSide* side = side_of(m->group(3));
    ctx.tracker.mark_match(m, "赔率区间");
    add_condition(rule, side->field, m->group(2) == "<=" ? ">=" : ">", group_number(*m, 1));
    add_condition(rule, side->field, m->group(4), group_number(*m, 5));
    rule["_odds_bound_target"] = std::string(side->bound);
    return;
  }
  if (auto m = side_range_re().search(text)) {
    const OddsSide* side = side_of(m->group(1));
    ctx.tracker.mark_match(m, "赔率区间");
    add_condition(rule, side->field, "between", nullptr, group_number(*m, 2), group_number(*m, 3));
    rule["_odds_bound_target"] = std::string(side->bound);
    return;
  }

  bool side_bound_found = false;
  for (size_t i = 0; i < ODDS_SIDE_WORDS.size(); ++i) {
    const OddsSide& side = ODDS_SIDE_WORDS[i];
    for (const auto& m : side_bound_res()[i].finditer(text)) {
      ctx.tracker.mark_match(m, "赔率");
      // No comparison word means a floor ("主队赔率1.9"), except "...2.0内", a ceiling.
      const std::string op = m.group(1).empty() && m.matched(3) ? "<=" : op_token(m.group(1), ">=");
      add_condition(rule, side.field, op, group_number(m, 2));
      rule["_odds_bound_target"] = std::string(side.bound);
      side_bound_found = true;
    }
  }
  if (side_bound_found) return;

  const std::string bet_target = text_at(rule, "bet_target");
  if (auto m = bet_range_re().search(text)) {
    ctx.tracker.mark_match(m, "赔率区间");
    add_condition(rule, "target_odds", "between", nullptr, group_number(*m, 1), group_number(*m, 2));
    rule["_odds_bound_target"] = bet_target;
    return;
  }
  if (auto m = bet_bound_re().search(text)) {
    ctx.tracker.mark_match(m, "下注赔率");
    add_condition(rule, "target_odds", op_token(m->group(1)), group_number(*m, 2));
    rule["_odds_bound_target"] = bet_target;
  }
}

}  // namespace qiv_rule_parser_v4

// Over/under line conditions: how far the line fell since the match went live, the
// current line, a chain or range of lines, the line minus the goals scored, a
// comparison and a plain "大小球:2.5". The drop and current-line forms may repeat;
// once either is present the other forms are not read, and of those only the first
// that matches counts.
#include <cmath>
#include <string>
#include <vector>

#include "qiv_rule_parser_v4/conditions.hpp"
#include "qiv_rule_parser_v4/numbers.hpp"
#include "qiv_rule_parser_v4/pattern_text.hpp"

namespace qiv_rule_parser_v4 {

namespace {

const qiv::Regex& drop_re() {
  static const qiv::Regex re(expand_pattern(
      R"(滚球初始(?:全场)?大小球(?:主)?盘口\s*-\s*当前(?:全场)?大小球(?:主)?盘口\s*({OP})\s*({NUM}))"));
  return re;
}
const qiv::Regex& current_re() {
  static const qiv::Regex re(expand_pattern(R"(当前(?:全场)?大小球(?:主)?盘口\s*({OP})\s*({LINE}))"));
  return re;
}
const qiv::Regex& chain_re() {
  static const qiv::Regex re(expand_pattern(
      R"((?:盘口\s*[:=]\s*)?({NUM})\s*(<=|<)\s*(?:大小球盘口|大小盘口|大小盘)\s*(<=|<)\s*({NUM}))"));
  return re;
}
const qiv::Regex& minus_goals_re() {
  static const qiv::Regex re(expand_pattern(
      R"((?:大小球盘口|大小盘口|大小盘)\s*(?:减去|-)\s*(?:当前)?(?:总)?(?:进球数|入球数|进球|入球)\s*({OP})\s*({NUM}))"));
  return re;
}
const qiv::Regex& range_re() {
  static const qiv::Regex re(
      expand_pattern(R"((?:大小球?|大小)(?:盘口)?\s*[:=]?\s*({LINE})\s*(?:到|至|-)\s*({LINE}))"));
  return re;
}
const qiv::Regex& compare_re() {
  static const qiv::Regex re(
      expand_pattern(R"((?:大小球盘口|大小盘口|大小盘|大小球|大小)\s*({OP})\s*({LINE}))"));
  return re;
}
const qiv::Regex& equals_re() {
  static const qiv::Regex re(expand_pattern(R"((?:大小球|大小)\s*[:=]\s*({LINE}))"));
  return re;
}
const qiv::Regex& plain_line_equals_re() {
  static const qiv::Regex re(expand_pattern(R"(盘口\s*[:=]\s*({LINE}))"));
  return re;
}

// Total lines are never negative: a written sign is dropped.
double abs_line(const qiv::RegexMatch& m, int group) {
  return std::fabs(parse_line_value(m.group(group)).value_or(0.0));
}

void set_total_market(Json& rule) {
  if (text_at(rule, "market").empty()) rule["market"] = "total";
}

}  // namespace

void _total_conditions(ParseContext& ctx) {
  const std::string& text = ctx.text;
  Json& rule = ctx.rule;

  const auto delta_matches = drop_re().finditer(text);
  for (const auto& m : delta_matches) {
    ctx.tracker.mark_match(m, "滚球初始大小球盘口差值");
    add_condition(rule, "live_total_drop", op_token(m.group(1)), group_number(m, 2));
    set_total_market(rule);
  }

  std::vector<qiv::RegexMatch> current_matches;
  for (const auto& m : current_re().finditer(text)) {
    // The drop wording holds a current-line wording; it is read only as part of the drop.
    bool inside_drop = false;
    for (const auto& d : delta_matches) {
      if (d.start() <= m.start() && d.end() >= m.end()) inside_drop = true;
    }
    if (inside_drop) continue;
    current_matches.push_back(m);
    ctx.tracker.mark_match(m, "当前大小球盘口");
    add_condition(rule, "current_total", op_token(m.group(1)), abs_line(m, 2));
    set_total_market(rule);
  }
  if (!delta_matches.empty() || !current_matches.empty()) return;

  if (auto m = chain_re().search(text)) {
    ctx.tracker.mark_match(m, "大小球盘口区间");
    add_condition(rule, "total_value", m->group(2) == "<=" ? ">=" : ">", group_number(*m, 1));
    add_condition(rule, "total_value", m->group(3), group_number(*m, 4));
    set_total_market(rule);
    return;
  }
  if (auto m = minus_goals_re().search(text)) {
    ctx.tracker.mark_match(m, "大小球公式");
    add_condition(rule, "total_line_minus_goals", op_token(m->group(1)), group_number(*m, 2));
    set_total_market(rule);
    return;
  }
  if (auto m = range_re().search(text)) {
    ctx.tracker.mark_match(m, "大小球盘口");
    add_condition(rule, "total_value", "between", nullptr, abs_line(*m, 1), abs_line(*m, 2));
    set_total_market(rule);
    return;
  }
  if (auto m = compare_re().search(text)) {
    ctx.tracker.mark_match(m, "大小球盘口");
    add_condition(rule, "total_value", op_token(m->group(1)), abs_line(*m, 2));
    set_total_market(rule);
    return;
  }
  auto m = equals_re().search(text);
  // A bare "盘口:2.5" is a total line only in a rule already known to be over/under.
  if (!m && text_at(rule, "market") == "total") m = plain_line_equals_re().search(text);
  if (!m) return;
  ctx.tracker.mark_match(m, "大小球盘口");
  add_condition(rule, "total_value", "=", abs_line(*m, 1));
  set_total_market(rule);
}

}  // namespace qiv_rule_parser_v4

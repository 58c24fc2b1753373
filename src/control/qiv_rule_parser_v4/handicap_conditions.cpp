// Handicap conditions: the bet side's own line with its sign (目标队盘口-0.5以上), the
// size of the handicap whichever side gives it (让球>=0.5, 让球0.5或1, 让球0.5到1,
// 有一边让半球), the named team as the giver (曼城让球>=1), and the exclusion of level
// handicaps (平手盘排除).
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_rule_parser_v4/condition_text.hpp"
#include "qiv_rule_parser_v4/conditions.hpp"
#include "qiv_rule_parser_v4/numbers.hpp"
#include "qiv_rule_parser_v4/span_tracker.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v4 {

namespace {

using qiv::Regex;
using qiv::RegexMatch;

constexpr const char* kMagnitudeLabel = "让球盘口";

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

// Size of a line whichever side gives it. Patterns built on the line pieces only
// capture texts that convert, so a failure here would be a pattern fault: such a
// match is then left unread rather than stored as 0.
std::optional<double> magnitude(const std::string& line) {
  auto v = parse_line_value(line);
  if (!v) return std::nullopt;
  return std::fabs(*v);
}

// 让球半 written without a break reads as 让 + 球半 (1.5) as often as 让球 + 半 (0.5):
// a line that is the bare word 半 right after 让球 is left unread, so the rule is refused
// instead of betting on the wrong line. 让球:半, 让球半球 and 让球半/一 stay clear.
bool ambiguous_half(const std::string& text, const RegexMatch& m) {
  const long long at = m.start(1);
  return m.group(1) == "半" && at >= 2 && qiv::text::slice(text, at - 2, at) == "让球";
}

// Marks the match and adds handicap_magnitude `op` value; the handicap market follows.
bool add_magnitude(ParseContext& ctx, const RegexMatch& m, const std::string& op, const std::string& line) {
  auto v = magnitude(line);
  if (!v) return false;
  ctx.tracker.mark_match(m, kMagnitudeLabel);
  add_condition(ctx.rule, "handicap_magnitude", op, *v);
  set_market_if_empty(ctx.rule, "handicap");
  return true;
}

// 目标队盘口-0.5以上: the bet side's line, with its sign; the comparison word follows.
void target_handicap(ParseContext& ctx, const std::string& text) {
  static const Regex kTarget(cat({R"((?:下注队|目标队)\s*(?:让球)?盘口\s*[:=]?\s*()", NUMBER_LINE, R"()\s*()",
                                  OP_TEXT, ")?"}));
  auto m = kTarget.search(text);
  if (!m) return;
  auto v = parse_line_value(m->group(1));
  if (!v) return;
  ctx.tracker.mark_match(m, "目标盘口");
  add_condition(ctx.rule, "target_handicap", op_token(m->group(2), "="), *v);
}

// 曼城让球>=1 with 曼城 as the scope's team: that team gives the handicap. Tried before
// the general comparison, which would otherwise read 让球>=1 alone and drop who gives.
bool named_team_gives(ParseContext& ctx, const std::string& text) {
  const Json* team = scope_team(ctx.rule);
  if (!team) return false;
  const std::string input = text_at(*team, "input");
  if (input.empty()) return false;
  std::vector<std::string> names{input};
  if (auto it = team->find("qiv_names"); it != team->end() && it->is_array()) {
    for (const auto& n : *it) {
      std::string name = json_as_text(n);
      if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
  }
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return qiv::text::length(a) > qiv::text::length(b);
  });
  for (const auto& name : names) {
    auto re = compile_pattern(cat({Regex::escape(name), R"(\s*让球\s*()", OP_TEXT, R"()\s*()", ANY_LINE, ")"}));
    if (!re) continue;
    auto m = re->search(text);
    if (!m) continue;
    auto v = magnitude(m->group(2));
    if (!v) continue;
    ctx.tracker.mark_match(m, "指定球队让球");
    add_condition(ctx.rule, "selected_team_is_giver", "=", 1.0);
    add_condition(ctx.rule, "handicap_magnitude", op_token(m->group(1)), *v);
    return true;
  }
  return false;
}

}  // namespace

void _handicap_conditions(ParseContext& ctx) {
  const std::string& text = ctx.tracker.text();

  // 1. Never stops: its text may be read again below (下注队让球盘口:+0.25).
  target_handicap(ctx, text);

  // 2. Either-or list: 让球0.5或1, 盘口:让球0.5/或0.5/1.
  static const Regex kEither(cat({R"((?:盘口\s*[:=]\s*)?让球\s*[:=]?\s*()", ANY_LINE, R"()\s*(?:或|/或)\s*()",
                                  ANY_LINE, ")"}));
  if (auto m = kEither.search(text); m && !ambiguous_half(text, *m)) {
    auto a = magnitude(m->group(1));
    auto b = magnitude(m->group(2));
    if (a && b) {
      ctx.tracker.mark_match(m, kMagnitudeLabel);
      add_condition(ctx.rule, "handicap_magnitude", "in", nullptr, nullptr, nullptr, Json::array({*a, *b}));
      set_market_if_empty(ctx.rule, "handicap");
      return;
    }
  }

  // 3. Range, stored as written (a reversed range is refused by the semantic checks).
  static const Regex kRange(cat({R"((?:盘口\s*[:=]\s*)?让球\s*[:=]?\s*()", ANY_LINE, R"()\s*(?:到|至|-)\s*()",
                                 ANY_LINE, ")"}));
  if (auto m = kRange.search(text); m && !ambiguous_half(text, *m)) {
    auto lo = magnitude(m->group(1));
    auto hi = magnitude(m->group(2));
    if (lo && hi) {
      ctx.tracker.mark_match(m, kMagnitudeLabel);
      add_condition(ctx.rule, "handicap_magnitude", "between", nullptr, *lo, *hi);
      set_market_if_empty(ctx.rule, "handicap");
      return;
    }
  }

  // The scope's team as the giver, with a comparison word before the line.
  if (named_team_gives(ctx, text)) return;

  // 4. Comparison word before the line: 让球>=0.5, 让球盘口至少一球.
  static const Regex kCompare(cat({R"((?:盘口\s*[:=]\s*)?让球(?:盘口)?\s*()", OP_TEXT, R"()\s*()", ANY_LINE, ")"}));
  if (auto m = kCompare.search(text)) {
    if (add_magnitude(ctx, *m, op_token(m->group(1)), m->group(2))) return;
  }

  // 5. Plain line; 盘口:0.5 only counts in a rule already known to be a handicap rule.
  static const Regex kPlain(cat({R"((?:盘口\s*[:=]\s*)?让球(?:盘口)?\s*[:=]?\s*()", ANY_LINE, ")"}));
  static const Regex kOneSide(cat({R"(有一边让\s*()", ANY_LINE, ")"}));
  static const Regex kLineOnly(cat({R"(盘口\s*[:=]\s*()", ANY_LINE, ")"}));
  std::vector<const Regex*> plain{&kPlain, &kOneSide};
  if (text_at(ctx.rule, "market") == "handicap") plain.push_back(&kLineOnly);
  for (const Regex* re : plain) {
    auto m = re->search(text);
    if (!m || ambiguous_half(text, *m)) continue;
    add_magnitude(ctx, *m, "=", m->group(1));
    return;
  }
}

void _flat_handicap_exclusion(ParseContext& ctx) {
  static const Regex kFlat(R"(平手盘\s*[:=]?\s*(?:排除|过滤|不要|不下|不买))");
  auto m = kFlat.search(ctx.tracker.text());
  if (!m) return;
  ctx.tracker.mark_match(m, "平手盘");
  add_condition(ctx.rule, "handicap_magnitude", ">", 0.0);
  set_market_if_empty(ctx.rule, "handicap");
}

}  // namespace qiv_rule_parser_v4

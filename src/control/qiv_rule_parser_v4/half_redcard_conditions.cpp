// Red cards, the half of the match, goals of the second half, and the fixed minute
// window 46-90 of a second-half rule.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_rule_parser_v4/condition_text.hpp"
#include "qiv_rule_parser_v4/conditions.hpp"
#include "qiv_rule_parser_v4/numbers.hpp"
#include "qiv_rule_parser_v4/pattern_text.hpp"

namespace qiv_rule_parser_v4 {

namespace {

// Pairs a side word as written in the sentence with the condition field it fills.
struct RedCardSide {
  std::string_view word;
  std::string_view field;
};

// Two words can share one field (领先队 and 领先方, 落后队 and 落后方). Each row gets its own pattern, so both
// wordings in one sentence add two conditions on that field.
constexpr std::array<RedCardSide, 7> RED_CARD_WORDS{{
    {"主队", "home_red_cards"},
    {"客队", "away_red_cards"},
    {"总", "total_red_cards"},
    {"领先队", "leading_team_red_cards"},
    {"领先方", "leading_team_red_cards"},
    {"落后队", "trailing_team_red_cards"},
    {"落后方", "trailing_team_red_cards"},
}};

const qiv::Regex& both_sides_re() {
  static const qiv::Regex re(R"(红牌\s*[:=]\s*主队\s*(\d+)\s*(?:且|和|与|及)\s*客队\s*(\d+))");
  return re;
}
// Compiled once, one pattern per row of RED_CARD_WORDS in the same order, so index i of this list
// belongs to row i. The side word is escaped before it goes into the pattern.
const std::vector<qiv::Regex>& side_res() {
  static const std::vector<qiv::Regex> all = [] {
    std::vector<qiv::Regex> out;
    for (const auto& row : RED_CARD_WORDS) {
      out.emplace_back(expand_pattern(R"({WORD}红牌\s*({OP})?\s*(\d+))", {{"WORD", qiv::Regex::escape(row.word)}}));
    }
    return out;
  }();
  return all;
}
const qiv::Regex& diff_re() {
  static const qiv::Regex re(expand_pattern(R"(红牌差\s*({OP})?\s*(\d+))"));
  return re;
}
const qiv::Regex& half_re() {
  static const qiv::Regex re(R"((?:(?:阶段\s*[:=]\s*)|(?:比赛进入\s*)|(?:仅\s*))?(上半场|下半场))");
  return re;
}
const qiv::Regex& second_half_goals_re() {
  static const qiv::Regex re(expand_pattern(R"(下半场(?:进球数|进球)\s*({OP})?\s*(\d+))"));
  return re;
}
const qiv::Regex& second_half_so_far_re() {
  static const qiv::Regex re(R"(下半场已有\s*(\d+)\s*球)");
  return re;
}

// Both spellings of equality count, so a condition stored with "==" is read like one stored with
// "=".
bool is_equality(const std::string& op) { return op == "=" || op == "=="; }

}  // namespace

void _redcard_conditions(ParseContext& ctx) {
  const std::string& text = ctx.text;
  Json& rule = ctx.rule;

  // The joint form 红牌:主队1且客队2 fixes both sides to exact counts. The per-side loop below still runs
  // and may add further limits from other wording.
  if (auto m = both_sides_re().search(text)) {
    ctx.tracker.mark_match(m, "红牌");
    add_condition(rule, "home_red_cards", "=", group_number(*m, 1));
    add_condition(rule, "away_red_cards", "=", group_number(*m, 2));
  }
  // Only the first mention per side word counts; a second limit on the same side
  // stays unrecognised.
  for (size_t i = 0; i < RED_CARD_WORDS.size(); ++i) {
    if (auto m = side_res()[i].search(text)) {
      ctx.tracker.mark_match(m, "红牌");
      // With no comparison word, op_token falls back to its default operator, so 主队红牌1 still
      // yields a condition.
      add_condition(rule, RED_CARD_WORDS[i].field, op_token(m->group(1)), group_number(*m, 2));
    }
  }
  if (auto m = diff_re().search(text)) {
    ctx.tracker.mark_match(m, "红牌差");
    add_condition(rule, "red_card_diff_abs", op_token(m->group(1)), group_number(*m, 2));
  }
}

void _match_half_conditions(ParseContext& ctx) {
  auto m = half_re().search(ctx.text);
  // Only the first 上半场/下半场 mention is read, and the optional lead-in words (阶段:, 比赛进入, 仅) become
  // part of the marked span.
  if (!m) return;
  ctx.tracker.mark_match(m, "比赛阶段");
  // A half is only ever a live condition; a phase the phase parser set stays.
  if (text_at(ctx.rule, "phase").empty()) ctx.rule["phase"] = "live";
  // 上半场 stores 1 and 下半场 stores 2; _apply_match_half_minute_window looks for the 2.
  add_condition(ctx.rule, "match_half", "=", m->group(1) == "上半场" ? 1.0 : 2.0);
}

void _second_half_goal_conditions(ParseContext& ctx) {
  enum class Kind {
    compared,  // "下半场进球数>=N"
    so_far,    // "下半场已有N球": exactly N
    none_yet,  // "下半场还没进球": exactly 0
  };
  struct Found {
    qiv::RegexMatch match;
    Kind kind;
  };
  std::vector<Found> found;
  for (auto& m : second_half_goals_re().finditer(ctx.text)) found.push_back({std::move(m), Kind::compared});
  for (auto& m : second_half_so_far_re().finditer(ctx.text)) found.push_back({std::move(m), Kind::so_far});
  for (auto& m : second_half_no_goal_re().finditer(ctx.text)) found.push_back({std::move(m), Kind::none_yet});
  // Sorting by start offset adds the conditions in sentence order. For matches that start at the
  // same offset, the stable sort keeps the collection order: compared, then so_far, then none_yet.
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.match.start() < b.match.start(); });
  for (const auto& f : found) {
    ctx.tracker.mark_match(f.match, "下半场进球数");
    switch (f.kind) {
      case Kind::compared:
        add_condition(ctx.rule, "second_half_goals", op_token(f.match.group(1)), group_number(f.match, 2));
        break;
      case Kind::so_far:
        add_condition(ctx.rule, "second_half_goals", "=", group_number(f.match, 1));
        break;
      case Kind::none_yet:
        add_condition(ctx.rule, "second_half_goals", "=", 0.0);
        break;
    }
  }
}

// When a condition fixes match_half to 2, this narrows the minute range to 46-90, adding a bound
// only where the user's bound is missing or lies outside. Example: minute>=60 gives highest_lower
// 60, so only minute<=90 is added. minute=70 sets both bounds to 70 and adds nothing.
void _apply_match_half_minute_window(Json& rule) {
  if (!rule.is_object()) return;
  const auto it = rule.find("conditions");
  if (it == rule.end() || !it->is_array()) return;
  const Json& conditions = *it;

  bool second_half = false;
  for (const auto& c : conditions) {
    // One equality on match_half with value 2 is enough to turn the window on; other operators on
    // match_half are ignored.
    if (!c.is_object() || text_at(c, "field") != "match_half" || !is_equality(text_at(c, "op"))) continue;
    auto v = c.contains("value") ? json_to_float(c["value"]) : std::nullopt;
    if (v && *v == 2.0) second_half = true;
  }
  if (!second_half) return;

  // These hold the tightest user bounds: the largest lower bound and the smallest upper bound over
  // all minute conditions. A bound that fails to convert is ignored.
  std::optional<double> highest_lower, lowest_upper;
  auto add_lower = [&](std::optional<double> v) {
    if (v) highest_lower = highest_lower ? std::max(*highest_lower, *v) : *v;
  };
  auto add_upper = [&](std::optional<double> v) {
    if (v) lowest_upper = lowest_upper ? std::min(*lowest_upper, *v) : *v;
  };
  for (const auto& c : conditions) {
    if (!c.is_object() || text_at(c, "field") != "minute") continue;
    const std::string op = text_at(c, "op");
    if (op == "between") {
      add_lower(c.contains("min") ? json_to_float(c["min"]) : std::nullopt);
      add_upper(c.contains("max") ? json_to_float(c["max"]) : std::nullopt);
      continue;
    }
    if (!c.contains("value") || c["value"].is_null()) continue;
    const auto v = json_to_float(c["value"]);
    // Equality counts as both a lower and an upper bound. Operators other than these and between
    // add no bound.
    if (op == ">=" || op == ">" || is_equality(op)) add_lower(v);
    if (op == "<=" || op == "<" || is_equality(op)) add_upper(v);
  }
  // Only narrow: a user bound already inside the window is kept as the only bound.
  if (!highest_lower || *highest_lower < 46.0) add_condition(rule, "minute", ">=", 46.0);
  if (!lowest_upper || *lowest_upper > 90.0) add_condition(rule, "minute", "<=", 90.0);
}

}  // namespace qiv_rule_parser_v4

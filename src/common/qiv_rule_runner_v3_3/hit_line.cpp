/*
 * Builds the console line announcing a rule hit from a game record and the rule's JSON, and prints
 * it. hit_line picks the market from the rule's "market" member: "handicap" uses resolve_side to
 * name the side and its odds, and any other market is read as over/under. Small helpers render
 * missing values: absent odds become "None", an empty line "-", and the minute and score get
 * placeholders. The assembled line goes through console_safe before it is returned.
 */
#include "qiv_rule_runner_v3_3/hit_line.hpp"
#include "util/json_value.hpp"

#include <iostream>
#include <optional>

#include "qiv_rule_runner_v3_3/scope.hpp"
#include "util/console_text.hpp"
#include "util/json_file.hpp"
#include "util/text_form.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

using qiv::Json;
using qiv::json::member;

// An optional without a value gives "None"; one with a value is wrapped in Json so it takes the
// shared text form.
template <class T>
std::string text_of(const std::optional<T>& value) {
  return value ? qiv::text_form(Json(*value)) : std::string("None");
}

std::string line_text(const std::string& line) { return line.empty() ? std::string("-") : line; }

// A game that is not live shows the pre-match text, and a live one without a minute shows the
// unknown-time text; otherwise minute 67 gives "67'".
std::string minute_text(const GameRecord& g) {
  if (!g.is_live()) return "赛前";
  if (!g.minute) return "时间未知";
  return std::to_string(*g.minute) + "'";
}

std::string score_text(const GameRecord& g) {
  // Both scores must be present; if either is missing the result is "?-?" rather than half a
  // score.
  if (!g.score_h || !g.score_c) return "?-?";
  return std::to_string(*g.score_h) + "-" + std::to_string(*g.score_c);
}

}  // namespace

std::string hit_line(const GameRecord& g, const Json& rule, std::string_view prefix) {
  std::string market, side_name, odds;
  const Json& target = member(rule, "bet_target");
  if (member(rule, "market") == "handicap") {
    const std::string side = resolve_side(g, rule);
    // A side other than "H" or "C" shows the rule's bet_target as given, with odds "None".
    side_name = side == "H" ? "主队" : side == "C" ? "客队" : qiv::text_form(target);
    odds = side == "H" ? text_of(g.home_odds) : side == "C" ? text_of(g.away_odds) : "None";
    market = "让球 " + line_text(g.handicap_line) + " | 主 " + text_of(g.home_odds) + " / 客 " + text_of(g.away_odds);
  } else {
    // Any target other than "O" counts as under.
    const bool over = target == "O";
    side_name = over ? "大球" : "小球";
    odds = text_of(over ? g.over_odds : g.under_odds);
    market = "大小 " + line_text(g.total_line) + " | 大 " + text_of(g.over_odds) + " / 小 " + text_of(g.under_odds);
  }
  std::string line = "[" + std::string(prefix) + "] " + qiv::text_form(member(rule, "name")) + " | " + g.league + " | " +
                     g.home + " vs " + g.away + " | " + minute_text(g) + " | " + score_text(g) + " | " + market +
                     " | 方向=" + side_name + " | 赔率=" + odds + " | 金额=" + qiv::text_form(member(rule, "stake"));
  return qiv::console_safe(line);
}

void show_hit(const GameRecord& game, const Json& rule, std::string_view prefix) {
  std::cout << ("\n" + hit_line(game, rule, prefix) + "\n") << std::flush;
}

}  // namespace qiv_rule_runner_v3_3

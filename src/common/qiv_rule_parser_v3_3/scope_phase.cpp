// Which matches a rule watches, and whether it bets before kick-off or during play.
#include <optional>
#include <span>

#include "qiv_rule_parser_v3_3/constants.hpp"
#include "qiv_rule_parser_v3_3/patterns.hpp"
#include "qiv_rule_parser_v3_3/steps.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v3_3 {

namespace {

namespace txt = qiv::text;
using qiv::Json;
using qiv::Regex;

// "联赛: value" / "球队=value": the value runs to the next ";" or "," or the line end.
// Returns the trimmed value, or nullopt when the labelled form is absent; a present
// form with an empty value gives "" and no alias search.
std::optional<std::string> labelled_value(SpanTracker& tracker, const Regex& form, std::string_view label) {
  // Group 1 of the labelled form is the captured value.
  auto m = tracker.search(form, label);
  if (!m) return std::nullopt;
  return txt::strip(m->group(1));
}

Json names_list(std::span<const std::string_view> names) {
  Json out = Json::array();
  for (std::string_view n : names) out.push_back(std::string(n));
  return out;
}

void league_scope(const std::string& text, SpanTracker& tracker, Json& rule) {
  // The value stops at ASCII ";" or ",", which also covers the full-width forms because normalize
  // has already folded them to ASCII.
  static const Regex kLabelled = legacy_pattern("联赛{B}[:=]{B}([^;,\\n]+)");
  std::string input;
  if (auto v = labelled_value(tracker, kLabelled, "联赛")) {
    input = *v;
  } else {
    // Without a label, the longest LEAGUE_ALIASES key contained anywhere in the text is used, and
    // that literal is marked under "联赛".
    input = _find_alias(text, LEAGUE_ALIASES);
    if (!input.empty()) tracker.mark_literal(input, "联赛");
  }
  // When nothing is found, the empty league scope from _empty_rule stays in place.
  if (input.empty()) return;
  Json item = Json::object();
  item["input"] = input;
  item["lid"] = "";
  // This default, with the input as its only accepted name and an empty lid, serves names that are
  // not in the alias table.
  item["qiv_names"] = Json::array({input});
  // The loop does not stop at the first hit, so if a key were repeated the last matching row would
  // win.
  for (const LeagueAlias& row : LEAGUE_ALIASES) {
    if (row.key == input) {
      item["lid"] = std::string(row.lid);
      item["qiv_names"] = names_list(row.names);
    }
  }
  rule["scope"]["league"] = std::move(item);
}

void team_scope(const std::string& text, SpanTracker& tracker, Json& rule) {
  static const Regex kLabelled = legacy_pattern("球队{B}[:=]{B}([^;,\\n]+)");
  static const Regex kRole("主场|客场|任意位置|任意主客");
  std::string input;
  if (auto v = labelled_value(tracker, kLabelled, "球队")) {
    input = *v;
  } else {
    input = _find_alias(text, TEAM_ALIASES);
    if (!input.empty()) tracker.mark_literal(input, "球队");
  }
  if (input.empty()) return;
  std::string role = "either";
  // The role is looked for only once a team is known. "任意位置" and "任意主客" match the pattern but
  // leave "either".
  if (auto m = tracker.search(kRole, "球队位置")) {
    if (m->group() == "主场") role = "home";
    if (m->group() == "客场") role = "away";
  }
  Json item = Json::object();
  item["input"] = input;
  item["role"] = role;
  item["qiv_names"] = Json::array({input});
  for (const TeamAlias& row : TEAM_ALIASES) {
    if (row.key == input) item["qiv_names"] = names_list(row.names);
  }
  rule["scope"]["team"] = std::move(item);
}

}  // namespace

void _scope_parse(const std::string& text, SpanTracker& tracker, Json& rule, Notes& notes) {
  static const Regex kToday("(?:美东时间|纽约时间)?(?:今天|今日)的?(?:所有|全部)?(?:足球)?(?:球赛|比赛)?");
  static const Regex kAll("(?:所有|全部)(?:足球)?(?:球赛|比赛)");
  Json& scope = rule["scope"];
  // "今晚" only adds a note; the scope is left unchanged.
  if (tracker.mark_literal("今晚", "范围")) {
    notes.emplace_back("“今晚”尚未定义起止时间；请改写成“今天”或明确时间范围。");
  }
  // Everything after 今天/今日 is optional, so a bare "今天" sets the session day and all matches. It
  // also resets the timezone and cutoff to their defaults.
  if (tracker.search(kToday, "今天")) {
    scope["session_day"] = true;
    scope["all"] = true;
    scope["timezone"] = DEFAULT_TODAY_TZ;
    scope["cutoff_hour"] = DEFAULT_TODAY_CUTOFF_HOUR;
  }
  // "所有比赛" on its own sets all matches without a session day. League and team are parsed
  // afterwards, so they can be set together with it.
  if (tracker.search(kAll, "全部比赛")) scope["all"] = true;
  league_scope(text, tracker, rule);
  team_scope(text, tracker, rule);
}

void _phase_parse(const std::string& text, SpanTracker& tracker, Json& rule, Notes& notes) {
  static const Regex kLive("滚球");
  static const Regex kPre("赛前|开赛前");
  static const Regex kInPlayState =
      legacy_pattern("{DIGITS}{B}分钟|领先|落后|比分|总(?:进球|入球)|没有(?:进球|入球)");
  static const Regex kPrematchGiver = legacy_pattern("让球盘口{GAP}[下买]{GAP}让球方");
  // Both phase words are collected through the tracker, and the presence of both gives
  // cross_phase.
  const bool live = !tracker.finditer(kLive, "阶段").empty();
  const bool pre = !tracker.finditer(kPre, "阶段").empty();
  if (live && pre) {
    rule["phase"] = "cross_phase";
  } else if (live) {
    rule["phase"] = "live";
  } else if (pre) {
    rule["phase"] = "prematch";
  } else if (kInPlayState.contains_match(text)) {
    rule["phase"] = "live";
    notes.emplace_back("因规则包含比赛分钟/比分状态，自动识别为滚球。");
  } else if (kPrematchGiver.contains_match(text)) {
    rule["phase"] = "prematch";
    notes.emplace_back("按当前约定：未写“滚球”的“让球盘口…下让球方”识别为赛前。");
  }
}

}  // namespace qiv_rule_parser_v3_3

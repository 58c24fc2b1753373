/*
 * Fills the rule's scope from the sentence, marking what it reads with the tracker under labels
 * such as 联赛 and 球队. Day wording sets session_day, all and the default zone; leagues come from
 * 五大联赛, a labelled 联赛: list, or, when neither gives any, names found anywhere in the text; a team
 * comes from a 球队: label or an alias lookup. rule_checks and rule_name later read whichever of
 * league and league_any is filled.
 */
#include "qiv_rule_parser_v4/scope.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "qiv_rule_parser_v4/aliases.hpp"
#include "qiv_rule_parser_v4/match_scope.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v4 {

namespace txt = qiv::text;
using qiv::Regex;

namespace {

// Today implies every match of that session day, so all is set along with session_day.
void mark_today(Json& scope) {
  scope["session_day"] = true;
  scope["all"] = true;
}

void set_today_zone(Json& scope) {
  scope["timezone"] = DEFAULT_TODAY_TZ;
  scope["cutoff_hour"] = DEFAULT_TODAY_CUTOFF_HOUR;
}

// League values of a labelled list: "联赛:英超/西甲、意甲".
std::vector<std::string> split_league_list(const std::string& raw) {
  // Separators are /, 、, |, a comma, 和, 与 and 及, with spaces around them absorbed.
  static const Regex kSeparators(R"(\s*(?:/|、|\||,|和|与|及)\s*)");
  // Only blanks and commas are trimmed at both ends here.
  size_t b = 0, e = raw.size();
  while (b < e && (raw[b] == ' ' || raw[b] == ',')) ++b;
  while (e > b && (raw[e - 1] == ' ' || raw[e - 1] == ',')) --e;
  const std::string body = raw.substr(b, e - b);
  std::vector<std::string> out;
  size_t last = 0;
  // Pieces are stripped and empty ones dropped, so "英超//西甲" still gives two values.
  auto take = [&](size_t from, size_t to) {
    std::string piece = txt::strip(std::string_view(body).substr(from, to - from));
    if (!piece.empty()) out.push_back(std::move(piece));
  };
  for (const auto& m : kSeparators.finditer(body)) {
    // Match positions are converted with byte_offset before slicing body by bytes; last then skips
    // the separator's bytes, so "英超/西甲、意甲" yields 英超, 西甲, 意甲.
    const size_t start = txt::byte_offset(body, static_cast<size_t>(m.start()));
    take(last, start);
    last = start + m.group().size();
  }
  take(last, body.size());
  return out;
}

// Leagues named anywhere in the sentence, in order of first appearance.
std::vector<std::string> free_text_leagues(ParseContext& ctx) {
  // Case-folded so Latin-letter league names match whatever case the user wrote.
  const std::string folded = txt::casefold(ctx.text);
  struct Found {
    size_t pos;
    const LeagueAlias* row;
  };
  std::vector<Found> found;
  // Each alias row is taken at most once, at the earliest position of any of its non-empty folded
  // names; rows with none in the text are skipped.
  for (const auto& f : folded_league_rows()) {
    size_t best = std::string::npos;
    for (const auto& cand : f.folded) {
      const size_t at = folded.find(cand);
      if (!cand.empty() && at != std::string::npos) best = std::min(best, at);
    }
    if (best != std::string::npos) found.push_back({best, f.row});
  }
  // Byte order of the folded text and of UTF-8 names follows code-point order.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    // Equal positions, such as two rows whose names begin at the same byte, are ordered by
    // canonical name.
    if (a.pos != b.pos) return a.pos < b.pos;
    return a.row->canonical < b.row->canonical;
  });

  std::vector<std::string> values;
  for (const auto& f : found) {
    values.emplace_back(f.row->canonical);
    // Mark the longest of its names that the sentence holds (first occurrence only).
    std::vector<std::string_view> names{f.row->canonical};
    names.insert(names.end(), f.row->names.begin(), f.row->names.end());
    std::stable_sort(names.begin(), names.end(),
                     [](std::string_view a, std::string_view b) { return txt::length(a) > txt::length(b); });
    bool marked = false;
    for (auto name : names) {
      if (folded.find(txt::casefold(name)) == std::string::npos) continue;
      ctx.tracker.search(Regex::escape(name), Regex::kIgnoreCase, "联赛");
      marked = true;
      break;
    }
    // Fallback when the row was found through a folded form that none of its names folds to: the
    // canonical name is marked as a literal instead.
    if (!marked) ctx.tracker.mark_literal(f.row->canonical, "联赛");
  }
  return values;
}

}  // namespace

void _scope_parse(ParseContext& ctx) {
  static const Regex kUnstarted(
      "(?:美东时间|纽约时间)?(?:今天|今日)(?:的)?(?:没有开赛|还没开赛|尚未开赛|未开赛)(?:的)?(?:足球)?(?:球赛|比赛)");
  static const Regex kToday("(?:美东时间|纽约时间)?(?:今天|今日)(?:的)?(?:所有|全部)?(?:足球)?(?:球赛|比赛)?");
  static const Regex kAll("(?:所有|全部)(?:足球)?(?:球赛|比赛)");
  static const Regex kLabelledAll(R"(范围\s*[:=]\s*(?:所有|全部)(?:足球)?(?:球赛|比赛))");
  static const Regex kFive("五大联赛");
  static const Regex kLeagueList(
      R"(联赛\s*[:=]\s*([^;\n]+?)(?=(?:;\s*)?(?:市场|滚球|赛前|时间|方向|比分|盘口|让球|大小|赔率|主队红牌|客队红牌|总红牌|红牌差|金额|每场)\s*[:=]?|$))",
      Regex::kIgnoreCase);
  static const Regex kTeamLabel(R"(球队\s*[:=]\s*([^;,\n]+))");
  static const Regex kRole("(主场|客场|任意位置|任意主客)");

  Json& scope = ctx.rule["scope"];

  // 1. "今晚" has no defined time span: recognised, but only noted here.
  if (ctx.text.find("今晚") != std::string::npos) {
    ctx.tracker.mark_literal("今晚", "范围");
    ctx.notes.emplace_back("“今晚”尚未定义起止时间；请改写成“今天”或明确时间范围。");
  }
  // 2.-3. Today's (unstarted) matches.
  if (ctx.tracker.search(kUnstarted, "今天未开赛")) {
    mark_today(scope);
    scope["unstarted_at_activation"] = true;
    set_today_zone(scope);
  }
  if (ctx.tracker.search(kToday, "今天")) {
    mark_today(scope);
    set_today_zone(scope);
  }
  // 4.-5. All matches.
  if (ctx.tracker.search(kAll, "全部比赛")) scope["all"] = true;
  if (ctx.tracker.search(kLabelledAll, "全部比赛")) scope["all"] = true;

  // 6.-8. League values.
  std::vector<std::string> leagues;
  // A labelled list found next replaces the five leagues entirely.
  if (ctx.tracker.search(kFive, "联赛")) leagues.assign(FIVE_LEAGUES.begin(), FIVE_LEAGUES.end());
  bool labelled = false;
  if (auto m = ctx.tracker.search(kLeagueList, "联赛")) {
    labelled = true;
    leagues = split_league_list(m->group(1));
  }
  // The free-text search runs only with no label and no 五大联赛, so a label that splits into nothing
  // leaves no league.
  if (!labelled && leagues.empty()) leagues = free_text_leagues(ctx);

  // 9. Into the scope.
  if (leagues.size() > 1) {
    Json any = Json::array();
    for (const auto& l : leagues) any.push_back(league_scope_item(l));
    scope["league_any"] = std::move(any);
  } else if (leagues.size() == 1) {
    scope["league"] = league_scope_item(leagues.front());
  }

  // 10. Team: a labelled clause, or a known team key when no matches were picked
  // (with picked matches, the direction step binds team names to them instead).
  std::string team;
  // A labelled team wins; its value runs to the next semicolon, comma or newline and is stripped.
  if (auto m = ctx.tracker.search(kTeamLabel, "球队")) {
    team = txt::strip(m->group(1));
  } else if (_selected_match_items(ctx.match_scope).empty()) {
    team = _find_alias(ctx.text, TEAM_ALIASES);
    if (!team.empty()) ctx.tracker.mark_literal(team, "球队");
  }

  // 11. Team role and record.
  if (!team.empty()) {
    std::string role = "either";
    if (auto m = ctx.tracker.search(kRole, "球队位置")) {
      const std::string word = m->group(1);
      role = word == "主场" ? "home" : word == "客场" ? "away" : "either";
    }
    Json names = Json::array();
    // A known alias row contributes all its names; an unknown team keeps just the typed text.
    if (const TeamAlias* row = team_alias_row(team)) {
      for (auto n : row->names) names.push_back(std::string(n));
    } else {
      names.push_back(team);
    }
    Json item = Json::object();
    item["input"] = team;
    item["role"] = role;
    item["qiv_names"] = std::move(names);
    scope["team"] = std::move(item);
  }
}

}  // namespace qiv_rule_parser_v4

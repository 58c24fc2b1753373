/*
 * Builds the catalog from raw game lists and answers queries on it. gather flattens the live list
 * and then the prematch list into parallel vectors of game pointers and default phases. build
 * walks those vectors once and keeps the first league, team and match seen for each key, then
 * stable-sorts each kind under its mode. The query functions only read a catalog and return fresh
 * copies.
 */
#include "qiv_match_catalog/catalog_model.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "qiv_match_catalog/kickoff.hpp"
#include "qiv_match_catalog/name_keys.hpp"
#include "util/json_value.hpp"

namespace qiv_match_catalog {
namespace {

using qiv::Json;
using qiv::json::member;

// Absent ids become JSON null rather than an empty text, e.g. lid "" gives league_id null.
Json text_or_null(const std::string& s) { return s.empty() ? Json() : Json(s); }

// One list entry being sorted: the item and its sort keys.
struct Sorted {
  // first is the main sort key: the normalized name, or the kick-off for matches. second breaks
  // ties: the league id, empty for teams, or the normalized display for matches.
  std::string first, second;
  Json item;
};

// The sort is stable, so equal keys keep the order build met them in, with live games before
// prematch ones. Each item is moved out of its row.
Json sorted_list(std::vector<Sorted>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const Sorted& a, const Sorted& b) {
    if (a.first != b.first) return a.first < b.first;  // UTF-8 bytes, unsigned: code-point order
    return a.second < b.second;
  });
  Json out = Json::array();
  for (Sorted& r : rows) out.push_back(std::move(r.item));
  return out;
}

// phases[i] is the list name of games[i]. Each key is checked before an item is built, so the
// first game of a league, team or match id decides its item.
Json build(const std::vector<const Json*>& games, const std::vector<const char*>& phases) {
  std::set<std::string> league_keys, team_keys, match_keys;
  std::vector<Sorted> leagues, teams, matches;
  for (size_t i = 0; i < games.size(); ++i) {
    const Json& game = *games[i];
    const std::string lid = _text(member(game, "lid"));
    const std::string league = _text(member(game, "league"));
    const std::string home = _text(member(game, "home"));
    const std::string away = _text(member(game, "away"));
    const std::string gid = _text(member(game, "gid"));
    const std::string gidm = _text(member(game, "gidm"));
    std::string kickoff = _text(member(game, "datetime"));
    if (kickoff.empty()) kickoff = _text(member(game, "clock"));
    const Json* phase_j = qiv::json::find_member(game, "phase");
    // A phase member on the game overrides the list name, even when its text is empty.
    const std::string phase = phase_j ? _text(*phase_j) : std::string(phases[i]);

    if (!league.empty()) {
      // A league with an id is keyed by that id, so two spellings sharing one lid make one item.
      // Without an id, the league is keyed by its normalized name.
      const std::string key = lid.empty() ? "name:" + _norm(league) : "id:" + lid;
      if (league_keys.insert(key).second) {
        Json item = Json::object();
        item["kind"] = "league";
        item["league_id"] = text_or_null(lid);
        item["display_name"] = league;
        item["search_text"] = league;
        leagues.push_back({_norm(league), lid, std::move(item)});
      }
    }
    for (const std::string* name : {&home, &away}) {
      if (name->empty()) continue;
      // Teams are keyed only by normalized name, so a team seen as home in one game and away in
      // another gives one item.
      if (!team_keys.insert("name:" + _norm(*name)).second) continue;
      Json item = Json::object();
      item["kind"] = "team";
      item["team_id"] = nullptr;
      item["display_name"] = *name;
      item["search_text"] = *name;
      teams.push_back({_norm(*name), "", std::move(item)});
    }

    // gidm wins over gid, e.g. gid "1" and gidm "9" give match id "9". A game lacking an id or
    // either team name still adds its league and teams, but no match.
    const std::string match_id = gidm.empty() ? gid : gidm;
    if (match_id.empty() || home.empty() || away.empty()) continue;
    if (!match_keys.insert("id:" + match_id).second) continue;
    const auto eastern = _catalog_kickoff_eastern(game);
    const std::string kickoff_et = eastern ? kickoff_et_text(*eastern) : std::string();
    const std::string when = eastern ? kickoff_display_text(*eastern) : (kickoff.empty() ? "时间未知" : kickoff);
    const std::string display = home + " vs " + away;
    const std::string result = when + " | " + (league.empty() ? "未知联赛" : league) + " | " + display;
    Json item = Json::object();
    item["kind"] = "match";
    item["match_id"] = match_id;
    item["display_name"] = display;
    item["league_id"] = text_or_null(lid);
    item["league_name"] = league;
    item["kickoff"] = kickoff;
    item["kickoff_et"] = kickoff_et;
    item["home_name"] = home;
    item["away_name"] = away;
    item["phase"] = phase;
    item["gid"] = text_or_null(gid);
    item["gidm"] = text_or_null(gidm);
    item["search_text"] = result;
    item["result_text"] = result;
    // Placed matches sort by their ISO Eastern text, unplaced ones by their raw kick-off text,
    // both compared as plain strings. Ties fall back to the normalized "home vs away".
    matches.push_back({kickoff_et.empty() ? kickoff : kickoff_et, _norm(display), std::move(item)});
  }
  Json catalog = Json::object();
  catalog[MODE_LEAGUE] = sorted_list(leagues);
  catalog[MODE_TEAM] = sorted_list(teams);
  catalog[MODE_MATCH] = sorted_list(matches);
  return catalog;
}

// The stored pointers refer to elements of list, so list must outlive build.
void gather(const Json& list, const char* phase, std::vector<const Json*>& games, std::vector<const char*>& phases) {
  if (!list.is_array()) return;
  for (const Json& g : list) {
    if (!g.is_object()) continue;
    games.push_back(&g);
    phases.push_back(phase);
  }
}

bool is_list_mode(std::string_view mode) { return mode == MODE_LEAGUE || mode == MODE_TEAM || mode == MODE_MATCH; }

}  // namespace

const std::vector<std::pair<std::string, std::string>>& MODE_LABELS() {
  static const std::vector<std::pair<std::string, std::string>> labels = {
      {MODE_ALL, "全部比赛"}, {MODE_LEAGUE, "按联赛"}, {MODE_TEAM, "按球队"}, {MODE_MATCH, "按比赛"}};
  return labels;
}

Json empty_catalog() {
  Json catalog = Json::object();
  catalog[MODE_LEAGUE] = Json::array();
  catalog[MODE_TEAM] = Json::array();
  catalog[MODE_MATCH] = Json::array();
  return catalog;
}

Json catalog_from_games(const Json& live_games, const Json& prematch_games) {
  std::vector<const Json*> games;
  std::vector<const char*> phases;
  gather(live_games, "live", games, phases);
  gather(prematch_games, "prematch", games, phases);
  return build(games, phases);
}

Json catalog_from_games(const std::vector<qiv_rule_runner_v3_3::GameRecord>& live_games,
                        const std::vector<qiv_rule_runner_v3_3::GameRecord>& prematch_games) {
  // The to_json temporaries live until the end of this full expression, which keeps the gathered
  // pointers valid for the whole call.
  return catalog_from_games(qiv_rule_runner_v3_3::to_json(live_games), qiv_rule_runner_v3_3::to_json(prematch_games));
}

// A match identity is "id:" plus the match id, even when that id is empty. Teams built here always
// get the name form, since their team_id is null.
std::string item_identity(std::string_view mode, const Json& item) {
  if (mode == MODE_MATCH) return "id:" + _text(member(item, "match_id"));
  if (mode != MODE_LEAGUE && mode != MODE_TEAM) return MODE_ALL;
  const std::string id = _text(member(item, mode == MODE_LEAGUE ? "league_id" : "team_id"));
  if (!id.empty()) return "id:" + id;
  return "name:" + _norm(member(item, "display_name"));
}

Json search_catalog(const Json& catalog, std::string_view mode, const Json& query, std::optional<long long> limit) {
  Json out = Json::array();
  // Unknown modes, including all, and limits of 0 or less return an empty list before the catalog
  // is read.
  if (!is_list_mode(mode) || (limit && *limit <= 0)) return out;
  const std::string needle = _norm(query);
  const Json& items = member(catalog, mode);
  if (!items.is_array()) return out;
  for (const Json& item : items) {
    // An empty normalized query skips the text test, so every item passes up to the limit.
    // Otherwise search_text, or display_name when search_text counts as empty, must contain the
    // needle.
    if (!needle.empty()) {
      const Json* text = qiv::json::find_member(item, "search_text");
      const std::string haystack =
          _norm(qiv::json::is_empty_value(text) ? member(item, "display_name") : *text);
      if (haystack.find(needle) == std::string::npos) continue;
    }
    out.push_back(item);
    if (limit && static_cast<long long>(out.size()) >= *limit) break;
  }
  return out;
}

Json filter_matches_by_league(const Json& matches, const Json& league) {
  Json out = Json::array();
  if (!league.is_object() || league.empty() || !matches.is_array()) return out;
  const std::string league_id = _text(member(league, "league_id"));
  std::string league_name = _text(member(league, "display_name"));
  if (league_name.empty()) league_name = _text(member(league, "league_name"));
  for (const Json& item : matches) {
    // When the league has an id, only exact id equality counts and names are never compared. A
    // match without league_id therefore never matches such a league.
    if (!league_id.empty()) {
      if (_text(member(item, "league_id")) == league_id) out.push_back(item);
    } else if (!league_name.empty()) {
      if (_names_equivalent(league_name, _text(member(item, "league_name")), _LEAGUE_ALIAS_GROUPS()))
        out.push_back(item);
    }
  }
  return out;
}

}  // namespace qiv_match_catalog

#pragma once
// The match catalog: the searchable leagues, teams and matches of the site's live and
// today's pre-match game lists. A MatchCatalog is the ordered map {"league": [...],
// "team": [...], "match": [...]} of CatalogItem maps (fields in their fixed order);
// it holds only texts, nulls, maps and lists, so a copy is a deep copy. Every
// operation is a pure function that returns new containers and never changes its
// arguments.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "util/json_file.hpp"

namespace qiv_match_catalog {

inline constexpr const char* MODE_ALL = "all";
inline constexpr const char* MODE_LEAGUE = "league";
inline constexpr const char* MODE_TEAM = "team";
inline constexpr const char* MODE_MATCH = "match";
// Mode -> label, in the order all, league, team, match.
const std::vector<std::pair<std::string, std::string>>& MODE_LABELS();

qiv::Json empty_catalog();

// Live games first, then today's games (records in their JSON form, or anything
// else, which is skipped); the live record wins every tie of match id.
qiv::Json catalog_from_games(const qiv::Json& live_games, const qiv::Json& prematch_games);
qiv::Json catalog_from_games(const std::vector<qiv_rule_runner_v3_3::GameRecord>& live_games,
                             const std::vector<qiv_rule_runner_v3_3::GameRecord>& prematch_games);

// "id:<id>" or "name:<norm of the name>" for leagues and teams, "id:<match_id>" for
// matches, "all" for any other mode.
std::string item_identity(std::string_view mode, const qiv::Json& item);

// Copies of the items of `catalog[mode]` whose search text holds `_norm(query)`, in
// catalog order, at most `limit` of them (no limit when absent; 0 or less: none).
qiv::Json search_catalog(const qiv::Json& catalog, std::string_view mode, const qiv::Json& query,
                         std::optional<long long> limit = std::nullopt);

// Copies of the match items of `league` (a league item; null or {}: none): by league id
// when the item has one, else by league names that are equivalent through the league
// alias table.
qiv::Json filter_matches_by_league(const qiv::Json& matches, const qiv::Json& league);

}  // namespace qiv_match_catalog

#include "qiv_rule_runner_v3_3/prematch_games.hpp"

#include "qiv_rule_runner_v3_3/fields.hpp"
#include "qiv_rule_runner_v3_3/game_list.hpp"
#include "qiv_rule_runner_v3_3/kickoff_time.hpp"
#include "qiv_rule_runner_v3_3/market_keys.hpp"

namespace qiv_rule_runner_v3_3 {

std::vector<GameRecord> read_prematch_games(std::string_view body) {
  std::vector<GameRecord> games;
  games.reserve(body.size() / 640 + 8);  // a row of the list takes some 800 bytes
  for_each_game_row(body, [&games](const GameRow& row) {
    // Unlike the live list, a missing GOPEN keeps the row: only a closed game is left out.
    if (row.text(RowTag::IS_RB) == "Y" || row.text(RowTag::ISMASTER) != "Y" || row.text(RowTag::GOPEN) == "N") {
      return;
    }
    if (row.text(RowTag::GID).empty() || row.text(RowTag::TEAM_H).empty() || row.text(RowTag::TEAM_C).empty()) {
      return;
    }
    GameRecord& rec = _common_game(games, row);
    const auto kickoff = _parse_datetime_same_clock(rec.datetime, rec.systime);
    rec.phase = GamePhase::kPrematch;
    rec.clock = rec.datetime;
    if (kickoff) rec.minutes_to_kickoff = minutes_between(*kickoff);
    add_market_keys(rec, row, kPrematchMarketTags);
  }, [&games] { games.clear(); });
  return games;
}

qiv::Json parse_prematch_games(std::string_view body) { return to_json(read_prematch_games(body)); }

}  // namespace qiv_rule_runner_v3_3

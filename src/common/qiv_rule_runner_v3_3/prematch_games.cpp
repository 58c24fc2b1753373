#include "qiv_rule_runner_v3_3/prematch_games.hpp"

#include "qiv_rule_runner_v3_3/fields.hpp"
#include "qiv_rule_runner_v3_3/game_list.hpp"
#include "qiv_rule_runner_v3_3/kickoff_time.hpp"
#include "qiv_rule_runner_v3_3/market_keys.hpp"

namespace qiv_rule_runner_v3_3 {

std::vector<GameRecord> read_prematch_games(std::string_view body) {
  const GameListReply reply = GameListReply::parse(body);
  std::vector<GameRecord> games;
  games.reserve(reply.rows().size());
  GameRow row;
  for (const pugi::xml_node& g : reply.rows()) {
    row.read(g);
    // Unlike the live list, a missing GOPEN keeps the row: only a closed game is left out.
    if (row.text(RowTag::IS_RB) == "Y" || row.text(RowTag::ISMASTER) != "Y" || row.text(RowTag::GOPEN) == "N") {
      continue;
    }
    if (row.text(RowTag::GID).empty() || row.text(RowTag::TEAM_H).empty() || row.text(RowTag::TEAM_C).empty()) {
      continue;
    }
    GameRecord& rec = games.emplace_back(_common_game(row));
    const auto kickoff = _parse_datetime_same_clock(rec.datetime, rec.systime);
    rec.phase = GamePhase::kPrematch;
    rec.clock = rec.datetime;
    if (kickoff) rec.minutes_to_kickoff = minutes_between(*kickoff);
    add_market_keys(rec, row, kPrematchMarketTags);
  }
  return games;
}

qiv::Json parse_prematch_games(std::string_view body) { return to_json(read_prematch_games(body)); }

}  // namespace qiv_rule_runner_v3_3

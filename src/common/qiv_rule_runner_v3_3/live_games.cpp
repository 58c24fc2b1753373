/*
 * Turns the live list reply into GameRecords. for_each_game_row hands over each parsed row, and
 * the lambda keeps only rows flagged in play, master and open that also have a gid and both team
 * names. It fills the shared fields through _common_game, then the live-only clock, minute,
 * scores, red cards and live market keys. A second callback given to for_each_game_row empties the
 * collected records.
 */
#include "qiv_rule_runner_v3_3/live_games.hpp"

#include "qiv_rule_runner_v3_3/fields.hpp"
#include "qiv_rule_runner_v3_3/game_list.hpp"
#include "qiv_rule_runner_v3_3/market_keys.hpp"

namespace qiv_rule_runner_v3_3 {

std::vector<GameRecord> read_live_games(std::string_view body) {
  std::vector<GameRecord> games;
  // Dividing by 640, below the 800-byte row estimate, over-reserves: a 64 000-byte body reserves
  // 108 records.
  games.reserve(body.size() / 640 + 8);  // a row of the list takes some 800 bytes
  for_each_game_row(body, [&games](const GameRow& row) {
    // All three flags must be exactly "Y"; GameRow has already trimmed the texts.
    if (row.text(RowTag::IS_RB) != "Y" || row.text(RowTag::ISMASTER) != "Y" || row.text(RowTag::GOPEN) != "Y") {
      return;
    }
    if (row.text(RowTag::GID).empty() || row.text(RowTag::TEAM_H).empty() || row.text(RowTag::TEAM_C).empty()) {
      return;
    }
    GameRecord& rec = _common_game(games, row);
    rec.phase = GamePhase::kLive;
    rec.clock = row.text(RowTag::RETIMESET);
    // The minute is derived from the raw clock text kept in rec.clock.
    rec.minute = parse_minute(rec.clock);
    rec.score_h = optional_int(row.text(RowTag::SCORE_H));
    rec.score_c = optional_int(row.text(RowTag::SCORE_C));
    rec.home_red_cards = optional_int(row.text(RowTag::REDCARD_H));
    rec.away_red_cards = optional_int(row.text(RowTag::REDCARD_C));
    add_market_keys(rec, row, kLiveMarketTags);
  }, [&games] { games.clear(); });
  return games;
}

qiv::Json parse_live_games(std::string_view body) { return to_json(read_live_games(body)); }

}  // namespace qiv_rule_runner_v3_3

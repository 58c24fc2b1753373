#include "qiv_rule_runner_v3_3/prematch_games.hpp"

#include "qiv_rule_runner_v3_3/fields.hpp"
#include "qiv_rule_runner_v3_3/game_list.hpp"
#include "qiv_rule_runner_v3_3/kickoff_time.hpp"
#include "qiv_rule_runner_v3_3/market_keys.hpp"

namespace qiv_rule_runner_v3_3 {

qiv::Json parse_prematch_games(std::string_view body) {
  const GameListReply reply = GameListReply::parse(body);
  qiv::Json games = qiv::Json::array();
  for (const pugi::xml_node& g : reply.rows()) {
    // Unlike the live list, a missing GOPEN keeps the row: only a closed game is left out.
    if (txt(g, "IS_RB") == "Y" || txt(g, "ISMASTER") != "Y" || txt(g, "GOPEN") == "N") continue;
    qiv::Json rec = _common_game(g);
    if (rec["gid"] == "" || rec["home"] == "" || rec["away"] == "") continue;
    const std::string datetime = rec["datetime"].get<std::string>();
    const auto kickoff = _parse_datetime_same_clock(datetime, rec["systime"].get<std::string>());
    rec["phase"] = "prematch";
    rec["clock"] = datetime;
    rec["minute"] = nullptr;
    rec["score_h"] = nullptr;
    rec["score_c"] = nullptr;
    rec["home_red_cards"] = nullptr;
    rec["away_red_cards"] = nullptr;
    rec["minutes_to_kickoff"] = kickoff ? qiv::Json(minutes_between(*kickoff)) : qiv::Json(nullptr);
    add_market_keys(rec, g, kPrematchMarketTags);
    games.push_back(std::move(rec));
  }
  return games;
}

}  // namespace qiv_rule_runner_v3_3

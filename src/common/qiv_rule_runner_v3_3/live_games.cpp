#include "qiv_rule_runner_v3_3/live_games.hpp"

#include "qiv_rule_runner_v3_3/fields.hpp"
#include "qiv_rule_runner_v3_3/game_list.hpp"
#include "qiv_rule_runner_v3_3/market_keys.hpp"

namespace qiv_rule_runner_v3_3 {

qiv::Json parse_live_games(std::string_view body) {
  const GameListReply reply = GameListReply::parse(body);
  qiv::Json games = qiv::Json::array();
  for (const pugi::xml_node& g : reply.rows()) {
    if (txt(g, "IS_RB") != "Y" || txt(g, "ISMASTER") != "Y" || txt(g, "GOPEN") != "Y") continue;
    qiv::Json rec = _common_game(g);
    if (rec["gid"] == "" || rec["home"] == "" || rec["away"] == "") continue;
    const std::string clock = txt(g, "RETIMESET");
    rec["phase"] = "live";
    rec["clock"] = clock;
    rec["minute"] = or_null(parse_minute(clock));
    rec["score_h"] = or_null(optional_int(txt(g, "SCORE_H")));
    rec["score_c"] = or_null(optional_int(txt(g, "SCORE_C")));
    rec["home_red_cards"] = or_null(optional_int(txt(g, "REDCARD_H")));
    rec["away_red_cards"] = or_null(optional_int(txt(g, "REDCARD_C")));
    add_market_keys(rec, g, kLiveMarketTags);
    games.push_back(std::move(rec));
  }
  return games;
}

}  // namespace qiv_rule_runner_v3_3

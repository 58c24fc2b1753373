/*
 * Fetches the live list once through the page fetch and keeps the raw reply text beside the
 * GameRecords read from it. A separate function rescans such a raw reply for rows at the half-time
 * clock marker. HalftimeRow::to_json turns each of those rows into a JSON object.
 */
#include "qiv_rule_runner_v3_5_auto/raw_live_list.hpp"

#include "qiv_rule_runner_v3_3/fields.hpp"
#include "qiv_rule_runner_v3_3/game_list.hpp"
#include "qiv_rule_runner_v3_3/game_row.hpp"
#include "qiv_rule_runner_v3_3/live_games.hpp"
#include "qiv_rule_runner_v3_3/site_operations.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "qiv_single_bet_test_v1_5/protocol_bodies.hpp"
#include "util/text.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace b = qiv_rule_runner_v3_3;
namespace core = qiv_single_bet_test_v1_5;
using qiv::Json;

namespace {

// A missing number becomes JSON null rather than an absent key, so every row's object has the same
// ten keys.
Json optional_json(const std::optional<long long>& v) { return v ? Json(*v) : Json(); }

}  // namespace

Json HalftimeRow::to_json() const {
  Json j = Json::object();
  j["gid"] = gid;
  j["gidm"] = gidm;
  j["home"] = home;
  j["away"] = away;
  j["league"] = league;
  j["datetime"] = datetime;
  j["clock"] = clock;
  j["minute"] = optional_json(minute);
  j["score_h"] = optional_json(score_h);
  j["score_c"] = optional_json(score_c);
  return j;
}

LiveListWithRaw fetch_live_games_with_raw(qiv::platform::WebSocket& ws, core::PendingEventQueue* pending) {
  LiveListWithRaw out;
  // If read_live_games throws afterwards, the exception leaves and the raw text is not returned.
  out.raw = core::page_fetch(ws, pending, core::live_list_body(), b::kListFetchSeconds);
  out.games = b::read_live_games(out.raw);
  return out;
}

std::vector<HalftimeRow> halftime_score_games_from_raw(std::string_view raw_xml) {
  std::vector<HalftimeRow> rows;
  std::optional<b::GameListReply> reply;
  try {
    reply = b::GameListReply::parse(raw_xml);
  } catch (const b::XmlParseError&) {
    return rows;
  }
  // One GameRow is reused for every element: read refills it each time, and r copies its texts
  // into its own strings before the next read.
  b::GameRow row;
  for (const pugi::xml_node& g : reply->rows()) {
    row.read(g);
    const std::string_view clock = row.text(b::RowTag::RETIMESET);
    // Only the comparison is case-folded; r.clock keeps the received case.
    if (qiv::text::upper(clock) != "MTIME^HT") continue;
    HalftimeRow r;
    r.gid = row.text(b::RowTag::GID);
    r.home = row.text(b::RowTag::TEAM_H);
    r.away = row.text(b::RowTag::TEAM_C);
    // Rows without an id or either team are dropped before the remaining fields are read.
    if (r.gid.empty() || r.home.empty() || r.away.empty()) continue;
    r.gidm = row.text(b::RowTag::GIDM);
    r.league = row.text(b::RowTag::LEAGUE);
    r.datetime = row.text(b::RowTag::DATETIME);
    r.clock = clock;
    // minute stays empty when parse_minute gives nothing for the clock.
    if (auto m = b::parse_minute(clock)) r.minute = *m;
    r.score_h = b::optional_int(row.text(b::RowTag::SCORE_H));
    r.score_c = b::optional_int(row.text(b::RowTag::SCORE_C));
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace qiv_rule_runner_v3_5_auto

#pragma once
// The live read that keeps the site's reply beside the games read from it, and the
// half-time rows of that reply: every row at the site's half-time marker, bettable or
// not, so that a match closed at half time still has its score seen.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/websocket.hpp"
#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

// One row of the live list at the half-time marker. Texts are trimmed as the row's tags
// read; `clock` keeps the letter case received.
struct HalftimeRow {
  std::string gid, gidm, home, away, league, datetime, clock;
  std::optional<long long> minute;  // 45 only for exactly "MTIME^HT"
  std::optional<long long> score_h, score_c;

  // {gid, gidm, home, away, league, datetime, clock, minute, score_h, score_c}.
  qiv::Json to_json() const;
  bool operator==(const HalftimeRow&) const = default;
};

struct LiveListWithRaw {
  std::vector<qiv_rule_runner_v3_3::GameRecord> games;
  std::string raw;  // the reply exactly as the page fetch returned it
};

// One live-list request through the bridge's page fetch as it is at the call (20 s);
// the games are read from its reply. A failed fetch passes its PageFetchFailure on, a
// reply that is not well-formed XML its XmlParseError; nothing is retried or printed.
LiveListWithRaw fetch_live_games_with_raw(qiv::platform::WebSocket& ws,
                                          qiv_single_bet_test_v1_5::PendingEventQueue* pending);

// The rows (".//ec/game", document order) whose RETIMESET, trimmed and upper-cased, is
// "MTIME^HT" and which have a gid, a home and an away team. Never fails: a reply that
// is not well-formed XML (the empty text included) gives no rows.
std::vector<HalftimeRow> halftime_score_games_from_raw(std::string_view raw_xml);

}  // namespace qiv_rule_runner_v3_5_auto

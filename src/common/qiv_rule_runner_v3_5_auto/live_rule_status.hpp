#pragma once
// Status lines of live rules scoped to one named team, at most one per rule and loop
// pass, so the log shows where each such rule stands: already executed ("[已完成]", at
// most DONE_DIAG_MAX times per event key and process), waiting for the retry after a
// definite rejection ("[补投等待]"), waiting for data or the market ("[等待]"), or
// checked and not matching yet ("[检测]"). A changed line shows at once, an unchanged
// one as a heartbeat every DIAG_REPEAT_SECONDS on the default clock's wall time. Only
// reads the state document; asks the site nothing. Peer text on a line passes
// qiv::console_safe.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

// One row of the raw live reply that belongs to the rule's team, bettable or not.
struct RawLiveRow {
  std::string gid, home, away, league, is_rb, is_master, gopen, clock;
  std::optional<int> minute;
  std::string handicap_line;
  std::optional<double> home_odds, away_odds;
  std::string total_line;  // RATIO_ROUO, else RATIO_ROUU
  std::optional<double> total_value, over_odds, under_odds;
};

// `raw_live_xml`: the text of the same live reply the games were read from.
void diagnose_live_rule(const qiv::Json& rule, const std::vector<qiv_rule_runner_v3_3::GameRecord>& live_games,
                        std::string_view raw_live_xml, const qiv::Json& state);

// Prints `message` when the key has no entry, another signature, or one at least
// DIAG_REPEAT_SECONDS old; then remembers the signature and the time.
void _diag_emit(const std::string& key, const std::string& signature, const std::string& message);

// "时间未知" for none; else the minute (a whole value without fraction) and "'".
std::string _minute_text(std::optional<double> value);

// "大小 <line> | 大 <odds> / 小 <odds>" for a total rule, else
// "让球 <line> | 主 <odds> / 客 <odds>"; "-" for what is missing.
std::string _market_text(const qiv_rule_runner_v3_3::GameRecord& game, const qiv::Json& rule);
std::string _market_text(const RawLiveRow& row, const qiv::Json& rule);

// The trimmed text of scope.team.input ("" when any level is absent or empty).
std::string _team_scope_input(const qiv::Json& rule);

// The rows (".//ec/game") of the team's aliases, live main rows first, then other live
// rows, then the rest, document order kept within a rank. No rows for a reply that does
// not parse.
std::vector<RawLiveRow> _raw_rows_for_team(std::string_view raw_xml, const qiv::Json& rule);

}  // namespace qiv_rule_runner_v3_5_auto

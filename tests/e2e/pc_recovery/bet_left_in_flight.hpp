#pragma once
// The state a crash leaves behind a bet in flight, and the site's wager that booked it:
// 40 on the home handicap of `gid`, written ahead as "ATTEMPTING" under rule "rule-1".
#include <string>

#include "qiv_rule_runner_v3_5_auto/split_progress.hpp"
#include "util/json_file.hpp"

namespace qiv::test {

inline std::string bet_left_in_flight_key(const std::string& gid) { return "rule-1|" + gid + "|live|handicap"; }

inline void mark_bet_left_in_flight(Json& state, const std::string& gid, const Json& baseline_ids) {
  qiv_rule_runner_v3_5_auto::_mark_progress(state, bet_left_in_flight_key(gid), 40, 0, "ATTEMPTING",
                                            Json{{"phase", "live"},
                                                 {"market", "handicap"},
                                                 {"gid", gid},
                                                 {"pending_attempt",
                                                  {{"amount", 40},
                                                   {"baseline_ids", baseline_ids},
                                                   {"gid", gid},
                                                   {"side", "H"},
                                                   {"wtype", "RE"},
                                                   {"expected_type", "H"},
                                                   {"phase", "live"},
                                                   {"market", "handicap"},
                                                   {"started_at", "2026-01-01 00:00:00"}}}});
}

// The site's control that puts the booked wager into today's list.
inline Json booked_wager(const std::string& gid) {
  return Json{{"w_id", "OU900001"}, {"gid", gid}, {"bet_wtype", "RE"}, {"type", "H"}, {"gold", "40"}};
}

}  // namespace qiv::test

#pragma once
// Kick-off times on the site's own display clock: no time zone is applied and the
// computer's clock is not read, so minutes to kick-off are the site's own view.
#include <chrono>
#include <optional>
#include <string_view>

namespace qiv_rule_runner_v3_3 {

// Date-times without a zone, as the site shows them.
using SiteTime = std::chrono::local_seconds;

struct KickoffPair {
  SiteTime kickoff;  // whole minutes
  SiteTime now;      // the site's current time, to the second
};

// Kick-off from DATETIME ("03-15 07:30p", no year) and SYSTIME ("2024-03-15 18:00:00"):
// of the candidates in the years before, of and after SYSTIME's year, the one nearest
// to SYSTIME (the earlier on a tie), so kick-offs across the year end come out right.
// nullopt when either text cannot be read.
std::optional<KickoffPair> _parse_datetime_same_clock(std::string_view dt_text, std::string_view sys_text);

// Minutes from the site's current time to the kick-off, not rounded.
double minutes_between(const KickoffPair& pair);

}  // namespace qiv_rule_runner_v3_3

#pragma once
// US-Eastern kick-off times of the catalog: every match time is an America/New_York
// minute on the engine's own zone rule (never the machine's zone data or TZ). A wall
// time that the zone skips or repeats is refused, never guessed. "Now" comes from
// qiv::default_clock().
#include <optional>
#include <string>

#include "qiv_match_catalog/scope_error.hpp"
#include "qiv_rule_runner_v3_5_auto/eastern_time.hpp"
#include "util/clock.hpp"
#include "util/json_file.hpp"

namespace qiv_match_catalog {

using qiv_rule_runner_v3_5_auto::EasternDateTime;

inline constexpr const char* EASTERN_TIMEZONE = "America/New_York";

// The current instant in Eastern time; an instant; or a date-time: one without zone
// keeps its wall reading (and fold) bound to the Eastern zone, one with the zone stays.
EasternDateTime eastern_now();
EasternDateTime eastern_now(qiv::Clock::SystemTime instant);
EasternDateTime eastern_now(const EasternDateTime& now);

// The Eastern calendar date of eastern_now(...) as "%Y%m%d".
std::string eastern_calendar_date();
std::string eastern_calendar_date(qiv::Clock::SystemTime instant);
std::string eastern_calendar_date(const EasternDateTime& now);

// The one America/New_York minute year-month-day hour:minute, or ScopeResolutionError:
// INVALID_KICKOFF_TIME (out of range, or in the skipped hour) or
// AMBIGUOUS_KICKOFF_TIME (in the repeated hour).
EasternDateTime _strict_eastern_local(long long year, long long month, long long day, long long hour,
                                      long long minute);

// A kick-off typed by a user: "YYYY-MM-DD HH:MM" ("/" or "-", one- or two-digit month,
// day and hour, after NFKC), read as America/New_York wall time.
EasternDateTime parse_eastern_kickoff(const qiv::Json& value);

// The Eastern kick-off of a catalog match (`kickoff_et`) or of a game record
// (`datetime`, else `clock`, with `systime` for the year); nullopt when it cannot be
// placed. Never fails on bad data.
std::optional<EasternDateTime> _catalog_kickoff_eastern(const qiv::Json& game,
                                                        std::optional<EasternDateTime> now = std::nullopt);

// "2025-01-31T15:00-05:00": date, T, hours and minutes, UTC offset.
std::string kickoff_et_text(const EasternDateTime& t);
// "2025-01-31 15:00".
std::string kickoff_display_text(const EasternDateTime& t);

}  // namespace qiv_match_catalog

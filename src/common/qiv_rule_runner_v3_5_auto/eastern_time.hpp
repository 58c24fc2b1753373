#pragma once
// The engine's one time zone: US Eastern ("America/New_York") with its own fixed rule
// (UTC-5, daylight UTC-4 from 02:00 on the second Sunday of March to 02:00 on the first
// Sunday of November, every year). The machine's zone data and TZ are never read.
// On it: the monitoring day (12:00 to 12:00 of the next day) and the reader of the
// site's kick-off text, which carries no year. "Now" comes from qiv::default_clock().
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qiv_rule_runner_v3_3/game_record.hpp"

namespace qiv_rule_runner_v3_5_auto {

using Micros = std::chrono::microseconds;
using WallTime = std::chrono::local_time<Micros>;  // a wall-clock date and time
using UtcTime = std::chrono::sys_time<Micros>;

inline constexpr Micros ZERO{0};
inline constexpr Micros HOUR = std::chrono::hours(1);

class EasternTZ;
struct EasternDateTime;

// A wall-clock date-time in a zone (nullptr: no zone) with the fold flag that picks
// one of the two readings inside a transition hour. Comparison and subtraction use
// the wall clock alone; adding a duration adds it to the wall clock and gives fold 0.
struct EasternDateTime {
  WallTime wall{};
  int fold = 0;
  const EasternTZ* tz = nullptr;

  // A date-time in the Eastern zone; nullopt when the date or time does not exist.
  static std::optional<EasternDateTime> make(int year, int month, int day, int hour = 0, int minute = 0,
                                             int second = 0, int microsecond = 0, int fold = 0);

  std::chrono::year_month_day date() const;
  std::chrono::hh_mm_ss<Micros> time_of_day() const;

  Micros dst() const;
  Micros utcoffset() const;
  std::string tzname() const;
  UtcTime to_utc() const;  // wall clock minus the offset
  // "2026-03-08T02:30:00-04:00" (".ffffff" after the seconds when not whole).
  std::string isoformat() const;

  EasternDateTime with_time(int hour, int minute, int second, int microsecond) const;

  friend bool operator==(const EasternDateTime& a, const EasternDateTime& b) { return a.wall == b.wall; }
  friend auto operator<=>(const EasternDateTime& a, const EasternDateTime& b) { return a.wall <=> b.wall; }
  friend EasternDateTime operator+(const EasternDateTime& a, Micros d) { return {a.wall + d, 0, a.tz}; }
  friend EasternDateTime operator-(const EasternDateTime& a, Micros d) { return {a.wall - d, 0, a.tz}; }
  friend Micros operator-(const EasternDateTime& a, const EasternDateTime& b) { return a.wall - b.wall; }
};

// The zone rule. It holds only constants, so its one instance serves every thread.
class EasternTZ {
 public:
  static constexpr Micros _std_offset = -std::chrono::duration_cast<Micros>(std::chrono::hours(5));

  // A null date-time (nullptr) or one without a zone reads as standard time.
  Micros dst(const EasternDateTime* dt) const;
  Micros utcoffset(const EasternDateTime* dt) const { return _std_offset + dst(dt); }
  std::string tzname(const EasternDateTime* dt) const { return dst(dt) != ZERO ? "EDT" : "EST"; }
  // `dt` holds a UTC wall-clock time and carries this zone: the Eastern date-time of that
  // instant, fold 1 on the second pass of the repeated hour. Throws std::invalid_argument
  // "fromutc: dt.tzinfo is not self" when dt does not carry this zone.
  EasternDateTime fromutc(const EasternDateTime& dt) const;
};

// The single zone object.
extern const EasternTZ _NY_TZ;

// The zone of a key: only exactly "America/New_York"; anything else throws
// std::invalid_argument.
const EasternTZ& ZoneInfo(std::string_view key);

// The same time of day on the first Sunday on or after the wall-clock date.
WallTime _first_sunday_on_or_after(WallTime dt);
// The daylight-saving period of a year, as wall-clock start and end (both 02:00).
std::pair<WallTime, WallTime> _us_dst_range(int year);

// An instant in Eastern time, and the current time from qiv::default_clock().
EasternDateTime eastern_from_utc(UtcTime instant);
EasternDateTime eastern_now();

// The monitoring day holding `now` (default: the current time): 12:00 to 12:00 of the
// next calendar day on the wall clock.
std::pair<EasternDateTime, EasternDateTime> eastern_window(std::optional<EasternDateTime> now = std::nullopt);

// The kick-off of a game's `datetime` text ("03-15 07:30p": month-day hour:minute and
// a/p, no year): of the candidates in the years before, of and after now's year, the
// one nearest to now (the earlier on a tie). nullopt for missing or unreadable text.
std::optional<EasternDateTime> parse_qiv_game_datetime_eastern(
    const qiv_rule_runner_v3_3::GameRecord& game, std::optional<EasternDateTime> now = std::nullopt);
std::optional<EasternDateTime> parse_kickoff_text(std::string_view text, const EasternDateTime& now);

}  // namespace qiv_rule_runner_v3_5_auto

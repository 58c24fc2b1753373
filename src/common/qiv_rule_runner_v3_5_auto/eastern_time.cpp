/*
 * Implements a fixed US Eastern rule on std::chrono local and sys times. `_us_dst_range` gives the
 * 02:00 wall-clock start and end of daylight time for a year. `dst` reads a wall time against that
 * range, using `fold` inside the skipped and repeated hours. `fromutc` converts an instant into
 * wall time and sets fold 1 on the second pass of the repeated hour. The monitoring window and the
 * year-less kick-off parser both build on wall-clock arithmetic, where adding a day always adds 24
 * wall hours, even across a transition.
 */
#include "qiv_rule_runner_v3_5_auto/eastern_time.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "util/clock.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

using namespace std::chrono;

local_days day_of(WallTime t) { return floor<days>(t); }

}  // namespace

const EasternTZ _NY_TZ{};

// Field ranges are checked first, then ymd.ok() rejects dates such as February 30. A wall time
// inside the skipped spring hour is still accepted.
std::optional<EasternDateTime> EasternDateTime::make(int y, int mo, int d, int h, int mi, int s, int us, int f) {
  if (mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || us < 0 ||
      us > 999999)
    return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  const WallTime wall = local_days{ymd} + hours{h} + minutes{mi} + seconds{s} + Micros{us};
  return EasternDateTime{wall, f, &_NY_TZ};
}

year_month_day EasternDateTime::date() const { return year_month_day{day_of(wall)}; }
hh_mm_ss<Micros> EasternDateTime::time_of_day() const { return hh_mm_ss<Micros>{wall - day_of(wall)}; }

Micros EasternDateTime::dst() const { return tz ? tz->dst(this) : ZERO; }
Micros EasternDateTime::utcoffset() const { return tz ? tz->utcoffset(this) : ZERO; }
std::string EasternDateTime::tzname() const { return tz ? tz->tzname(this) : std::string(); }
UtcTime EasternDateTime::to_utc() const { return UtcTime{wall.time_since_epoch() - utcoffset()}; }

std::string EasternDateTime::isoformat() const {
  const year_month_day ymd = date();
  const hh_mm_ss<Micros> tod = time_of_day();
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ld", static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                        static_cast<long>(tod.hours().count()), static_cast<long>(tod.minutes().count()),
                        static_cast<long>(tod.seconds().count()));
  std::string out(buf, static_cast<size_t>(n));
  if (tod.subseconds().count() != 0) {
    std::snprintf(buf, sizeof buf, ".%06ld", static_cast<long>(tod.subseconds().count()));
    out += buf;
  }
  if (tz) {
    const long long off = duration_cast<minutes>(utcoffset()).count();
    // The offset is in minutes, for example -300 → "-05:00" and -240 → "-04:00". Without a zone,
    // no offset is written.
    std::snprintf(buf, sizeof buf, "%c%02lld:%02lld", off < 0 ? '-' : '+', std::llabs(off) / 60,
                  std::llabs(off) % 60);
    out += buf;
  }
  return out;
}

EasternDateTime EasternDateTime::with_time(int h, int mi, int s, int us) const {
  // Keeps the fold and the zone, unlike adding a duration, which resets fold to 0.
  return {day_of(wall) + hours{h} + minutes{mi} + seconds{s} + Micros{us}, fold, tz};
}

Micros EasternTZ::dst(const EasternDateTime* dt) const {
  if (dt == nullptr || dt->tz == nullptr) return ZERO;
  const auto [start, end] = _us_dst_range(static_cast<int>(dt->date().year()));
  const WallTime naive = dt->wall;
  // In 2026 the range is Mar 8 02:00 to Nov 1 02:00. A wall time of Nov 1 01:30 reads as daylight
  // (−4:00) with fold 0 and as standard (−5:00) with fold 1.
  if (start <= naive && naive < start + HOUR) return dt->fold == 0 ? HOUR : ZERO;  // skipped hour
  if (end - HOUR <= naive && naive < end) return dt->fold == 0 ? HOUR : ZERO;      // repeated hour
  return (start + HOUR <= naive && naive < end - HOUR) ? HOUR : ZERO;
}

EasternDateTime EasternTZ::fromutc(const EasternDateTime& dt) const {
  if (dt.tz != this) throw std::invalid_argument("fromutc: dt.tzinfo is not self");
  // For example, at UTC Nov 1 2026 06:30, std_time is 01:30 and dst_time is 02:30, which lies in
  // [end, end+1h), so the result is 01:30 with fold 1 (EST). At 05:30 UTC the result is dst_time
  // 01:30 with fold 0 (EDT).
  const EasternDateTime std_time = dt + _std_offset;
  const EasternDateTime dst_time = std_time + HOUR;
  // The year comes from the standard-time reading, not from the UTC date.
  const auto [start, end] = _us_dst_range(static_cast<int>(std_time.date().year()));
  if (end <= dst_time.wall && dst_time.wall < end + HOUR) return {std_time.wall, 1, this};
  if (std_time.wall < start || dst_time.wall >= end) return std_time;
  if (start <= std_time.wall && std_time.wall < end - HOUR) return dst_time;
  return std_time;
}

const EasternTZ& ZoneInfo(std::string_view key) {
  if (key != "America/New_York")
    throw std::invalid_argument("只支持时区 \"America/New_York\"，不支持：" + std::string(key));
  return _NY_TZ;
}

WallTime _first_sunday_on_or_after(WallTime dt) {
  const local_days d = day_of(dt);
  // Monday 0 .. Sunday 6.
  const unsigned weekday_index = (weekday{d}.iso_encoding() + 6) % 7;
  const unsigned days_to_go = 6 - weekday_index;
  return dt + days{days_to_go};
}

std::pair<WallTime, WallTime> _us_dst_range(int y) {
  // Starting from Mar 8 and Nov 1 gives the second Sunday of March and the first Sunday of
  // November.
  const WallTime march8 = local_days{year{y} / March / 8} + hours{2};
  const WallTime november1 = local_days{year{y} / November / 1} + hours{2};
  return {_first_sunday_on_or_after(march8), _first_sunday_on_or_after(november1)};
}

EasternDateTime eastern_from_utc(UtcTime instant) {
  return _NY_TZ.fromutc(EasternDateTime{WallTime{instant.time_since_epoch()}, 0, &_NY_TZ});
}

EasternDateTime eastern_now() { return eastern_from_utc(floor<Micros>(qiv::default_clock().now())); }

std::pair<EasternDateTime, EasternDateTime> eastern_window(std::optional<EasternDateTime> now) {
  const EasternDateTime current = now ? *now : eastern_now();
  const EasternDateTime noon = current.with_time(12, 0, 0, 0);
  // At 09:00 on Mar 15 the window runs from Mar 14 12:00 to Mar 15 12:00. At exactly 12:00, a new
  // window starts.
  const EasternDateTime start = current >= noon ? noon : noon - days{1};
  return {start, start + days{1}};
}

std::optional<EasternDateTime> parse_kickoff_text(std::string_view raw, const EasternDateTime& now) {
  static const qiv::Regex pattern(R"(([0-9]{2})-([0-9]{2})\s+([0-9]{1,2}):([0-9]{2})([ap]))",
                                  qiv::Regex::kIgnoreCase);
  const std::string text = qiv::text::strip(raw);
  if (text.empty()) return std::nullopt;
  const auto m = pattern.fullmatch(text);
  if (!m) return std::nullopt;
  const int month_n = std::stoi(m->group(1));
  const int day_n = std::stoi(m->group(2));
  int hour_n = std::stoi(m->group(3));
  const int minute_n = std::stoi(m->group(4));
  // The 12 o'clock hour maps first to 0, so "12:30a" becomes 00:30 and "12:30p" becomes 12:30.
  if (hour_n == 12) hour_n = 0;
  const std::string marker = m->group(5);
  if (marker == "p" || marker == "P") hour_n += 12;

  const int now_year = static_cast<int>(now.date().year());
  std::optional<EasternDateTime> best;
  Micros best_distance{};
  // The strict `<` keeps the earlier year on a tie. A candidate that make rejects in one year (Feb
  // 29) is skipped. With now in January 2026, "12-30 08:00p" resolves to 2025.
  for (int y = now_year - 1; y <= now_year + 1; ++y) {
    const auto candidate = EasternDateTime::make(y, month_n, day_n, hour_n, minute_n);
    if (!candidate) continue;
    const Micros distance = abs(*candidate - now);
    if (!best || distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

std::optional<EasternDateTime> parse_qiv_game_datetime_eastern(const qiv_rule_runner_v3_3::GameRecord& game,
                                                               std::optional<EasternDateTime> now) {
  // A blank text returns nullopt before the current time is read.
  if (qiv::text::is_blank(game.datetime)) return std::nullopt;
  return parse_kickoff_text(game.datetime, now ? *now : eastern_now());
}

}  // namespace qiv_rule_runner_v3_5_auto

/*
 * Reads the site's two time texts and finds the kick-off date-time for a display that has no year.
 * parse_systime reads the full current time strictly, and parse_display reads "MM-DD h:mm" with
 * a/p and converts it to 24 hours. _parse_datetime_same_clock then builds one candidate in each of
 * three years around SYSTIME's year and keeps the nearest. Both parsers work on UTF-32 text, so
 * skip_spaces tests whole code points. Every date goes through make_time, which rejects impossible
 * calendar dates.
 */
#include "qiv_rule_runner_v3_3/kickoff_time.hpp"

#include <cstdlib>

#include "util/text.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

using namespace std::chrono;

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Reads 1..max_digits ASCII digits at `i`.
bool read_number(const std::u32string& s, size_t& i, size_t min_digits, size_t max_digits, int& out) {
  // It stops after max_digits and then fails if fewer than min_digits were read or a further digit
  // follows, so "20245" fails a four-digit read instead of being split. On failure `i` has already
  // moved, but every caller abandons the parse.
  size_t n = 0;
  out = 0;
  while (i < s.size() && n < max_digits && is_digit(s[i])) out = out * 10 + int(s[i++] - U'0'), ++n;
  return n >= min_digits && !(i < s.size() && is_digit(s[i]));
}

bool expect(const std::u32string& s, size_t& i, char32_t c) {
  if (i < s.size() && s[i] == c) return ++i, true;
  return false;
}

// True only when at least one white space character was consumed, so the date and the time must be
// separated.
bool skip_spaces(const std::u32string& s, size_t& i) {
  size_t start = i;
  while (i < s.size() && qiv::text::is_space(s[i])) ++i;
  return i > start;
}

std::optional<SiteTime> make_time(int y, int mo, int d, int h, int mi, int sec) {
  // Hour, minute and second are range-checked here; month and day are checked together with the
  // calendar below.
  if (y < 1 || y > 9999 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59) return std::nullopt;
  const year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
  // ymd.ok() rejects dates such as 02-30, or 02-29 in a year that is not a leap year.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || !ymd.ok()) return std::nullopt;
  return local_days{ymd} + hours{h} + minutes{mi} + seconds{sec};
}

// "%Y-%m-%d %H:%M:%S": four-digit year, one or two digits for the rest, white space
// between date and time, nothing around it.
std::optional<SiteTime> parse_systime(std::string_view text) {
  const std::u32string s = qiv::text::to_u32(text);
  size_t i = 0;
  int y, mo, d, h, mi, sec;
  if (!read_number(s, i, 4, 4, y) || !expect(s, i, U'-') || !read_number(s, i, 1, 2, mo) ||
      !expect(s, i, U'-') || !read_number(s, i, 1, 2, d) || !skip_spaces(s, i) ||
      !read_number(s, i, 1, 2, h) || !expect(s, i, U':') || !read_number(s, i, 1, 2, mi) ||
      !expect(s, i, U':') || !read_number(s, i, 1, 2, sec) || i != s.size()) {
    return std::nullopt;
  }
  return make_time(y, mo, d, h, mi, sec);
}

struct DisplayTime {
  int month, day, hour, minute;
};

// "MM-DD h:mm" + "a"/"p" (either case) on the 12-hour clock, converted to 24 hours.
std::optional<DisplayTime> parse_display(std::string_view text) {
  // The display text is stripped first, unlike SYSTIME; after the minutes exactly one character,
  // the meridiem, must remain.
  const std::u32string s = qiv::text::to_u32(qiv::text::strip(text));
  size_t i = 0;
  int mo, d, h, mi;
  if (!read_number(s, i, 2, 2, mo) || !expect(s, i, U'-') || !read_number(s, i, 2, 2, d) ||
      !skip_spaces(s, i) || !read_number(s, i, 1, 2, h) || !expect(s, i, U':') ||
      !read_number(s, i, 2, 2, mi) || i + 1 != s.size()) {
    return std::nullopt;
  }
  const char32_t meridiem = s[i];
  const bool pm = meridiem == U'p' || meridiem == U'P';
  if (!pm && meridiem != U'a' && meridiem != U'A') return std::nullopt;
  // Converts the 12-hour clock: 12:05a becomes 0:05, 12:05p becomes 12:05, and 07:30p becomes
  // 19:30.
  if (h == 12) h = 0;
  if (pm) h += 12;  // an hour above 12 then becomes 24 or more, which no date holds
  return DisplayTime{mo, d, h, mi};
}

}  // namespace

std::optional<KickoffPair> _parse_datetime_same_clock(std::string_view dt_text, std::string_view sys_text) {
  if (dt_text.empty() || sys_text.empty()) return std::nullopt;
  const std::optional<SiteTime> now = parse_systime(sys_text);
  if (!now) return std::nullopt;
  const std::optional<DisplayTime> shown = parse_display(dt_text);
  if (!shown) return std::nullopt;

  // The year of SYSTIME's date anchors the three candidate years.
  const int year_now = int(year_month_day{floor<days>(*now)}.year());
  std::optional<SiteTime> best;
  // Example: with SYSTIME 2024-12-31 23:00:00 and display 01-01 00:30a, the candidates are
  // 2023-01-01, 2024-01-01 and 2025-01-01 at 00:30. The last is 1.5 hours away, so it wins. A
  // 02-29 candidate in a year that is not a leap year is skipped.
  for (int y = year_now - 1; y <= year_now + 1; ++y) {
    auto candidate = make_time(y, shown->month, shown->day, shown->hour, shown->minute, 0);
    if (!candidate) continue;
    // Strictly nearer only: on a tie the earlier year, built first, stays.
    if (!best || abs(*candidate - *now) < abs(*best - *now)) best = candidate;
  }
  // No candidate was valid in any of the three years, for example 02-30, or an hour that became 24
  // or more.
  if (!best) return std::nullopt;
  return KickoffPair{*best, *now};
}

double minutes_between(const KickoffPair& pair) {
  // The difference is in seconds, divided by 60: a kick-off at 19:30 with now at 18:00:00 gives
  // 90.0. The result is negative once kick-off has passed.
  return static_cast<double>((pair.kickoff - pair.now).count()) / 60.0;
}

}  // namespace qiv_rule_runner_v3_3

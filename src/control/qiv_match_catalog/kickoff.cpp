/*
 * Places kick-off times in America/New_York through the ny zone engine and formats them.
 * _strict_eastern_local is the checked conversion of one wall minute, shared by
 * parse_eastern_kickoff and the catalog reader. _catalog_kickoff_eastern tries a stored ISO
 * kickoff_et first, then a full-form datetime or clock, then a short 12-hour month-day form whose
 * year is chosen nearest to now.
 */
#include "qiv_match_catalog/kickoff.hpp"

#include <cstdio>
#include <cstdlib>
#include <set>

#include "qiv_match_catalog/name_keys.hpp"
#include "util/decimal_text.hpp"
#include "util/json_value.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_match_catalog {
namespace {

using namespace std::chrono;
using qiv_rule_runner_v3_5_auto::Micros;
using qiv_rule_runner_v3_5_auto::UtcTime;
using qiv_rule_runner_v3_5_auto::WallTime;
namespace ny = qiv_rule_runner_v3_5_auto;

const char* const kOutOfRange = "开赛时间格式或日期无效。";
const char* const kSkipped = "开赛时间位于America/New_York夏令时不存在时段。";
const char* const kRepeated = "开赛时间位于America/New_York夏令时重复时段，无法唯一确定。";
const char* const kBadForm = "开赛时间必须为YYYY-MM-DD HH:MM，并按America/New_York解释。";

// The full form "YYYY-MM-DD HH:MM" ("/" or "-", digits of any script).
const qiv::Regex& full_form() {
  static const qiv::Regex re(R"((\d{4})[-/](\d{1,2})[-/](\d{1,2})\s+(\d{1,2}):(\d{2}))");
  return re;
}

long long number(const qiv::RegexMatch& m, int group) {
  // An unparsable group becomes -1, which fails every range check in _strict_eastern_local.
  return qiv::decimal::parse_integer(m.group(group), qiv::decimal::Digits::kUnicode).value_or(-1);
}

// Drops seconds and microseconds, e.g. 15:00:42.5 becomes 15:00.
EasternDateTime whole_minute(EasternDateTime t) {
  t.wall = floor<minutes>(t.wall);
  return t;
}

// The ISO 8601 forms that a stored kick-off may take: a date alone, or a date, one
// separator and HH[:MM[:SS[.fff|.ffffff]]] with an optional offset ±HH:MM[:SS[.ffffff]].
std::optional<EasternDateTime> read_iso(const std::string& raw) {
  static const qiv::Regex re(
      "([0-9]{4})-([0-9]{2})-([0-9]{2})"
      "(?:.([0-9]{2})(?::([0-9]{2})(?::([0-9]{2})(?:\\.([0-9]{6}|[0-9]{3}))?)?)?"
      "(?:([+-])([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\\.([0-9]{6}))?)?)?)?");
  const auto m = re.fullmatch(raw);
  if (!m) return std::nullopt;
  // Unmatched groups count as 0, so a date alone reads as midnight.
  auto num = [&](int g) { return m->matched(g) ? std::atoll(m->group(g).c_str()) : 0LL; };
  long long micro = 0;
  // A three-digit fraction is in milliseconds, e.g. .250 becomes 250000 µs.
  if (m->matched(7)) micro = m->group(7).size() == 3 ? num(7) * 1000 : num(7);
  const auto local = EasternDateTime::make(static_cast<int>(num(1)), static_cast<int>(num(2)), static_cast<int>(num(3)),
                                           static_cast<int>(num(4)), static_cast<int>(num(5)), static_cast<int>(num(6)),
                                           static_cast<int>(micro));
  if (!local || num(1) < 1) return std::nullopt;
  if (!m->matched(8)) return local;
  // Offset hours are not capped at 59, but the total must stay under 24 h: +23:59 is read and
  // +24:00 is refused.
  if (num(10) > 59 || num(11) > 59) return std::nullopt;
  const Micros offset = hours(num(9)) + minutes(num(10)) + seconds(num(11)) + Micros(num(12));
  if (offset >= hours(24)) return std::nullopt;
  const Micros signed_offset = m->group(8) == "-" ? -offset : offset;
  // The wall reading is counted as if it were UTC and the signed offset is subtracted. For
  // example, 12:00-04:00 gives 16:00 UTC, which is then turned back into Eastern.
  return ny::eastern_from_utc(UtcTime{local->wall.time_since_epoch() - signed_offset});
}

}  // namespace

EasternDateTime eastern_now() { return ny::eastern_now(); }
// The instant is floored to microseconds before conversion.
EasternDateTime eastern_now(qiv::Clock::SystemTime instant) { return ny::eastern_from_utc(floor<Micros>(instant)); }
EasternDateTime eastern_now(const EasternDateTime& now) {
  EasternDateTime out = now;
  if (out.tz == nullptr) out.tz = &ny::ZoneInfo(EASTERN_TIMEZONE);
  return out;
}

namespace {
std::string calendar_text(const EasternDateTime& t) {
  const year_month_day d = t.date();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buf;
}
}  // namespace

std::string eastern_calendar_date() { return calendar_text(eastern_now()); }
std::string eastern_calendar_date(qiv::Clock::SystemTime instant) { return calendar_text(eastern_now(instant)); }
std::string eastern_calendar_date(const EasternDateTime& now) { return calendar_text(eastern_now(now)); }

EasternDateTime _strict_eastern_local(long long year, long long month, long long day, long long hour,
                                      long long minute) {
  // The ranges are checked before the int casts, so huge inputs cannot wrap. A nullopt from make
  // gets the same out-of-range error.
  const auto in_range = [](long long v, long long lo, long long hi) { return v >= lo && v <= hi; };
  std::optional<EasternDateTime> wall;
  if (in_range(year, 1, 9999) && in_range(month, 1, 12) && in_range(day, 1, 31) && in_range(hour, 0, 23) &&
      in_range(minute, 0, 59))
    wall = EasternDateTime::make(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                                 static_cast<int>(hour), static_cast<int>(minute));
  if (!wall) throw ScopeResolutionError("INVALID_KICKOFF_TIME", kOutOfRange);

  std::optional<EasternDateTime> first;
  std::set<long long> offsets;
  // Each fold is round-tripped through UTC. If no fold returns to its wall reading, the time was
  // skipped. If two folds survive with different offsets, e.g. -04:00 and -05:00, the time is
  // repeated. In ordinary time both folds agree and fold 0 is returned.
  for (int fold : {0, 1}) {
    EasternDateTime candidate = *wall;
    candidate.fold = fold;
    const EasternDateTime back = ny::eastern_from_utc(candidate.to_utc());
    if (back.wall != candidate.wall) continue;
    offsets.insert(candidate.utcoffset().count());
    if (!first) first = candidate;
  }
  if (!first) throw ScopeResolutionError("INVALID_KICKOFF_TIME", kSkipped);
  if (offsets.size() > 1) throw ScopeResolutionError("AMBIGUOUS_KICKOFF_TIME", kRepeated);
  return *first;
}

EasternDateTime parse_eastern_kickoff(const qiv::Json& value) {
  // NFKC runs first, so full-width digits and separators are folded before stripping and matching.
  const std::string text = qiv::text::strip(qiv::text::nfkc(raw_text(value)));
  const auto m = full_form().fullmatch(text);
  if (!m) throw ScopeResolutionError("INVALID_KICKOFF_TIME", kBadForm);
  return _strict_eastern_local(number(*m, 1), number(*m, 2), number(*m, 3), number(*m, 4), number(*m, 5));
}

std::optional<EasternDateTime> _catalog_kickoff_eastern(const qiv::Json& game, std::optional<EasternDateTime> now) {
  using qiv::json::member;
  std::string raw = _text(member(game, "kickoff_et"));
  // A nonempty kickoff_et is final: if it is not ISO, the result is nullopt and datetime and clock
  // are never tried. Every Z is rewritten to +00:00 first.
  if (!raw.empty()) {
    const auto t = read_iso(qiv::text::replace_all(raw, "Z", "+00:00"));
    if (!t) return std::nullopt;
    return whole_minute(*t);
  }

  raw = _text(member(game, "datetime"));
  if (raw.empty()) raw = _text(member(game, "clock"));
  // A full-form text returns here either way: a skipped, repeated or out-of-range time gives
  // nullopt without trying the short form.
  if (const auto m = full_form().fullmatch(raw)) {
    try {
      return _strict_eastern_local(number(*m, 1), number(*m, 2), number(*m, 3), number(*m, 4), number(*m, 5));
    } catch (const ScopeResolutionError&) {
      return std::nullopt;
    }
  }

  static const qiv::Regex short_form(R"((\d{2})-(\d{2})\s+(\d{1,2}):(\d{2})([ap]))", qiv::Regex::kIgnoreCase);
  const auto m = short_form.fullmatch(raw);
  if (!m) return std::nullopt;
  const long long month = number(*m, 1), day = number(*m, 2), minute = number(*m, 4);
  long long hour = number(*m, 3);
  // 12 becomes 0, then p adds 12: 12:30a is 00:30, 12:30p is 12:30 and 03:00p is 15:00. An hour
  // above 12 puts every year out of range.
  if (hour == 12) hour = 0;
  if (m->group(5) == "p" || m->group(5) == "P") hour += 12;

  const EasternDateTime reference = now ? eastern_now(*now) : eastern_now();
  long long base_year = static_cast<int>(reference.date().year());
  static const qiv::Regex year_prefix(R"((\d{4})-)");
  // A systime starting with a year moves the centre of the year search, but distances are still
  // measured from the reference instant.
  if (const auto y = year_prefix.match(_text(member(game, "systime")))) base_year = number(*y, 1);

  std::optional<EasternDateTime> best;
  Micros best_distance{};
  // The candidate nearest the reference wins, and a tie keeps the earlier year. With reference
  // 2025-01-02, "12-31 08:00p" gives 2024-12-31. Invalid years are skipped; if none remain, the
  // result is nullopt.
  for (long long year = base_year - 1; year <= base_year + 1; ++year) {
    std::optional<EasternDateTime> candidate;
    try {
      candidate = _strict_eastern_local(year, month, day, hour, minute);
    } catch (const ScopeResolutionError&) {
      continue;
    }
    const Micros distance = abs(*candidate - reference);
    if (!best || distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

std::string kickoff_et_text(const EasternDateTime& t) {
  const year_month_day d = t.date();
  const hh_mm_ss<Micros> tod = t.time_of_day();
  // The offset is taken in minutes, so -300 renders as -05:00.
  const long long off = duration_cast<minutes>(t.utcoffset()).count();
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld%c%02lld:%02lld", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()), static_cast<long>(tod.hours().count()),
                static_cast<long>(tod.minutes().count()), off < 0 ? '-' : '+', std::llabs(off) / 60,
                std::llabs(off) % 60);
  return buf;
}

std::string kickoff_display_text(const EasternDateTime& t) {
  const year_month_day d = t.date();
  const hh_mm_ss<Micros> tod = t.time_of_day();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02ld:%02ld", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()), static_cast<long>(tod.hours().count()),
                static_cast<long>(tod.minutes().count()));
  return buf;
}

}  // namespace qiv_match_catalog

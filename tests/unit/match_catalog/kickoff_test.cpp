// Strict US-Eastern kick-offs: the same answers whatever the machine's zone says.
#include "qiv_match_catalog/kickoff.hpp"

#include <gtest/gtest.h>

#include "support/machine_zone.hpp"

namespace qiv::test {
namespace {

namespace mc = qiv_match_catalog;
using mc::EasternDateTime;

EasternDateTime et(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  // Dereferences make's result, so callers must pass a valid date and time.
  return *EasternDateTime::make(y, mo, d, h, mi, s);
}

struct Refusal {
  std::string code, reason;
};
// Runs f and returns the code and reason of the ScopeResolutionError it throws. It also checks
// that the error carries an empty fields object and that its reason equals what(). If nothing is
// thrown, the test fails and an empty Refusal is returned.
template <class F>
Refusal refusal(F f) {
  try {
    f();
  } catch (const mc::ScopeResolutionError& e) {
    EXPECT_TRUE(e.fields().is_object() && e.fields().empty());
    EXPECT_EQ(e.reason(), e.what());
    return {e.code(), e.reason()};
  }
  ADD_FAILURE() << "no ScopeResolutionError";
  return {};
}

const std::string kRange = "开赛时间格式或日期无效。";
const std::string kSkipped = "开赛时间位于America/New_York夏令时不存在时段。";
const std::string kRepeated = "开赛时间位于America/New_York夏令时重复时段，无法唯一确定。";
const std::string kForm = "开赛时间必须为YYYY-MM-DD HH:MM，并按America/New_York解释。";

// Each test below runs once under each machine zone listed at the instantiation at the end.
class EasternKickoff : public MachineZoneTest {};

TEST_P(EasternKickoff, StrictLocalRefusesSkippedAndRepeatedMinutes) {
  struct Ok {
    int y, mo, d, h, mi;
    std::string iso;
  } accepted[] = {
      {2025, 3, 9, 1, 59, "2025-03-09T01:59-05:00"},  {2025, 3, 9, 3, 0, "2025-03-09T03:00-04:00"},
      {2025, 11, 2, 0, 59, "2025-11-02T00:59-04:00"}, {2025, 11, 2, 2, 0, "2025-11-02T02:00-05:00"},
      {2025, 1, 31, 15, 0, "2025-01-31T15:00-05:00"}, {2024, 2, 29, 12, 0, "2024-02-29T12:00-05:00"},
  };
  // The accepted times sit just outside the 2025 transitions. 01:59 is before the 9 March gap at
  // -05:00, and 03:00 is after it at -04:00. 00:59 is before the repeated hour on 2 November, and
  // 02:00 is after it. Accepted times always have fold 0.
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.iso);
    const EasternDateTime t = mc::_strict_eastern_local(c.y, c.mo, c.d, c.h, c.mi);
    EXPECT_EQ(mc::kickoff_et_text(t), c.iso);
    EXPECT_EQ(t.fold, 0);
  }
  struct Bad {
    long long y, mo, d, h, mi;
    std::string code, reason;
  } refused[] = {
      {2025, 3, 9, 2, 0, "INVALID_KICKOFF_TIME", kSkipped},     {2025, 3, 9, 2, 30, "INVALID_KICKOFF_TIME", kSkipped},
      {2025, 11, 2, 1, 0, "AMBIGUOUS_KICKOFF_TIME", kRepeated}, {2025, 11, 2, 1, 30, "AMBIGUOUS_KICKOFF_TIME", kRepeated},
      {2025, 11, 2, 1, 59, "AMBIGUOUS_KICKOFF_TIME", kRepeated}, {2025, 2, 29, 12, 0, "INVALID_KICKOFF_TIME", kRange},
      {2025, 13, 1, 12, 0, "INVALID_KICKOFF_TIME", kRange},     {2025, 1, 1, 24, 0, "INVALID_KICKOFF_TIME", kRange},
      {2025, 1, 1, 12, 60, "INVALID_KICKOFF_TIME", kRange},     {0, 1, 1, 12, 0, "INVALID_KICKOFF_TIME", kRange},
  };
  // Every minute from 02:00 to 02:59 on 9 March is skipped. Every minute from 01:00 to 01:59 on 2
  // November is ambiguous. Impossible dates and times, and year 0, get the range reason. The
  // fields are long long so out-of-range values can be passed.
  for (const auto& c : refused) {
    SCOPED_TRACE(std::to_string(c.mo) + "/" + std::to_string(c.d) + " " + std::to_string(c.h) + ":" + std::to_string(c.mi));
    const Refusal r = refusal([&] { mc::_strict_eastern_local(c.y, c.mo, c.d, c.h, c.mi); });
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.reason, c.reason);
  }
}

TEST_P(EasternKickoff, TypedKickoffForms) {
  struct Ok {
    const char* text;
    const char* iso;
  } accepted[] = {
      {"２０２５／１／３１　１５：００", "2025-01-31T15:00-05:00"},
      {"2025-1-31 15:00", "2025-01-31T15:00-05:00"},
      {"2025/01-31\t 9:05", "2025-01-31T09:05-05:00"},
      {"  2025-07-04  20:30 ", "2025-07-04T20:30-04:00"},
  };
  // Full-width digits and separators, one-digit month or hour, mixed slash and dash, tabs, and
  // spaces around the text are all accepted.
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mc::kickoff_et_text(mc::parse_eastern_kickoff(c.text)), c.iso);
  }
  // Seconds, a zone name, an offset, a two-digit year, a one-digit minute, a date alone and empty
  // text all get the form reason. A well-formed time in the skipped hour gets the skipped reason
  // instead.
  for (const char* text : {"2025-01-31 15:00:00", "2025-01-31 15:00 EST", "2025-01-31 15:00+08:00", "25-01-31 15:00",
                           "2025-01-31 15:0", "2025-01-31", ""}) {
    SCOPED_TRACE(text);
    const Refusal r = refusal([&] { mc::parse_eastern_kickoff(text); });
    EXPECT_EQ(r.code, "INVALID_KICKOFF_TIME");
    EXPECT_EQ(r.reason, kForm);
  }
  EXPECT_EQ(refusal([] { mc::parse_eastern_kickoff("2025-03-09 02:30"); }).reason, kSkipped);
  EXPECT_EQ(refusal([] { mc::parse_eastern_kickoff(Json()); }).reason, kForm);
}

TEST_P(EasternKickoff, SiteKickoffTextsArePlacedNearNow) {
  struct Case {
    Json game;
    EasternDateTime now;
    const char* iso;  // "" for none
  } cases[] = {
      // Seen late on 31 December: the new year.
      {Json{{"datetime", "01-01 12:05a"}, {"systime", "2025-12-31 23:50:00"}}, et(2025, 12, 31, 23, 55),
       "2026-01-01T00:05-05:00"},
      // Seen just after midnight on 1 January: the old year.
      {Json{{"datetime", "12-31 11:00p"}, {"systime", "2026-01-01 00:10:00"}}, et(2026, 1, 1, 0, 10),
       "2025-12-31T23:00-05:00"},
      {Json{{"datetime", "01-31 03:00p"}}, et(2025, 1, 31, 12), "2025-01-31T15:00-05:00"},
      {Json{{"datetime", "01-31 12:05p"}}, et(2025, 1, 31, 12), "2025-01-31T12:05-05:00"},
      {Json{{"datetime", "01-31 13:05p"}}, et(2025, 1, 31, 12), ""},
      // The clock stands in for an empty datetime; a live game clock is no date.
      {Json{{"datetime", ""}, {"clock", "01-31 09:00A"}}, et(2025, 1, 31, 12), "2025-01-31T09:00-05:00"},
      {Json{{"clock", "1H^23"}}, et(2025, 1, 31, 12), ""},
      // The base year's candidate is in the skipped hour: a neighbouring year's.
      {Json{{"datetime", "03-09 02:30a"}, {"systime", "2025-03-09 01:00:00"}}, et(2025, 3, 9, 1), "2024-03-09T02:30-05:00"},
      // 29 February: only leap years count.
      {Json{{"datetime", "02-29 10:00a"}, {"systime", "2025-02-28 09:00:00"}}, et(2025, 2, 28, 9), "2024-02-29T10:00-05:00"},
      // A systime without a leading year leaves now's year.
      {Json{{"datetime", "06-01 10:00a"}, {"systime", "x2020-01-01"}}, et(2025, 5, 30), "2025-06-01T10:00-04:00"},
      // Full form, in the skipped hour.
      {Json{{"datetime", "2025-01-31 15:00"}}, et(2025, 1, 31), "2025-01-31T15:00-05:00"},
      {Json{{"datetime", "2025-03-09 02:30"}}, et(2025, 1, 31), ""},
      // Stored kick-offs: Z is UTC, no offset is Eastern wall time, unreadable is none.
      {Json{{"kickoff_et", "2025-01-31T20:00Z"}}, et(2025, 1, 1), "2025-01-31T15:00-05:00"},
      {Json{{"kickoff_et", "2025-07-01 10:15:42.123"}}, et(2025, 1, 1), "2025-07-01T10:15-04:00"},
      {Json{{"kickoff_et", "2025-01-31T15:00-05:00"}}, et(2025, 1, 1), "2025-01-31T15:00-05:00"},
      {Json{{"kickoff_et", "2025-01-31"}}, et(2025, 1, 1), "2025-01-31T00:00-05:00"},
      {Json{{"kickoff_et", "31.01.2025"}, {"datetime", "2025-01-31 15:00"}}, et(2025, 1, 1), ""},
      {Json{{"kickoff_et", "2025-01-31T25:00"}}, et(2025, 1, 1), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game.dump());
    const auto t = mc::_catalog_kickoff_eastern(c.game, c.now);
    // A year-less month-day text is placed in a year chosen from now or systime; the first case
    // puts 01-01 12:05a seen on 31 December into 2026. 13:05p is refused. In a stored kickoff_et,
    // seconds and fractions are dropped, a date alone means midnight, and 20:00Z becomes
    // 15:00-05:00. An unreadable kickoff_et gives none even when datetime is readable.
    EXPECT_EQ(t ? mc::kickoff_et_text(*t) : std::string(), c.iso);
  }
}

TEST_P(EasternKickoff, NowAndCalendarDate) {
  using namespace std::chrono;
  // 03:30 UTC on 1 February is still 31 January in the East.
  const auto instant = sys_days{year{2025} / 2 / 1} + hours{3} + minutes{30};
  EXPECT_EQ(mc::eastern_calendar_date(instant), "20250131");
  EXPECT_EQ(mc::kickoff_et_text(mc::eastern_now(instant)), "2025-01-31T22:30-05:00");
  // 01:30 on 2 November falls in the repeated hour. A time with no zone and fold 1 is bound to
  // Eastern with fold 1 kept, which picks the second occurrence at -05:00. The calendar date comes
  // from the wall date.
  EasternDateTime naive = et(2025, 11, 2, 1, 30);
  naive.tz = nullptr;
  naive.fold = 1;
  const EasternDateTime bound = mc::eastern_now(naive);
  EXPECT_EQ(bound.fold, 1);
  EXPECT_EQ(mc::kickoff_et_text(bound), "2025-11-02T01:30-05:00");
  EXPECT_EQ(mc::eastern_calendar_date(naive), "20251102");
}

INSTANTIATE_TEST_SUITE_P(MachineZones, EasternKickoff, ::testing::Values("UTC", "Asia/Shanghai"));

}  // namespace
}  // namespace qiv::test

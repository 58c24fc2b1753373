/*
 * Tests the engine's US Eastern time zone: the yearly daylight period, offsets and names around
 * both transitions, and conversion from UTC. It also covers the noon-to-noon monitoring window,
 * the reader of kickoff text from game records, and zone lookup by key. The fold flag tells apart
 * the two readings of an hour that is skipped or repeated. Every test runs once per machine zone
 * listed at the end, so no result may depend on the host's local zone. et dereferences the
 * optional from make unchecked, so every date given must be valid.
 */
#include "qiv_rule_runner_v3_5_auto/eastern_time.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include "support/machine_zone.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
using e::EasternDateTime;
using std::chrono::hours;

// Builds an Eastern date-time; fold 0 or 1 picks the earlier or later reading of an ambiguous wall
// time.
EasternDateTime et(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0, int fold = 0) {
  return *EasternDateTime::make(y, mo, d, h, mi, s, us, fold);
}

EasternDateTime utc_wall(int y, int mo, int d, int h, int mi = 0, int s = 0) {
  return et(y, mo, d, h, mi, s);  // a UTC wall clock carried in the zone, as fromutc takes it
}

// Everything here must read the engine's own rule, whatever the machine's zone says.
class EasternZone : public MachineZoneTest {};

TEST_P(EasternZone, DaylightPeriodAndTransitionHours) {
  using std::chrono::local_days;
  auto wall = [](int y, unsigned mo, unsigned d, int h) {
    return e::WallTime{local_days{std::chrono::year{y} / mo / d} + hours{h}};
  };
  // Daylight time runs from 2:00 wall time on the second Sunday of March to 2:00 on the first
  // Sunday of November: 8 March and 1 November in 2026, 14 March and 7 November in 2027.
  EXPECT_EQ(e::_us_dst_range(2026), std::make_pair(wall(2026, 3, 8, 2), wall(2026, 11, 1, 2)));
  EXPECT_EQ(e::_us_dst_range(2027), std::make_pair(wall(2027, 3, 14, 2), wall(2027, 11, 7, 2)));

  struct Case {
    EasternDateTime dt;
    const char* name;
    const char* iso;
  };
  // On 8 March, 2:30 does not exist: fold 0 reads it with the daylight offset and fold 1 with
  // standard. On 1 November, 1:30 happens twice and fold 0 picks the earlier, daylight reading.
  // Fold changes nothing outside these hours, as the 00:59 and 03:00 rows show. Microseconds
  // appear in isoformat only when nonzero.
  const Case cases[] = {
      {et(2026, 3, 8, 2, 30, 0, 0, 0), "EDT", "2026-03-08T02:30:00-04:00"},
      {et(2026, 3, 8, 2, 30, 0, 0, 1), "EST", "2026-03-08T02:30:00-05:00"},
      {et(2026, 3, 8, 1, 59, 0, 0, 0), "EST", "2026-03-08T01:59:00-05:00"},
      {et(2026, 3, 8, 3, 0, 0, 0, 1), "EDT", "2026-03-08T03:00:00-04:00"},
      {et(2026, 11, 1, 1, 30, 0, 0, 0), "EDT", "2026-11-01T01:30:00-04:00"},
      {et(2026, 11, 1, 1, 30, 0, 0, 1), "EST", "2026-11-01T01:30:00-05:00"},
      {et(2026, 11, 1, 0, 59, 0, 0, 1), "EDT", "2026-11-01T00:59:00-04:00"},
      {et(2026, 11, 1, 2, 0, 0, 0, 0), "EST", "2026-11-01T02:00:00-05:00"},
      {et(2026, 7, 1, 12, 0, 0, 250, 0), "EDT", "2026-07-01T12:00:00.000250-04:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.dt.tzname(), c.name) << c.iso;
    EXPECT_EQ(c.dt.isoformat(), c.iso);
    // The offset is -4 hours exactly when dst() reports one hour, and -5 otherwise.
    EXPECT_EQ(c.dt.utcoffset(), c.dt.dst() == e::HOUR ? -hours(4) : -hours(5)) << c.iso;
  }
  // Without a date-time, the zone answers with standard time.
  EXPECT_EQ(e::_NY_TZ.utcoffset(nullptr), -hours(5));
  EXPECT_EQ(e::_NY_TZ.tzname(nullptr), "EST");
}

TEST_P(EasternZone, FromUtc) {
  struct Case {
    EasternDateTime utc;
    EasternDateTime expected;
    int fold;
    const char* name;
  };
  // On 1 November, 05:30 and 06:30 UTC both map to 1:30 Eastern, told apart only by fold 0 and 1;
  // 07:00 UTC is 2:00 standard. In March, 06:59:59 UTC is the last standard second and 07:00 UTC
  // jumps to 3:00 daylight. The last row crosses back a year: 03:00 UTC on 1 January 2027 is 22:00
  // on 31 December.
  const Case cases[] = {
      {utc_wall(2026, 11, 1, 5, 30), et(2026, 11, 1, 1, 30), 0, "EDT"},
      {utc_wall(2026, 11, 1, 6, 30), et(2026, 11, 1, 1, 30), 1, "EST"},
      {utc_wall(2026, 11, 1, 7, 0), et(2026, 11, 1, 2, 0), 0, "EST"},
      {utc_wall(2026, 3, 8, 6, 59, 59), et(2026, 3, 8, 1, 59, 59), 0, "EST"},
      {utc_wall(2026, 3, 8, 7, 0), et(2026, 3, 8, 3, 0), 0, "EDT"},
      {utc_wall(2027, 1, 1, 3, 0), et(2026, 12, 31, 22, 0), 0, "EST"},
  };
  for (const Case& c : cases) {
    const EasternDateTime got = e::_NY_TZ.fromutc(c.utc);
    EXPECT_EQ(got, c.expected) << c.expected.isoformat();
    EXPECT_EQ(got.fold, c.fold) << c.expected.isoformat();
    EXPECT_EQ(got.tzname(), c.name) << c.expected.isoformat();
  }
  // Round trips through UTC, as the match catalog uses them.
  auto round_trip = [](const EasternDateTime& dt) { return e::eastern_from_utc(dt.to_utc()); };
  // The nonexistent 2:30 resolves through its UTC instant. With fold 0 (-4) it is 06:30 UTC, still
  // before the change, so it comes back as 1:30. With fold 1 (-5) it is 07:30 UTC, after the
  // change, so it comes back as 3:30.
  EXPECT_EQ(round_trip(et(2026, 3, 8, 2, 30, 0, 0, 0)), et(2026, 3, 8, 1, 30));
  EXPECT_EQ(round_trip(et(2026, 3, 8, 2, 30, 0, 0, 1)), et(2026, 3, 8, 3, 30));
  // The repeated 1:30 keeps its fold through the round trip, since each fold names a different UTC
  // instant.
  for (int fold : {0, 1}) {
    const EasternDateTime back = round_trip(et(2026, 11, 1, 1, 30, 0, 0, fold));
    EXPECT_EQ(back, et(2026, 11, 1, 1, 30));
    EXPECT_EQ(back.fold, fold);
  }

  // A date-time with no zone attached is refused with invalid_argument and exactly this message.
  EasternDateTime naive = et(2026, 1, 1);
  naive.tz = nullptr;
  try {
    (void)e::_NY_TZ.fromutc(naive);
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "fromutc: dt.tzinfo is not self");
  }
}

TEST_P(EasternZone, MonitoringDay) {
  struct Case {
    EasternDateTime now;
    const char* start;
    const char* end;
  };
  // A window runs from noon to noon. A time before noon, even 11:59:59.999999, belongs to the
  // window that began the previous noon, and noon itself opens a new one. Each end carries the
  // offset in force on its own date.
  const Case cases[] = {
      {et(2026, 3, 7, 13), "2026-03-07T12:00:00-05:00", "2026-03-08T12:00:00-04:00"},
      {et(2026, 3, 8, 11, 59, 59, 999999), "2026-03-07T12:00:00-05:00", "2026-03-08T12:00:00-04:00"},
      {et(2026, 3, 8, 12), "2026-03-08T12:00:00-04:00", "2026-03-09T12:00:00-04:00"},
      {et(2026, 10, 31, 18), "2026-10-31T12:00:00-04:00", "2026-11-01T12:00:00-05:00"},
  };
  for (const Case& c : cases) {
    const auto [start, end] = e::eastern_window(c.now);
    EXPECT_EQ(start.isoformat(), c.start) << c.now.isoformat();
    EXPECT_EQ(end.isoformat(), c.end) << c.now.isoformat();
  }
  const auto [start, end] = e::eastern_window(et(2026, 10, 31, 18));
  // Across the November change, from 31 October noon (-4) to 1 November noon (-5) is 25 real
  // hours.
  EXPECT_EQ(end.to_utc() - start.to_utc(), hours(25));
}

TEST_P(EasternZone, KickoffReader) {
  const EasternDateTime mid_2026 = et(2026, 6, 15, 12);
  struct Case {
    const char* text;
    EasternDateTime now;
    std::optional<EasternDateTime> expected;
  };
  // The text is "MM-DD H:MM" plus a single a or p in either case. Month and day need two digits,
  // the hour may not exceed 12, and extra spaces are allowed. 12a is midnight, while 12p and 00p
  // both give the noon hour. The year follows now: 01-01 read on 31 December goes forward a year,
  // and 12-31 read on 1 January goes back. 02-29 read in mid 2027 lands in 2028.
  const Case cases[] = {
      {"03-15 7:30P", mid_2026, et(2026, 3, 15, 19, 30)},
      {" 03-15  07:30p ", mid_2026, et(2026, 3, 15, 19, 30)},
      {"03-15 12:05a", mid_2026, et(2026, 3, 15, 0, 5)},
      {"03-15 12:05p", mid_2026, et(2026, 3, 15, 12, 5)},
      {"03-15 00:30p", mid_2026, et(2026, 3, 15, 12, 30)},
      {"3-15 7:30p", mid_2026, std::nullopt},
      {"03-15 07:30pm", mid_2026, std::nullopt},
      {"03-15 07:30", mid_2026, std::nullopt},
      {"03-15 13:00p", mid_2026, std::nullopt},
      {"13-01 01:00a", mid_2026, std::nullopt},
      {"", mid_2026, std::nullopt},
      {"01-01 01:00a", et(2026, 12, 31, 20), et(2027, 1, 1, 1)},
      {"12-31 11:45p", et(2027, 1, 1, 10), et(2026, 12, 31, 23, 45)},
      {"02-29 01:00a", et(2027, 6, 1), et(2028, 2, 29, 1)},
      {"03-08 02:30a", et(2026, 3, 1), et(2026, 3, 8, 2, 30)},
  };
  for (const Case& c : cases) {
    qiv_rule_runner_v3_3::GameRecord game;
    game.datetime = c.text;
    const auto got = e::parse_qiv_game_datetime_eastern(game, c.now);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(*got, *c.expected) << c.text;
      // Every parsed time here has fold 0, including the skipped 2:30 on 8 March.
      EXPECT_EQ(got->fold, 0) << c.text;
    }
  }
}

// Only the exact key "America/New_York" is found, and it returns the one shared _NY_TZ object;
// other cases, padding, other zones and an empty key throw.
TEST_P(EasternZone, ZoneLookupIsExact) {
  EXPECT_EQ(&e::ZoneInfo("America/New_York"), &e::_NY_TZ);
  for (const char* key : {"america/new_york", " America/New_York", "UTC", "Asia/Shanghai", ""})
    EXPECT_THROW(e::ZoneInfo(key), std::invalid_argument) << key;
}

// Runs every EasternZone test once for each listed machine zone name.
INSTANTIATE_TEST_SUITE_P(MachineZones, EasternZone, ::testing::Values("UTC", "Asia/Shanghai"));

}  // namespace
}  // namespace qiv::test

/*
 * Checks that FakeClock moves only when told to, that the process-wide default clock can be
 * swapped and restored, and that site and vendor settings come from environment variables when set
 * and from the built-in default otherwise.
 */
#include "util/clock.hpp"

#include <gtest/gtest.h>

#include "util/settings.hpp"

namespace qiv {
namespace {

TEST(Clock, FakeClockMovesOnlyWhenTold) {
  // Both readings start at 1000 seconds, and sleep_for advances wall and monotonic time by the
  // same 15 seconds.
  FakeClock c(Clock::SystemTime(std::chrono::seconds(1000)));
  auto m0 = c.monotonic();
  EXPECT_EQ(c.unix_whole_seconds(), 1000);
  c.sleep_for(std::chrono::milliseconds(15000));
  EXPECT_EQ(c.unix_whole_seconds(), 1015);
  EXPECT_EQ(c.monotonic() - m0, std::chrono::milliseconds(15000));
  EXPECT_DOUBLE_EQ(c.unix_seconds(), 1015.0);
}

TEST(Clock, DefaultClockCanBeSwappedAndRestored) {
  auto fake = std::make_shared<FakeClock>(Clock::SystemTime(std::chrono::seconds(42)));
  // set_default_clock returns the clock it replaced, and passing that back restores the real
  // clock.
  auto old = set_default_clock(fake);
  EXPECT_EQ(default_clock().unix_whole_seconds(), 42);
  set_default_clock(old);
  EXPECT_GT(default_clock().unix_whole_seconds(), 1'700'000'000);
}

// The host is trimmed and lower-cased, the site URL is built from it with https, and the vendor
// URL loses its trailing slash. Once the variable is unset, the host falls back to
// QIV_DEFAULT_SITE_HOST.
TEST(Settings, EnvironmentOverridesTheBuiltInDefaults) {
  ::setenv("QIV_SITE_HOST", "  Example.Test ", 1);
  ::setenv("QIV_VENDOR_BASE_URL", "https://vendor.example.test:9/", 1);
  EXPECT_EQ(settings::site_host(), "example.test");
  EXPECT_EQ(settings::site_base_url(), "https://example.test");
  EXPECT_EQ(settings::vendor_base_url(), "https://vendor.example.test:9");
  ::unsetenv("QIV_SITE_HOST");
  ::unsetenv("QIV_VENDOR_BASE_URL");
  EXPECT_EQ(settings::site_host(), QIV_DEFAULT_SITE_HOST);
}

}  // namespace
}  // namespace qiv

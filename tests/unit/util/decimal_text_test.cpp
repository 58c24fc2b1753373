/*
 * Checks the strict number parsers. Only ASCII digits are accepted unless Digits::kUnicode is
 * passed, no whitespace is allowed, and overflow or special forms yield nullopt.
 */
#include "util/decimal_text.hpp"

#include <gtest/gtest.h>

namespace qiv::decimal {
namespace {

using std::nullopt;

TEST(DecimalText, Integers) {
  EXPECT_EQ(parse_integer("7"), 7);
  EXPECT_EQ(parse_integer("-12"), -12);
  EXPECT_EQ(parse_integer("+3"), 3);
  EXPECT_EQ(parse_integer("+"), nullopt);
  EXPECT_EQ(parse_integer("3.0"), nullopt);
  EXPECT_EQ(parse_integer(" 3"), nullopt);  // the caller trims
  EXPECT_EQ(parse_integer("٣٤"), nullopt);
  EXPECT_EQ(parse_integer("٣٤", Digits::kUnicode), 34);
  // The largest int64 parses, and one more is refused rather than wrapping.
  EXPECT_EQ(parse_integer("9223372036854775807"), 9223372036854775807LL);
  EXPECT_EQ(parse_integer("9223372036854775808"), nullopt);
}

// A leading or trailing dot and an exponent are accepted, but a lone dot, a missing mantissa, hex,
// infinity and values beyond double range are refused.
TEST(DecimalText, Reals) {
  EXPECT_EQ(parse_real("1.95"), 1.95);
  EXPECT_EQ(parse_real(".5"), 0.5);
  EXPECT_EQ(parse_real("5."), 5.0);
  EXPECT_EQ(parse_real("-.5"), -0.5);
  EXPECT_EQ(parse_real("2E-1"), 0.2);
  EXPECT_EQ(parse_real("+2e+1"), 20.0);
  EXPECT_EQ(parse_real("."), nullopt);
  EXPECT_EQ(parse_real("e5"), nullopt);
  EXPECT_EQ(parse_real("0x10"), nullopt);
  EXPECT_EQ(parse_real("infinity"), nullopt);
  EXPECT_EQ(parse_real("1e400"), nullopt);
  EXPECT_EQ(parse_real("１.５"), nullopt);
  EXPECT_EQ(parse_real("１.５", Digits::kUnicode), 1.5);
  EXPECT_EQ(parse_real("1.5x", Digits::kUnicode), nullopt);
}

}  // namespace
}  // namespace qiv::decimal

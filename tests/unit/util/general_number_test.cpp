/*
 * Checks that general_number prints six significant digits without trailing zeros, switching to
 * exponent form for very large or small values, and spells NaN and infinity as "nan" and "-inf".
 */
#include <gtest/gtest.h>

#include <limits>

#include "util/text_form.hpp"

namespace qiv {
namespace {

TEST(GeneralNumber, SixSignificantDigitsWithoutTrailingZeros) {
  const std::vector<std::pair<double, const char*>> cases = {
      {1.0, "1"},         {1.25, "1.25"},     {0.75, "0.75"},       {-2.0, "-2"},
      {1e18, "1e+18"},    {123456.0, "123456"}, {1234567.0, "1.23457e+06"}, {0.0001, "0.0001"},
      {0.00001, "1e-05"}, {2.0 / 3.0, "0.666667"}, {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(general_number(value), expected) << value;
}

}  // namespace
}  // namespace qiv

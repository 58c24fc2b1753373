// Amount forms, stake targets, the quote's limits and the verified over/under profile.
#include <cmath>
#include <limits>

#include "ledger_fixture.hpp"
#include "qiv_rule_runner_v3_5_auto/amounts.hpp"
#include "util/text_form.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;

// Checks how amounts are read, normalised and limited. Finite numbers and padded numeric text are
// accepted, while booleans, null, containers and non-finite values are refused. Cleaned amounts
// are rounded to eight decimals and become integers when whole. A rule's stake must be a positive
// number or StakeError is thrown with one fixed message. The quote's gold_gmin and gold_gmax
// become limits only in some shapes, and a total profile is returned only when its verified field
// is the boolean true. Each row dumps its input in the failure message.
TEST(Amounts, AmountNumber) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Json value;
    std::optional<double> expected;
  } cases[] = {
      {7, 7.0},          {12.5, 12.5},         {"25.5", 25.5},     {" 40 ", 40.0},    {"-5", -5.0},
      {"abc", std::nullopt}, {"", std::nullopt}, {true, std::nullopt}, {false, std::nullopt},
      {nullptr, std::nullopt}, {Json::array({1}), std::nullopt}, {Json{{"a", 1}}, std::nullopt},
      {inf, std::nullopt},   {"inf", std::nullopt}, {"nan", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(e::_amount_number(c.value), c.expected) << c.value.dump();
}

TEST(Amounts, CleanAmount) {
  struct Case {
    Json value;
    const char* text;
    bool whole;
  } cases[] = {
      {50.0, "50", true},
      {49.9999999995, "50", true},
      {100.0000000005, "100", true},
      {12.5, "12.5", false},
      {0.123456789, "0.12345679", false},
      // Rounded from the exact binary value (255.91241282499...), not from x*1e8.
      {255.912412825, "255.91241282", false},
      {"25.5", "25.5", false},
      {"100", "100", true},
      {-3.0, "-3", true},
  };
  // For example, 49.9999999995 rounds to 50.00000000 and becomes the integer 50, while 0.123456789
  // rounds to 0.12345679 and stays a float.
  for (const Case& c : cases) {
    Json clean = e::_clean_amount(c.value);
    EXPECT_EQ(text_form(clean), c.text) << c.value.dump();
    EXPECT_EQ(clean.is_number_integer(), c.whole) << c.value.dump();
  }
  EXPECT_EQ(e::amount_text(40), "40");
  // Inputs that _amount_number refuses make _clean_amount throw invalid_argument instead of
  // returning a value.
  for (const Json& bad : {Json("abc"), Json(nullptr), Json(true), Json(std::numeric_limits<double>::infinity())}) {
    EXPECT_THROW(e::_clean_amount(bad), std::invalid_argument) << bad.dump();
  }
}

TEST(Amounts, FormatStake) {
  EXPECT_EQ(e::format_stake(Json{{"stake", "100"}}), Json(100));
  EXPECT_EQ(e::format_stake(Json{{"stake", 12.5}}), Json(12.5));
  // Zero, negative, non-numeric text, boolean, infinite and missing stakes all end in the same
  // StakeError message.
  for (const Json& rule : {Json{{"stake", 0}}, Json{{"stake", -5}}, Json{{"stake", "五十"}}, Json{{"stake", true}},
                           Json{{"stake", std::numeric_limits<double>::infinity()}}, Json::object()}) {
    try {
      e::format_stake(rule);
      ADD_FAILURE() << rule.dump();
    } catch (const e::StakeError& error) {
      EXPECT_STREQ(error.what(), "规则目标金额必须是大于0的有效数字");
    }
  }
}

TEST(Amounts, ServerAmountLimits) {
  using Limits = e::AmountLimits;
  // Both bounds empty: the quote gives no usable limits.
  const Limits none{std::nullopt, std::nullopt};
  struct Case {
    Json quote;
    Limits expected;
  } cases[] = {
      {{{"gold_gmin", "50"}, {"gold_gmax", "1000"}}, {50.0, 1000.0}},
      {{{"gold_gmin", ""}, {"gold_gmax", "500"}}, {0.0, 500.0}},
      {{{"gold_gmax", "500"}}, {0.0, 500.0}},
      {{{"gold_gmin", "0"}, {"gold_gmax", "500"}}, {0.0, 500.0}},
      {{{"gold_gmin", "-1"}, {"gold_gmax", "500"}}, none},
      {{{"gold_gmin", "abc"}, {"gold_gmax", "500"}}, none},
      {{{"gold_gmin", "50"}, {"gold_gmax", "0"}}, none},
      {{{"gold_gmin", "50"}, {"gold_gmax", "不限"}}, none},
      {{{"gold_gmin", "50"}}, none},
      {{{"gold_gmin", "50"}, {"gold_gmax", ""}}, none},
  };
  // An empty or missing minimum counts as 0. A missing, empty, zero or non-numeric maximum gives
  // no limits, and so does a negative or non-numeric minimum.
  for (const Case& c : cases) EXPECT_EQ(e::server_amount_limits(c.quote), c.expected) << c.quote.dump();
}

TEST(Amounts, ExpectedTotalProfileNeedsVerifiedTrue) {
  const Json over = {{"verified", true}, {"chose_team", "C"}, {"rtype", "ROUC"}};
  const Json verified = {{"live_total", {{"O", over}, {"U", {{"verified", "true"}, {"chose_team", "H"}}}}},
                         {"prematch_total", {{"O", {{"verified", 1}}}, {"U", {{"verified", true}, {"chose_team", "H"}}}}}};
  EXPECT_EQ(e::expected_total_profile("live", "O", verified), over);
  EXPECT_TRUE(e::expected_total_profile("live", "U", verified).is_null());        // "true" is not true
  EXPECT_TRUE(e::expected_total_profile("prematch", "O", verified).is_null());    // 1 is not true
  EXPECT_EQ(e::expected_total_profile("prematch", "U", verified)["chose_team"], "H");
  EXPECT_EQ(e::expected_total_profile("anything", "U", verified)["chose_team"], "H");  // reads prematch_total
  // Side X has no entry in live_total, so the result is null.
  EXPECT_TRUE(e::expected_total_profile("live", "X", verified).is_null());
  EXPECT_TRUE(e::expected_total_profile("live", "O", Json::object()).is_null());
  // A live_total that is an array, not an object, gives null instead of throwing.
  EXPECT_TRUE(e::expected_total_profile("live", "O", Json{{"live_total", Json::array({over})}}).is_null());
  EXPECT_TRUE(e::expected_total_profile("live", "O", nullptr).is_null());
}

}  // namespace
}  // namespace qiv::test

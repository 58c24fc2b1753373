// Field normalisers: each table row is one site text and what every caller must get.
#include "qiv_rule_runner_v3_3/fields.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "util/decimal_text.hpp"
#include "util/text.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

using std::nullopt;

// The cases show that spaces of any kind, control characters, bullets, hyphens, underscores,
// middle dots and both ASCII and full-width brackets are dropped. Full stops and apostrophes stay.
// Lower-casing uses the full Unicode mapping, so İ becomes i plus a combining dot. Blank input
// gives an empty key.
TEST(Norm, BuildsNameKeys) {
  const struct {
    const char* in;
    const char* key;
  } cases[] = {
      {" Man·Utd (Res) ", "manutdres"},
      {"曼联（后备）", "曼联后备"},
      {"A - B_C", "abc"},
      {"St. Pauli", "st.pauli"},          // full stop stays
      {"O'Higgins", "o'higgins"},         // apostrophe stays
      {"Ａｒｓｅｎａｌ", "ａｒｓｅｎａｌ"},  // full-width letters stay, only lower-cased
      {"Real\u3000Madrid\u00A0CF", "realmadridcf"},
      {"a\u2022b\u200Ac\u205Fd\u001Ce", "abcde"},
      {"\u0130stanbul", "i\u0307stanbul"},  // full Unicode lower-case mapping
      {"ÄÖÜ", "äöü"},
      {"", ""},
      {"  \t ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(norm(c.in), c.key) << c.in;
}

TEST(OptionalInt, ReadsWholeIntegersOnly) {
  const struct {
    const char* in;
    std::optional<long long> out;
  } cases[] = {
      {" 7 ", 7}, {"-1", -1}, {"+3", 3}, {"0", 0},  {"3.0", nullopt}, {"3a", nullopt},
      {"", nullopt}, {"  ", nullopt}, {"-", nullopt}, {"1 2", nullopt}, {"٣", nullopt},
      {"99999999999999999999", nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(optional_int(c.in), c.out) << c.in;
}

TEST(OptionalFloat, ReadsWholeNumbersOnly) {
  const struct {
    const char* in;
    std::optional<double> out;
  } cases[] = {
      {"1.95", 1.95}, {"-0.25", -0.25}, {".5", 0.5},  {"2e1", 20.0},   {" 0.88 ", 0.88},
      {"5.", 5.0},    {"+1", 1.0},      {"", nullopt}, {"1.9x", nullopt}, {"1,5", nullopt},
      {"inf", nullopt}, {"nan", nullopt}, {"1e", nullopt}, {".", nullopt}, {"1_000", nullopt},
      {"1e999", nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(optional_float(c.in), c.out) << c.in;
}

TEST(ParseMinute, ReadsTheLiveClock) {
  const struct {
    const char* in;
    std::optional<int> out;
  } cases[] = {
      {"1H^23", 23},      {"2H^67", 67},     {" 2H^67 ", 67},  {"MTIME^HT", 45},
      {"mtime^ht", nullopt}, {"1H^45+2", 45}, {"67", 67},       {"2H^", nullopt},
      {"HT", nullopt},    {"", nullopt},     {"1H^^5", nullopt}, {"x^12y", 12},
      {"1H^99999999999999", nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_minute(c.in), c.out) << c.in;
}

TEST(ParseMatchHalf, KnowsOnlyRunningHalves) {
  const struct {
    const char* in;
    std::optional<int> out;
  } cases[] = {
      {"1H^12", 1}, {"1h^12", 1}, {" 2h^80 ", 2}, {"2H^", 2}, {"MTIME^HT", nullopt},
      {"", nullopt}, {"3H^1", nullopt}, {"H1^2", nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_match_half(c.in), c.out) << c.in;
}

TEST(ParseLineValue, AveragesSplitLines) {
  const struct {
    const char* in;
    std::optional<double> out;
  } cases[] = {
      {"0.5", 0.5},       {"0/0.5", 0.25},    {"2.5 / 3", 2.75},  {"0.5／1", 0.75},
      {"0／0.5", 0.25},   {"1/", 1.0},        {"/", nullopt},     {"a/1", nullopt},
      {"1.5/x", nullopt}, {"-0.5", -0.5},     {"-0.5/-1", -0.75}, {"-1/1.5", 0.25},
      {"", nullopt},      {"  ", nullopt},    {"0.5//1", 0.75},   {"１.５", nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_line_value(c.in), c.out) << c.in;
}

TEST(SignedHandicap, GivingSideIsNegative) {
  const struct {
    const char* side;
    const char* strong;
    std::optional<double> magnitude;
    std::optional<double> out;
  } cases[] = {
      {"H", "H", 0.5, -0.5},      {"C", "H", 0.5, 0.5},       {"C", "C", 0.25, -0.25},
      {"H", "C", 0.25, 0.25},     {"H", "", 0.5, nullopt},    {"H", "", 0.0, 0.0},
      {"H", "H", 5e-10, 0.0},     {"X", "H", 0.5, nullopt},   {"H", "H", nullopt, nullopt},
      {"H", "h", 0.5, nullopt},   {"X", "", 0.0, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signed_handicap(c.side, c.strong, c.magnitude), c.out) << c.side << "/" << c.strong;
  }
}

// The number readers take the site's plain numbers a shorter way; every text must still
// read exactly as the general readers read it once trimmed.
TEST(NumberReaders, ShortWayAgreesWithTheGeneralReaders) {
  // The list covers full-width digits, a 19-digit value that still fits long long, a 20-digit
  // overflow and malformed decimals. Each must give exactly what the general decimal parsers give
  // for the stripped text.
  for (const std::string s : {"0", "12", "0.79", "007", "1.", ".5", "+1", "-0.5", "1e3", " 2 ", "\xEF\xBC\x91\xEF\xBC\x92",
                              "", " ", "1.2.3", "1..2", "123456789012345678", "1234567890123456789",
                              "99999999999999999999", "0.000000000000001", "12a"}) {
    SCOPED_TRACE(s);
    const std::string t = qiv::text::strip(s);
    // Blank text becomes nullopt here rather than being passed to the parsers, which is what
    // optional_int and optional_float must return for blank input.
    const std::optional<long long> whole = t.empty() ? std::nullopt : qiv::decimal::parse_integer(t);
    const std::optional<double> real = t.empty() ? std::nullopt : qiv::decimal::parse_real(t);
    EXPECT_EQ(optional_int(s), whole);
    EXPECT_EQ(optional_float(s), real);
  }
}

}  // namespace
}  // namespace qiv_rule_runner_v3_3

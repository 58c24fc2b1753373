/*
 * Tests text normalisation, rule-id cleaning and the number helpers that the rule patterns share.
 * normalize maps full-width and typographic forms to ASCII, trims the text and replaces ill-formed
 * UTF-8. clean_id turns a rule name into an id fragment. The number tests pin down the split-line
 * arithmetic, the mapping of comparison words, digit parsing and the combined line pattern.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "qiv_rule_parser_v4/normalize.hpp"
#include "qiv_rule_parser_v4/numbers.hpp"
#include "util/regex.hpp"

namespace qiv_rule_parser_v4 {
namespace {

TEST(Normalize, FullWidthAndTypographicSigns) {
  struct Case { const char* in; const char* out; };
  // Full-width digits and signs become ASCII, each dash and tilde becomes '-', ≥ and ≤ become
  // two-character operators, and tabs become blanks. Outer blanks, the ideographic space included,
  // are stripped; 。, 、 and inner line feeds are kept.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"例２：滚球；６５分钟以上；方向＝小球；金额＝５０", "例2:滚球;65分钟以上;方向=小球;金额=50"},
      {"６０～７５分钟", "60-75分钟"},
      {"60~75分钟", "60-75分钟"},
      {"60–75分钟", "60-75分钟"},
      {"60—75分钟", "60-75分钟"},
      {"分钟≥65", "分钟>=65"},
      {"赔率≤2.0", "赔率<=2.0"},
      {"让球０．５／１", "让球0.5/1"},
      {"主队，客队", "主队,客队"},
      {"a\tb", "a b"},
      {"\u3000金额=50\u3000", "金额=50"},     // ideographic space stripped
      {"比赛。下注、主队", "比赛。下注、主队"},  // 。 and 、 stay
      {"第一行\n第二行", "第一行\n第二行"},       // inner line feeds stay
      {"ＡＢＣ", "ABC"},
      {"（主队）", "(主队)"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize(c.in), c.out) << c.in;
}

TEST(Normalize, IllFormedBytesBecomeReplacementCharacters) {
  const std::string out = normalize("金额=\xff\xfe" "50");
  // Each invalid byte becomes its own U+FFFD, so two bad bytes give two replacement characters and
  // the digits after them survive.
  EXPECT_EQ(out, "金额=\uFFFD\uFFFD50");
}

TEST(CleanId, Table) {
  struct Case { std::string in; std::string out; };
  const std::string sixty(60 * 3, 'x');
  std::string sixty_cjk, first48;
  for (int i = 0; i < 60; ++i) sixty_cjk += "英";
  for (int i = 0; i < 48; ++i) first48 += "英";
  // Blanks and symbols become '_', with each symbol counting on its own; a text that cleans to
  // nothing becomes rule; the id is cut to 48 characters, not bytes, as the 60 repeated CJK
  // characters show.
  const Case cases[] = {
      {"今天-英超-买主队", "今天-英超-买主队"},
      {"my rule #1", "my_rule__1"},  // the blank and the "#" give two "_"
      {"####", "rule"},
      {"", "rule"},
      {"  a  b  ", "a_b"},
      {"__x__", "x"},
      {sixty_cjk, first48},
      {"Ünïcode名", "Ünïcode名"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_id(c.in), c.out) << c.in;
}

TEST(Numbers, WordLineIsBuiltFromTheTable) {
  // WORD_LINE is a constant that must stay equal to the pattern built from the word table, and
  // ANY_LINE is the non-capturing alternation of the digit and word forms.
  EXPECT_EQ(std::string(WORD_LINE), word_line_from_table());
  EXPECT_EQ(std::string(ANY_LINE), "(?:" + std::string(NUMBER_LINE) + "|" + std::string(WORD_LINE) + ")");
}

TEST(Numbers, ParseLineValue) {
  struct Case { const char* in; std::optional<double> out; };
  // A split line gives the mean of its parts with the leading sign applied afterwards: -1/1.5
  // gives -(1+1.5)/2 = -1.25. Signs combine, so --1 is 1 and +-1 is -1. An empty part after the
  // slash is dropped. A sign before a word form, or a malformed number, gives no value.
  const Case cases[] = {
      {"0.5/1", 0.75},  {"+0.5", 0.5},       {"-1/1.5", -1.25}, {"-0.5", -0.5},   {"半/一", 0.75},
      {"0.5 / 1", 0.75}, {"0.5//1", 0.75},   {"0.5/1/1.5", 1.0}, {"--1", 1.0},    {"+-1", -1.0},
      {"1/", 1.0},      {"一", 1.0},         {"一球/球半", 1.25}, {"平手", 0.0},   {" 2 ", 2.0},
      {"0.5／1", 0.75},
      {"-半", std::nullopt}, {"+半", std::nullopt}, {"/", std::nullopt}, {"+", std::nullopt},
      {"-", std::nullopt},   {"1.5.2", std::nullopt}, {"1,5", std::nullopt}, {"", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_line_value(c.in), c.out) << c.in;
}

TEST(Numbers, OpToken) {
  // Known comparison words and signs map to operators. An empty token gives the default, = unless
  // another is passed, and any other text, even with a leading blank, is returned unchanged.
  EXPECT_EQ(op_token("至少"), ">=");
  EXPECT_EQ(op_token("≤"), "<=");
  EXPECT_EQ(op_token("恰好"), "=");
  EXPECT_EQ(op_token("少于"), "<");
  EXPECT_EQ(op_token(""), "=");
  EXPECT_EQ(op_token("", ">="), ">=");
  EXPECT_EQ(op_token("差不多"), "差不多");
  EXPECT_EQ(op_token(" 至少"), " 至少");  // no stripping
}

TEST(Numbers, ToFloatReadsDigitsOfAnyScript) {
  struct Case { const char* in; std::optional<double> out; };
  // Parsing accepts a sign, a leading or trailing point, an exponent and Unicode decimal digits
  // such as Arabic-Indic ones, but not underscores, hex, Chinese numerals or doubled signs.
  const Case cases[] = {
      {"50", 50.0}, {"050", 50.0}, {"50.5", 50.5}, {"-3", -3.0}, {"+3", 3.0}, {".5", 0.5}, {"5.", 5.0},
      {"1e3", 1000.0}, {" 7 ", 7.0},
      {"\u0665\u0660", 50.0},  // Arabic-Indic digits
      {"", std::nullopt}, {"1_000", std::nullopt}, {"五十", std::nullopt}, {"1e", std::nullopt},
      {"--1", std::nullopt}, {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(to_float(c.in), c.out) << c.in;
  // Overflow gives infinity and underflow gives zero, so these inputs still return a value rather
  // than none.
  EXPECT_TRUE(std::isinf(*to_float(std::string(400, '9'))));
  EXPECT_EQ(*to_float("0." + std::string(400, '0') + "1"), 0.0);
}

TEST(Numbers, AnyLinePrefersLongerWordsAndWholeSplitLines) {
  const qiv::Regex any("^" + std::string(ANY_LINE));
  // The pattern takes the whole split line, blanks around the slash included, and prefers longer
  // words such as 球半 over their prefixes.
  EXPECT_EQ(any.search("半/一以上")->group(), "半/一");
  EXPECT_EQ(any.search("0.5 / 1以上")->group(), "0.5 / 1");
  EXPECT_EQ(any.search("球半/两球")->group(), "球半/两球");
  const qiv::Regex op(OP_TEXT);
  EXPECT_EQ(op.search("x大于等于1")->group(), "大于等于");
  EXPECT_FALSE(op.search("高于"));  // mapped by op_token but not accepted by the patterns
}

}  // namespace
}  // namespace qiv_rule_parser_v4

/*
 * Tests the Regex wrapper. Classes like \d, \w and \s match Unicode characters, and positions are
 * counted in code points rather than bytes. Alternation takes the first branch that matches, and $
 * also matches before a final line feed. finditer steps past an empty match by one code point, and
 * invalid bytes never become part of a match.
 */
#include "util/regex.hpp"

#include <gtest/gtest.h>

namespace qiv {
namespace {

TEST(Regex, UnicodeClassesAndCodePointPositions) {
  Regex digits(R"(\d+)");
  auto m = digits.search("例２：65分钟");  // full-width digit is a Unicode decimal digit
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(), "２");
  // 例 is one code point though it takes three bytes, so the full-width digit starts at 1.
  EXPECT_EQ(m->start(), 1);
  EXPECT_EQ(m->end(), 2);

  Regex word(R"(\w+)");
  EXPECT_EQ(word.search("  滚球_1 ")->group(), "滚球_1");
  // The ideographic space U+3000 and the tab both count as \s.
  EXPECT_TRUE(Regex(R"(^\s+$)").search("\u3000\t"));
}

TEST(Regex, AlternativesAreLeftmostFirstNotLongest) {
  Regex r("分钟|分钟以上");
  // The first branch matches here, so the longer second branch is never taken at that position.
  EXPECT_EQ(r.search("65分钟以上")->group(), "分钟");
}

TEST(Regex, DollarMatchesBeforeAFinalLineFeed) {
  Regex r("abc$");
  EXPECT_TRUE(r.search("abc"));
  EXPECT_TRUE(r.search("abc\n"));
  EXPECT_FALSE(r.search("abc\nx"));
  // The dot does not match a line feed.
  EXPECT_FALSE(Regex("a.c").search("a\nc"));
}

TEST(Regex, BackslashUEscapes) {
  Regex r(R"([\u4e00-\u9fff]+)");
  EXPECT_EQ(r.search("ab滚球cd")->group(), "滚球");
  Regex literal(R"(\\u0041)");
  EXPECT_TRUE(literal.search(R"(\u0041)"));
}

TEST(Regex, IgnoreCaseUsesUnicodeSimpleFolding) {
  Regex r("arsenal", Regex::kIgnoreCase);
  EXPECT_TRUE(r.search("ARSENAL fc"));
  Regex g("σ", Regex::kIgnoreCase);
  EXPECT_TRUE(g.search("Σ"));
}

TEST(Regex, MatchFullmatchAndFinditer) {
  Regex r(R"((?P<n>\d+)(?:分钟)?)");
  EXPECT_FALSE(r.match("x12"));
  // The second argument is the code-point position where the anchored match begins.
  EXPECT_TRUE(r.match("x12", 1));
  EXPECT_TRUE(r.fullmatch("12分钟"));
  EXPECT_FALSE(r.fullmatch("12分钟以上"));
  auto all = r.finditer("60-75分钟 90");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].group("n"), "75");
  // In "60-75分钟 90", 75 starts at 3; 分钟 is two code points, so the space is at 7 and 90 starts at
  // 8.
  EXPECT_EQ(all[1].start(), 3);
  EXPECT_EQ(all[2].start(), 8);
  EXPECT_FALSE(all[0].matched(5));
}

TEST(Regex, EmptyMatchesAdvanceByOneCodePoint) {
  Regex r("x*");
  auto all = r.finditer("滚x球");
  ASSERT_EQ(all.size(), 4u);  // "", "x", "", ""
  EXPECT_EQ(all[1].group(), "x");
  // Empty matches before 滚, after the x match, before 球 and at the end each become "-", giving
  // "-滚--球-".
  EXPECT_EQ(r.replace_all("滚x球", "-"), "-滚--球-");
}

TEST(Regex, EscapeMatchesOnlyTheWord) {
  const std::string word = "A.C (米兰)+?";
  // escape quotes the dot, parentheses, plus and question mark, so each matches only itself.
  Regex r(Regex::escape(word));
  EXPECT_TRUE(r.fullmatch(word));
  EXPECT_FALSE(r.search("AXC (米兰)"));
}

TEST(Regex, InvalidUtf8SubjectNeverMatchesAcrossBadBytes) {
  Regex r(R"(\d+)");
  // The two bad bytes are passed over, and the digits after them still match.
  auto m = r.search(std::string("\xff\xfe" "12"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(), "12");
}

TEST(Regex, BadPatternThrows) { EXPECT_THROW(Regex("(unclosed"), std::invalid_argument); }

}  // namespace
}  // namespace qiv

namespace qiv {
namespace {

TEST(Regex, FinditerPositionsStayRightOnLongMixedText) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "滚球a1 ";
  Regex r(R"(\d)");
  auto all = r.finditer(text);
  ASSERT_EQ(all.size(), 2000u);
  EXPECT_EQ(all[0].start(), 3);
  // Each "滚球a1 " repeat is five code points with its digit at offset 3, so the last digit is at
  // 1999*5+3 = 9998; positions must not drift over long text.
  EXPECT_EQ(all[1999].start(), 1999 * 5 + 3);
  EXPECT_EQ(Regex("a").replace_all("滚a球a", "-"), "滚-球-");
}

}  // namespace
}  // namespace qiv

/*
 * Tests the Unicode text helpers. nfkc folds full-width forms to their ASCII forms, and casefold
 * applies full folding. strip removes Unicode white space but not a zero-width space. Slicing
 * works on code-point indexes, counting negative starts from the end and clamping ends, and each
 * bad byte reads as U+FFFD.
 */
#include "util/text.hpp"

#include <gtest/gtest.h>

namespace qiv::text {
namespace {

TEST(Text, NfkcFoldsFullWidthForms) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"ＡＢＣ１２３", "ABC123"},
      {"金额＝５０", "金额=50"},
      {"６５分钟以上", "65分钟以上"},
      {"（主队）", "(主队)"},
      {"－０．５", "-0.5"},
      {"\u3000x\u3000", " x "},
  };
  for (const auto& c : cases) EXPECT_EQ(nfkc(c.in), c.out) << c.in;
}

TEST(Text, FullCaseFoldingAndLower) {
  EXPECT_EQ(casefold("Straße"), "strasse");  // full folding expands ß
  EXPECT_EQ(casefold("MANCHESTER United"), "manchester united");
  EXPECT_EQ(lower("ÄBC"), "äbc");
  EXPECT_EQ(upper("äbc"), "ÄBC");
}

TEST(Text, StripRemovesTheTwentyNineSpaces) {
  EXPECT_EQ(strip("\u3000\t 金额 \u00a0\n"), "金额");
  EXPECT_EQ(strip("\u200b金额"), "\u200b金额");  // zero-width space is not white space
  // The separator bytes 0x1C to 0x1F count as white space.
  EXPECT_EQ(strip("\x1c" "a" "\x1f"), "a");
  EXPECT_TRUE(is_blank(" \u2028 "));
  EXPECT_FALSE(is_blank("."));
  EXPECT_EQ(lstrip("  a "), "a ");
  EXPECT_EQ(rstrip("  a "), "  a");
}

TEST(Text, CodePointSlicing) {
  const std::string s = "例2：滚球";
  EXPECT_EQ(length(s), 5u);
  EXPECT_EQ(slice(s, 0, 2), "例2");
  EXPECT_EQ(slice(s, 3, 100), "滚球");
  // -2 counts back from the end of five code points, so the slice starts at 3.
  EXPECT_EQ(slice(s, -2, 5), "滚球");
  // A start after the end gives empty text, not a reversed slice.
  EXPECT_EQ(slice(s, 4, 2), "");
  EXPECT_EQ(slice_from(s, 2), "：滚球");
  // byte_offset of code point 1 is 3 because 例 takes three bytes; byte 4 starts ：, which is code
  // point 2.
  EXPECT_EQ(byte_offset(s, 1), 3u);
  EXPECT_EQ(cp_index(s, 4), 2u);
}

TEST(Text, InvalidUtf8ReadsAsReplacementCharacter) {
  const std::string bad = "a\xff" "b\xe4\xb8";
  // The truncated sequence at the end gives one replacement character for each of its two bytes.
  EXPECT_EQ(to_u32(bad), std::u32string(U"a\uFFFDb\uFFFD\uFFFD"));
  EXPECT_FALSE(is_valid_utf8(bad));
  EXPECT_TRUE(is_valid_utf8("滚球\uFFFD"));
  EXPECT_EQ(to_utf8(to_u32("滚球")), "滚球");
  EXPECT_EQ(repaired_utf8(bad), "a\uFFFDb\uFFFD\uFFFD");
  EXPECT_EQ(repaired_utf8("滚球\uFFFD"), "滚球\uFFFD");
}

TEST(Text, SplitJoinReplace) {
  // Empty fields between separators are kept.
  EXPECT_EQ(split("a;b;;c", ";"), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(join({"a", "b"}, "、"), "a、b");
  EXPECT_EQ(replace_all("a==b==", "==", "="), "a=b=");
}

}  // namespace
}  // namespace qiv::text

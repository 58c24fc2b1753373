/*
 * Checks that console_safe turns every control or line-breaking character into a space, breaks up
 * the continue marker, and replaces invalid UTF-8 with the replacement character.
 */
#include "util/console_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string in;
  std::string out;
};

TEST(ConsoleSafe, ReplacesEveryLineBreakingCharacterAndBreaksTheMarker) {
  const Case cases[] = {
      {"plain 文本 1-0", "plain 文本 1-0"},
      {"A\r\n[FT_bet] code=0", "A  [FT_bet] code=0"},
      {std::string("a\0b", 3), "a b"},
      {"tab\there", "tab here"},
      {"del\x7f", "del "},
      {"c1\xc2\x85next", "c1 next"},                       // U+0085 NEL
      {"ls\xe2\x80\xa8ps\xe2\x80\xa9", "ls ps "},          // U+2028, U+2029
      {"请继续AUTO", "请继续 AUTO"},
      {"继续\nAUTO", "继续 AUTO"},
      {"继续继续AUTOAUTO", "继续继续 AUTOAUTO"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
  };
  for (const Case& c : cases) {
    const std::string got = qiv::console_safe(c.in);
    EXPECT_EQ(got, c.out) << c.in;
    EXPECT_EQ(got.find('\n'), std::string::npos);
    // Each output must hold neither a newline nor kContinueAutoMarker, whatever the input.
    EXPECT_EQ(got.find(qiv::kContinueAutoMarker), std::string::npos);
  }
}

}  // namespace

/*
 * Checks that expand_pattern swaps known {NAME} pieces, including names the caller passes in, for
 * their regex text, and that group_number reads a captured group as a double.
 */
#include "qiv_rule_parser_v4/pattern_text.hpp"

#include <gtest/gtest.h>

#include "qiv_rule_parser_v4/numbers.hpp"
#include "util/regex.hpp"

namespace qiv_rule_parser_v4 {
namespace {

TEST(ExpandPattern, ReplacesNamedPiecesAndLeavesOtherBracesAlone) {
  EXPECT_EQ(expand_pattern("a({OP})b"), "a(" + std::string(OP_TEXT) + ")b");
  EXPECT_EQ(expand_pattern("{LINE}|{NUM}"), std::string(ANY_LINE) + "|" + std::string(PLAIN_NUMBER));
  EXPECT_EQ(expand_pattern("{SIDE}x{SIDE}", {{"SIDE", "主队|客队"}}), "主队|客队x主队|客队");
  // {2} is a regex quantifier and OTHER is not a known name, so both pass through unchanged.
  EXPECT_EQ(expand_pattern(R"(\d{2}{OTHER})"), R"(\d{2}{OTHER})");
}

TEST(ExpandPattern, GroupNumberReadsTheMatchedDigits) {
  const qiv::Regex re(expand_pattern(R"(赔率({OP})({NUM}))"));
  auto m = re.search("主队赔率>=1.85");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(1), ">=");
  EXPECT_DOUBLE_EQ(group_number(*m, 2), 1.85);
  // Asking for a group the pattern does not have gives 0.0 rather than failing.
  EXPECT_DOUBLE_EQ(group_number(*m, 3), 0.0);  // no such group
}

}  // namespace
}  // namespace qiv_rule_parser_v4

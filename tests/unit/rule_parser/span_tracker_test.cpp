/*
 * Tests SpanTracker, which keeps a sentence as code points with one used flag each and records a
 * (label, text) pair whenever a span is marked with a non-empty label. Spans are marked by literal
 * text, by regex search or finditer, or from an existing match. residual() returns the unmarked
 * text with separators, spaces and filler words removed. The parsers rely on that residual to
 * decide whether any text went unrecognised.
 */
#include "qiv_rule_parser_v4/span_tracker.hpp"

#include <gtest/gtest.h>

#include "util/regex.hpp"

namespace qiv_rule_parser_v4 {
namespace {

using Labels = std::vector<SpanTracker::Label>;

TEST(SpanTracker, EmptyText) {
  // Empty text: no flags, an empty residual, and marking anything reports false.
  SpanTracker t = make_tracker("");
  EXPECT_TRUE(t.used().empty());
  EXPECT_EQ(t.residual(), "");
  EXPECT_FALSE(t.mark_literal("x"));
}

TEST(SpanTracker, UsedCountsCodePoints) {
  SpanTracker t = make_tracker("滚球;a");
  // "滚球;a" is more than four bytes but four code points; used() is indexed by code point, so "a"
  // is flag 3.
  EXPECT_EQ(t.used().size(), 4u);
  t.search(qiv::Regex("a"), "x");
  EXPECT_EQ(t.used(), (std::vector<bool>{false, false, false, true}));
}

// Residual text of partly recognised sentences: (sentence, literals marked, residual).
TEST(SpanTracker, ResidualTable) {
  struct Case { const char* text; std::vector<const char*> marked; const char* residual; };
  // Row: sentence, literals marked, residual. Filler such as 请 and 时候 and pieces that rejoin into
  // 比赛 vanish, but a lone 候 stays. Spaces and brackets are dropped, while = 、 < ~ remain. In the
  // 例2 row the colon goes and its digits join the later text.
  const Case cases[] = {
      {"滚球;方向=小球", {"滚球", "方向=小球"}, ""},
      {"，请。", {}, ""},                                   // separators and a filler only
      {"金额=50元", {"金额=50"}, "元"},
      {"主队=客队", {"主队", "客队"}, "="},
      {"主队、客队", {"主队", "客队"}, "、"},
      {"比X赛", {"X"}, ""},                                  // 比 + 赛 join into 比赛
      {"比比赛赛", {}, ""},                                  // vanishes in two passes
      {"时候", {}, ""},
      {"候", {}, "候"},
      {"有一边让", {"让"}, ""},
      {"滚球;65分钟以上;方向=小球;金额=50", {"滚球", "方向=小球", "金额=50"}, "65分钟以上"},
      {"例2:滚球;65分钟以上;方向=小球;金额=50", {"滚球", "方向=小球", "金额=50"}, "例265分钟以上"},
      {"a < b ~ c", {}, "a<b~c"},                            // <, ~ are not separators
      {"(x)[y]{z}!?！？.。:：", {"x", "y", "z"}, ""},
  };
  for (const auto& c : cases) {
    SpanTracker t = make_tracker(c.text);
    for (const char* lit : c.marked) t.mark_literal(lit);
    EXPECT_EQ(t.residual(), c.residual) << c.text;
  }
}

TEST(SpanTracker, MarkMatchMarksTheWholeMatchButNotLookahead) {
  SpanTracker t = make_tracker("金额=50元");
  // The lookahead (?=元) is not part of the match, so 元 stays unmarked and shows in the residual.
  auto m = qiv::Regex(R"(金额=(\d+)(?=元))").search(t.text());
  t.mark_match(m, "金额");
  EXPECT_EQ(t.labels(), (Labels{{"金额", "金额=50"}}));
  EXPECT_EQ(t.residual(), "元");
  t.mark_match(std::nullopt, "x");  // absent: nothing
  EXPECT_EQ(t.labels().size(), 1u);
}

TEST(SpanTracker, SearchAndFinditer) {
  SpanTracker t = make_tracker("a1 a2 a3");
  // A failed search reports false and records no label.
  EXPECT_FALSE(t.search(qiv::Regex("b"), "none"));
  EXPECT_TRUE(t.labels().empty());
  auto all = t.finditer(qiv::Regex(R"(a\d)"), "A");
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(t.labels(), (Labels{{"A", "a1"}, {"A", "a2"}, {"A", "a3"}}));
  EXPECT_EQ(t.residual(), "");
  // Run-time patterns that do not compile match nothing.
  EXPECT_FALSE(t.search("(", 0, "bad"));
  EXPECT_TRUE(t.finditer("[", 0, "bad").empty());
  // Ignore-case flag.
  SpanTracker u = make_tracker("EFL Championship");
  EXPECT_TRUE(u.search("efl championship", qiv::Regex::kIgnoreCase, "联赛"));
}

TEST(SpanTracker, MarkLiteral) {
  SpanTracker t = make_tracker("美东时间今天;美东时间");
  EXPECT_TRUE(t.mark_literal("美东时间", "时区"));
  EXPECT_EQ(t.labels(), (Labels{{"时区", "美东时间"}}));
  EXPECT_EQ(t.residual(), "今天");
  EXPECT_FALSE(t.mark_literal("纽约时间", "时区"));
  EXPECT_EQ(t.labels().size(), 1u);
  EXPECT_FALSE(t.mark_literal("", "x"));

  SpanTracker aaa = make_tracker("aaa");  // non-overlapping: one occurrence of "aa"
  aaa.mark_literal("aa");
  EXPECT_EQ(aaa.used(), (std::vector<bool>{true, true, false}));
  SpanTracker twice = make_tracker("比赛比赛");
  // Marking with an empty label still returns true and sets the flags for every occurrence.
  EXPECT_TRUE(twice.mark_literal("比赛", ""));
  EXPECT_TRUE(twice.labels().empty());  // empty label: marks only
  EXPECT_EQ(twice.used(), std::vector<bool>(4, true));
}

TEST(SpanTracker, RepeatedMarksAccumulateLabels) {
  SpanTracker t = make_tracker("主队");
  // Each mark adds a label even when the span is already used, so the same pair appears twice.
  t.mark_literal("主队", "方向");
  t.mark_literal("主队", "方向");
  EXPECT_EQ(t.labels(), (Labels{{"方向", "主队"}, {"方向", "主队"}}));
}

TEST(SpanTracker, IllFormedTextIsReadAsReplacementCharacters) {
  // The byte 0xFF counts as one code point and comes back as U+FFFD in the residual.
  SpanTracker t = make_tracker("a\xff" "b");
  EXPECT_EQ(t.used().size(), 3u);
  t.mark_literal("b");
  EXPECT_EQ(t.residual(), "a\uFFFD");
}

}  // namespace
}  // namespace qiv_rule_parser_v4

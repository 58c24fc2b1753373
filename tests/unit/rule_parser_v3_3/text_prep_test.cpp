// Normalisation, the alias lookup and the tracker's residual with the legacy fillers.
#include "qiv_rule_parser_v3_3/text_prep.hpp"

#include <gtest/gtest.h>

#include "qiv_rule_parser_v3_3/constants.hpp"
#include "util/regex.hpp"

namespace qiv_rule_parser_v3_3 {
namespace {

using Labels = std::vector<SpanTracker::Label>;

TEST(LegacyNormalize, SevenReplacementsThenTrim) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"  滚球；65分钟以上：方向=小球 \n", "滚球;65分钟以上:方向=小球"},
      {"a，b／c－d≥1≤2", "a,b/c-d>=1<=2"},
      {"６５分钟　以上。", "６５分钟　以上。"},  // full-width digits, inner blanks and 。 stay
      {"第一行\n第二行", "第一行\n第二行"},
      {"～~—", "～~—"},  // only the seven signs change
      {"", ""},
      {" \t\u3000 ", ""},
      {"a\xff", "a\uFFFD"},  // ill-formed bytes read as U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(normalize(c.in), c.out) << c.in;
}

TEST(LegacyFindAlias, LongestKeyContainedWins) {
  EXPECT_EQ(_find_alias("英超联赛", LEAGUE_ALIASES), "英超");
  EXPECT_EQ(_find_alias("今天拜仁慕尼黑主场", TEAM_ALIASES), "拜仁慕尼黑");
  EXPECT_EQ(_find_alias("今天拜仁主场", TEAM_ALIASES), "拜仁");
  EXPECT_EQ(_find_alias("土耳其甲组联赛今天", LEAGUE_ALIASES), "土耳其甲组联赛");
  EXPECT_EQ(_find_alias("西班牙甲级联赛", LEAGUE_ALIASES), "");
  EXPECT_EQ(_find_alias("", TEAM_ALIASES), "");
  // Equal lengths: the earlier key of the table.
  EXPECT_EQ(_find_alias("德甲英超", LEAGUE_ALIASES), "英超");
  EXPECT_EQ(longest_contained("abc", {"b", "a", "bc", "ab"}), "bc");
}

// (sentence, literals marked, residual).
TEST(LegacySpanTracker, ResidualWithTheLegacyFillers) {
  struct Case {
    const char* text;
    std::vector<const char*> marked;
    const char* residual;
  };
  const Case cases[] = {
      {"的比赛", {}, ""},
      {"时候", {}, ""},
      {"主盘口", {}, ""},
      {"滚球;方向=主队", {"滚球;方向=主队"}, ""},
      {"比X赛", {"X"}, ""},  // 比 and 赛 close up into 比赛
      {"比比赛赛", {}, ""},  // two passes
      {"滚球;。,:", {"滚球"}, ""},
      {"=", {}, "="},
      {"/", {}, "/"},
      {"-", {}, "-"},
      {"金额=50元", {"金额=50"}, "元"},
      {"有一边让", {"让"}, "有一边"},  // not a filler here
      {"中", {}, "中"},
      {"候", {}, "候"},
      {"a\x1f", {"a"}, ""},  // trimmed like any other white space
  };
  for (const auto& c : cases) {
    SpanTracker t = make_tracker(c.text);
    for (const char* lit : c.marked) t.mark_literal(lit);
    EXPECT_EQ(t.residual(), c.residual) << c.text;
  }
}

TEST(LegacySpanTracker, MarkingAndLabels) {
  SpanTracker t = make_tracker("滚球;主队;滚球");
  EXPECT_TRUE(t.mark_literal("滚球", "阶段"));  // two occurrences, one label
  EXPECT_EQ(t.labels(), (Labels{{"阶段", "滚球"}}));
  EXPECT_FALSE(t.mark_literal("客队", "方向"));
  EXPECT_EQ(t.labels().size(), 1u);
  EXPECT_TRUE(t.mark_literal("主队"));  // no label: marks only
  EXPECT_EQ(t.labels().size(), 1u);
  EXPECT_EQ(t.used(), (std::vector<bool>{true, true, false, true, true, false, true, true}));

  SpanTracker three = make_tracker("a1 a2 a3");
  EXPECT_EQ(three.finditer(qiv::Regex(R"(a\d)"), "A").size(), 3u);
  EXPECT_EQ(three.labels(), (Labels{{"A", "a1"}, {"A", "a2"}, {"A", "a3"}}));

  SpanTracker none = make_tracker("abc");
  none.mark_match(std::nullopt, "x");
  EXPECT_TRUE(none.labels().empty());
  EXPECT_EQ(none.used(), std::vector<bool>(3, false));
  EXPECT_FALSE(none.search(qiv::Regex("z"), "x"));
  EXPECT_TRUE(none.labels().empty());
}

}  // namespace
}  // namespace qiv_rule_parser_v3_3

#include <gtest/gtest.h>

#include "condition_cases.hpp"
#include "qiv_rule_parser_v4/conditions.hpp"

namespace qiv_rule_parser_v4::test {
namespace {

struct TotalCase {
  const char* text;
  const char* market_before;  // the market other parsers set before this one
  Conds conds;
  const char* market_after;
  Labels labels;
  const char* residual;  // what this parser alone leaves unrecognised ("." is a separator)
};

TEST(TotalConditions, Table) {
  const TotalCase cases[] = {
      // Line drop; the current-line wording inside it is not read again.
      {"滚球初始大小球盘口-当前大小球盘口>=0.5", "", {"live_total_drop >= 0.5"}, "total",
       {{"滚球初始大小球盘口差值", "滚球初始大小球盘口-当前大小球盘口>=0.5"}}, ""},
      {"滚球初始全场大小球主盘口 - 当前全场大小球主盘口 至少 1", "", {"live_total_drop >= 1"}, "total",
       {{"滚球初始大小球盘口差值", "滚球初始全场大小球主盘口 - 当前全场大小球主盘口 至少 1"}}, ""},
      // A dash written "—" reads as "-" after normalisation.
      {"滚球初始大小球盘口—当前大小球盘口>=0.5", "", {"live_total_drop >= 0.5"}, "total",
       {{"滚球初始大小球盘口差值", "滚球初始大小球盘口-当前大小球盘口>=0.5"}}, ""},
      // The drop takes a plain number only; the split line makes the current-line
      // match reach past the drop, so it is read as well.
      {"滚球初始大小球盘口-当前大小球盘口>=0.5/1", "", {"live_total_drop >= 0.5", "current_total >= 0.75"}, "total",
       {{"滚球初始大小球盘口差值", "滚球初始大小球盘口-当前大小球盘口>=0.5"},
        {"当前大小球盘口", "当前大小球盘口>=0.5/1"}},
       ""},
      // Current line, every occurrence.
      {"当前大小球盘口<=2.5/3 当前大小球盘口>=2", "", {"current_total <= 2.75", "current_total >= 2"}, "total",
       {{"当前大小球盘口", "当前大小球盘口<=2.5/3"}, {"当前大小球盘口", "当前大小球盘口>=2"}}, ""},
      {"当前全场大小球主盘口大于两球", "", {"current_total > 2"}, "total",
       {{"当前大小球盘口", "当前全场大小球主盘口大于两球"}}, ""},
      {"当前大小球盘口>=-2.5", "", {"current_total >= 2.5"}, "total", {{"当前大小球盘口", "当前大小球盘口>=-2.5"}}, ""},
      // Once a drop or current line is read, the other forms are not tried.
      {"当前大小球盘口>=2.5 大小球>=3", "", {"current_total >= 2.5"}, "total",
       {{"当前大小球盘口", "当前大小球盘口>=2.5"}}, "大小>=3"},
      // Chain.
      {"2.5<=大小球盘口<3", "", {"total_value >= 2.5", "total_value < 3"}, "total",
       {{"大小球盘口区间", "2.5<=大小球盘口<3"}}, ""},
      {"盘口:2<大小盘<=3", "", {"total_value > 2", "total_value <= 3"}, "total",
       {{"大小球盘口区间", "盘口:2<大小盘<=3"}}, ""},
      // A chain needs 盘口/盘 after 大小: here only the comparison form reads the upper bound.
      {"2.5<=大小球<3", "", {"total_value < 3"}, "total", {{"大小球盘口", "大小球<3"}}, "25<="},
      // Line minus goals.
      {"大小球盘口-进球数>=1.5", "", {"total_line_minus_goals >= 1.5"}, "total",
       {{"大小球公式", "大小球盘口-进球数>=1.5"}}, ""},
      {"大小盘减去当前总进球数>=1", "", {"total_line_minus_goals >= 1"}, "total",
       {{"大小球公式", "大小盘减去当前总进球数>=1"}}, ""},
      // Range, stored as written.
      {"大小球2.5到3", "", {"total_value between 2.5 3"}, "total", {{"大小球盘口", "大小球2.5到3"}}, ""},
      {"大小2.5-3", "", {"total_value between 2.5 3"}, "total", {{"大小球盘口", "大小2.5-3"}}, ""},
      {"大小球盘口2.5至3.5", "", {"total_value between 2.5 3.5"}, "total", {{"大小球盘口", "大小球盘口2.5至3.5"}}, ""},
      {"大小球3到2.5", "", {"total_value between 3 2.5"}, "total", {{"大小球盘口", "大小球3到2.5"}}, ""},
      {"大小球:两球到两球半", "", {"total_value between 2 2"}, "total", {{"大小球盘口", "大小球:两球到两球"}}, "半"},
      {"大小盘2.5到3", "", {}, "", {}, "大小盘25到3"},
      // Comparison (the word stands before the line), sign dropped.
      {"大小球>=2.5", "", {"total_value >= 2.5"}, "total", {{"大小球盘口", "大小球>=2.5"}}, ""},
      {"大小盘口不低于2.5/3", "", {"total_value >= 2.75"}, "total", {{"大小球盘口", "大小盘口不低于2.5/3"}}, ""},
      {"大小=2.5", "", {"total_value = 2.5"}, "total", {{"大小球盘口", "大小=2.5"}}, ""},
      {"大小球盘口小于-3", "", {"total_value < 3"}, "total", {{"大小球盘口", "大小球盘口小于-3"}}, ""},
      // The comparison word after the line is not read: the rule stays refused.
      {"大小球2.5以上", "", {}, "", {}, "大小25以上"},
      // Equals.
      {"大小球:2.5", "", {"total_value = 2.5"}, "total", {{"大小球盘口", "大小球:2.5"}}, ""},
      {"大小球:-2.5", "", {"total_value = 2.5"}, "total", {{"大小球盘口", "大小球:-2.5"}}, ""},
      {"大小球2.5", "", {}, "", {}, "大小25"},
      {"盘口:2.5", "total", {"total_value = 2.5"}, "total", {{"大小球盘口", "盘口:2.5"}}, ""},
      {"盘口:2.5", "", {}, "", {}, "盘口25"},
      {"盘口:2.5", "handicap", {}, "handicap", {}, "盘口25"},
      // A market already set is kept; the semantic checks refuse the mix.
      {"大小球>=2.5", "handicap", {"total_value >= 2.5"}, "handicap", {{"大小球盘口", "大小球>=2.5"}}, ""},
      // Only the first match of the first form that matches is read.
      {"大小球>=2.5 大小球<=3", "", {"total_value >= 2.5"}, "total", {{"大小球盘口", "大小球>=2.5"}}, "大小<=3"},
      {"滚球;方向=大球;金额=50", "", {}, "", {}, "滚方向=大金额=50"},
  };
  for (const auto& c : cases) {
    auto ctx = context_for(c.text, c.market_before);
    _total_conditions(ctx);
    EXPECT_EQ(show_conditions(ctx.rule), c.conds) << c.text;
    EXPECT_EQ(ctx.rule["market"], c.market_after) << c.text;
    EXPECT_EQ(ctx.tracker.labels(), c.labels) << c.text;
    EXPECT_EQ(ctx.tracker.residual(), c.residual) << c.text;
    EXPECT_TRUE(all_numbers_are_floats(ctx.rule)) << c.text;
    EXPECT_TRUE(ctx.errors.empty() && ctx.notes.empty()) << c.text;
  }
}

TEST(TotalConditions, RepeatedDropIsAddedOnceButLabelledTwice) {
  auto ctx = context_for("滚球初始大小球盘口-当前大小球盘口>=0.5;滚球初始大小球盘口-当前大小球盘口>=0.5");
  _total_conditions(ctx);
  EXPECT_EQ(show_conditions(ctx.rule), Conds{"live_total_drop >= 0.5"});
  EXPECT_EQ(ctx.tracker.labels().size(), 2u);
  EXPECT_EQ(ctx.tracker.residual(), "");
}

}  // namespace
}  // namespace qiv_rule_parser_v4::test

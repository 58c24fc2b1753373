/*
 * Tests the market-word, phase and time-label passes. Each pass runs alone on a fresh context and
 * is judged by the market and phase it sets, the spans it labels and the text it leaves. Running
 * one pass at a time shows exactly which words each pass consumes, so the residuals here still
 * hold text that other passes would take.
 */
#include "qiv_rule_parser_v4/market_phase.hpp"

#include <gtest/gtest.h>

namespace qiv_rule_parser_v4 {
namespace {

using Labels = std::vector<SpanTracker::Label>;

TEST(MarketMarkers, Table) {
  struct Case {
    const char* text;
    const char* market;
    const char* phase;
    Labels labels;
  };
  // A 玩法 clause is labelled only when it names a total market. A 市场 clause with 滚球 or 赛前 also sets
  // the phase and adds a second label for its inner words. Bare 让球方 and 大小球 set nothing in this
  // pass.
  const Case cases[] = {
      {"玩法:全场大小球主盘口", "total", "", {{"玩法", "玩法:全场大小球主盘口"}}},
      {"玩法:让球", "", "", {}},
      {"市场:滚球让球", "handicap", "live", {{"市场", "市场:滚球让球"}, {"市场", "滚球让球"}}},
      {"市场:赛前大小球", "total", "prematch", {{"市场", "市场:赛前大小球"}, {"市场", "赛前大小球"}}},
      {"市场:大小", "total", "", {{"市场", "市场:大小"}}},
      {"让球盘口;大小盘", "handicap", "", {{"市场", "让球盘"}, {"市场", "大小盘"}}},
      {"滚球大小球盘口", "total", "", {{"市场", "滚球大小球"}}},
      {"让球方", "", "", {}},
      {"大小球", "", "", {}},
      {"市场:大小球;让球盘口", "total", "", {{"市场", "市场:大小球"}, {"市场", "让球盘"}}},
  };
  for (const auto& c : cases) {
    auto ctx = ParseContext::make(c.text);
    _market_marker_parse(ctx);
    EXPECT_EQ(ctx.rule["market"], c.market) << c.text;
    EXPECT_EQ(ctx.rule["phase"], c.phase) << c.text;
    EXPECT_EQ(ctx.tracker.labels(), c.labels) << c.text;
  }
}

TEST(MarketMarkers, ClauseReplacesAnEarlierMarketWordsDoNot) {
  auto ctx = ParseContext::make("玩法:大小球;市场:让球");
  _market_marker_parse(ctx);
  // A later 市场 clause replaces a market set by an earlier clause, but market words outside any
  // clause leave an existing market alone.
  EXPECT_EQ(ctx.rule["market"], "handicap");
  auto kept = ParseContext::make("大小盘");
  kept.rule["market"] = "handicap";
  _market_marker_parse(kept);
  EXPECT_EQ(kept.rule["market"], "handicap");
}

TEST(PhaseParse, Table) {
  struct Case {
    const char* text;
    const char* before;
    const char* phase;
    std::vector<std::string> notes;
    std::string residual;
  };
  // The before column presets the phase: a phase word replaces it, and no phase word keeps it.
  // Both phase words together give cross_phase. Minute or score wording alone infers live and adds
  // a note, but this pass labels only phase words, so that wording stays residual.
  const Case cases[] = {
      {"滚球", "", "live", {}, ""},
      {"赛前", "live", "prematch", {}, ""},
      {"开赛前30分钟", "", "prematch", {}, "30分钟"},
      {"滚球;赛前", "", "cross_phase", {}, ""},
      {"开赛前 滚球", "", "cross_phase", {}, ""},
      {"65分钟以上", "", "live", {"因规则包含比赛分钟/比分状态，自动识别为滚球。"}, "65分钟以上"},
      {"领先1球", "", "live", {"因规则包含比赛分钟/比分状态，自动识别为滚球。"}, "领先1"},
      {"比分1:0", "", "live", {"因规则包含比赛分钟/比分状态，自动识别为滚球。"}, "比分10"},
      {"让球盘口>=0.5;下让球方", "", "prematch", {"按当前约定：未写“滚球”的“让球盘口…下让球方”识别为赛前。"},
       "让盘口>=05下让方"},
      {"方向=主队", "", "", {}, "方向=主队"},
      {"方向=主队", "live", "live", {}, "方向=主队"},
  };
  for (const auto& c : cases) {
    auto ctx = ParseContext::make(c.text);
    ctx.rule["phase"] = c.before;
    _phase_parse(ctx);
    EXPECT_EQ(ctx.rule["phase"], c.phase) << c.text;
    EXPECT_EQ(ctx.notes, c.notes) << c.text;
    EXPECT_EQ(ctx.tracker.residual(), c.residual) << c.text;
  }
}

TEST(PhaseParse, EveryPhaseWordIsMarked) {
  // Repeated phase words each get their own label, in text order.
  auto ctx = ParseContext::make("滚球 滚球 开赛前 赛前");
  _phase_parse(ctx);
  EXPECT_EQ(ctx.tracker.labels(),
            (Labels{{"阶段", "滚球"}, {"阶段", "滚球"}, {"阶段", "开赛前"}, {"阶段", "赛前"}}));
}

TEST(TimeLabel, OnlyTheFirstLabelIsMarked) {
  auto ctx = ParseContext::make("时间:65分钟以上;时间 = 70分钟");
  _time_label_parse(ctx);
  EXPECT_EQ(ctx.tracker.labels(), (Labels{{"时间标签", "时间:"}}));
  // The second 时间 clause is not labelled, so its text stays, with the blanks around = gone from
  // the residual.
  EXPECT_EQ(ctx.tracker.residual(), "65分钟以上间=70分钟");  // 时 is a filler word
}

}  // namespace
}  // namespace qiv_rule_parser_v4

// Whole rule sentences through parse_rule_text: the total-line, odds, red-card and
// match-half wordings in the company of scope, phase, direction, stake, minutes and
// the semantic checks that judge them.
#include <gtest/gtest.h>

#include <algorithm>

#include "condition_cases.hpp"
#include "qiv_rule_parser_v4/pipeline.hpp"

namespace qiv_rule_parser_v4::test {
namespace {

using Strings = std::vector<std::string>;

const std::string kResidual = "仍有未识别文字，已阻止保存：";

struct SentenceCase {
  const char* text;
  const char* phase;
  const char* market;
  const char* bet_target;
  Conds conds;
  Strings recognized;  // lines that must be among the recognised ones
  Strings errors;
};

TEST(FullSentences, Table) {
  const SentenceCase cases[] = {
      {"今天所有球赛;滚球;方向=小球;当前大小球盘口>=2.5;金额=50", "live", "total", "U",
       {"current_total >= 2.5"}, {"当前大小球盘口: 当前大小球盘口>=2.5"}, {}},
      {"今天所有球赛;滚球;方向=大球;滚球初始大小球盘口-当前大小球盘口>=0.5;金额=50", "live", "total", "O",
       {"live_total_drop >= 0.5"},
       {"阶段: 滚球", "滚球初始大小球盘口差值: 滚球初始大小球盘口-当前大小球盘口>=0.5"}, {}},
      // No 滚球 and no live wording: a pre-match over/under rule with a line limit.
      {"今天所有球赛;方向=大球;大小球:2.5;赔率不低于1.9;金额=50", "prematch", "total", "O",
       {"total_value = 2.5", "target_odds >= 1.9"}, {"大小球盘口: 大小球:2.5", "下注赔率: 赔率不低于1.9"}, {}},
      {"今天所有球赛;方向=大球;大小球2.5到3;金额=50", "prematch", "total", "O",
       {"total_value between 2.5 3"}, {"大小球盘口: 大小球2.5到3"}, {}},
      {"今天所有球赛;方向=主队;主队赔率>=1.9;金额=50", "prematch", "handicap", "H",
       {"home_odds >= 1.9"}, {"赔率: 主队赔率>=1.9"}, {}},
      {"今天所有球赛;方向=主队;1.8<=主队赔率<=2.0;金额=50", "prematch", "handicap", "H",
       {"home_odds >= 1.8", "home_odds <= 2"}, {"赔率区间: 1.8<=主队赔率<=2.0"}, {}},
      {"今天所有球赛;方向=主队;主队赔率2.0内;金额=50", "prematch", "handicap", "H",
       {"home_odds <= 2"}, {"赔率: 主队赔率2.0内"}, {}},
      // Naming a half makes the rule live; the second half gets the minute window.
      {"今天所有球赛;下半场;方向=大球;金额=50", "live", "total", "O",
       {"match_half = 2", "minute >= 46", "minute <= 90"}, {"比赛阶段: 下半场"}, {}},
      {"今天所有球赛;下半场进球数>=1;方向=大球;金额=50", "live", "total", "O",
       {"match_half = 2", "second_half_goals >= 1", "minute >= 46", "minute <= 90"},
       {"比赛阶段: 下半场", "下半场进球数: 下半场进球数>=1"}, {}},
      // No goal yet in the second half is no whole-match 0:0; on its own it stays one.
      {"今天所有球赛;下半场还没进球;方向=大球;金额=50", "live", "total", "O",
       {"match_half = 2", "second_half_goals = 0", "minute >= 46", "minute <= 90"},
       {"比赛阶段: 下半场", "下半场进球数: 下半场还没进球"}, {}},
      {"今天所有球赛;下半场;还没进球;方向=大球;金额=50", "live", "total", "O",
       {"match_half = 2", "minute >= 46", "minute <= 90", "home_score = 0", "away_score = 0"},
       {"比赛阶段: 下半场", "比分: 还没进球"}, {}},
      {"今天所有球赛;仅上半场;方向=主队;红牌差>=1;金额=50", "live", "handicap", "H",
       {"match_half = 1", "red_card_diff_abs >= 1"}, {"比赛阶段: 仅上半场", "红牌差: 红牌差>=1"}, {}},
      {"今天所有球赛;滚球;红牌:主队0且客队1;方向=大球;金额=50", "live", "total", "O",
       {"home_red_cards = 0", "away_red_cards = 1"}, {"红牌: 红牌:主队0且客队1"}, {}},
      {"今天所有球赛;滚球;主队红牌>=1;方向=客队;金额=50", "live", "handicap", "C",
       {"home_red_cards >= 1"}, {"红牌: 主队红牌>=1"}, {}},
      // The window only narrows the user's own minute bounds.
      {"今天所有球赛;下半场 60分钟以后;方向=大球;金额=50", "live", "total", "O",
       {"match_half = 2", "minute >= 60", "minute <= 90"}, {"比赛阶段: 下半场", "时间: 60分钟以后"}, {}},
      {"今天所有球赛;下半场 80分钟内;方向=大球;金额=50", "live", "total", "O",
       {"match_half = 2", "minute <= 80", "minute >= 46"}, {"时间: 80分钟内"}, {}},
      {"今天所有球赛;下半场 30分钟以前;方向=大球;金额=50", "live", "total", "O",
       {"match_half = 2", "minute <= 30", "minute >= 46"}, {}, {"minute 的下限不能大于上限。"}},
      // Contradictions are left to the semantic checks.
      {"今天所有球赛;赛前;下半场;方向=大球;金额=50", "prematch", "total", "O",
       {"match_half = 2", "minute >= 46", "minute <= 90"}, {"阶段: 赛前", "比赛阶段: 下半场"},
       {"赛前市场不能使用滚球分钟、比分或分差条件。", "上/下半场条件只能用于滚球规则。"}},
      {"今天所有球赛;上半场 下半场进球数>=1;方向=大球;金额=50", "live", "total", "O",
       {"match_half = 1", "second_half_goals >= 1"}, {"下半场进球数: 下半场进球数>=1"},
       {"下半场进球数条件只能用于下半场。"}},
      {"今天所有球赛;滚球;65分钟以上;方向=小球;大球赔率>=1.9;金额=50", "live", "total", "U",
       {"minute >= 65", "over_odds >= 1.9"}, {"赔率: 大球赔率>=1.9"}, {"赔率方向与下注方向冲突。"}},
      {"今天所有球赛;方向=受让方;受让方赔率>=1.9;金额=50", "prematch", "handicap", "handicap_receiver",
       {"target_odds >= 1.9"}, {"赔率: 受让方赔率>=1.9"}, {}},
      {"今天所有球赛;方向=让球方;受让方赔率>=1.9;金额=50", "prematch", "handicap", "handicap_giver",
       {"target_odds >= 1.9"}, {}, {"赔率方向与下注方向冲突。"}},
      {"今天所有球赛;方向=主队;大小球>=2.5;金额=50", "prematch", "handicap", "H",
       {"total_value >= 2.5"}, {}, {"让球市场不能使用大小球盘口条件。"}},
      {"今天所有球赛;方向=大球;大小球3到2.5;金额=50", "prematch", "total", "O",
       {"total_value between 3 2.5"}, {}, {"total_value 的下限不能大于上限。"}},
      // Wording none of the forms reads is refused by the residual gate.
      {"今天所有球赛;方向=大球;大小球2.5;金额=50", "prematch", "total", "O", {}, {}, {kResidual + "大小25"}},
      {"今天所有球赛;滚球;方向=客队;主队红牌1张;金额=50", "live", "handicap", "C",
       {"home_red_cards = 1"}, {"红牌: 主队红牌1"}, {kResidual + "张"}},
  };
  for (const auto& c : cases) {
    const auto r = parse_rule_text(c.text);
    EXPECT_EQ(r.errors, c.errors) << c.text;
    EXPECT_EQ(r.rule["phase"], c.phase) << c.text;
    EXPECT_EQ(r.rule["market"], c.market) << c.text;
    EXPECT_EQ(r.rule["bet_target"], c.bet_target) << c.text;
    EXPECT_EQ(r.rule["stake"], 50) << c.text;
    EXPECT_EQ(show_conditions(r.rule), c.conds) << c.text;
    for (const auto& line : c.recognized) {
      EXPECT_NE(std::find(r.recognized.begin(), r.recognized.end(), line), r.recognized.end())
          << c.text << " lacks " << line;
    }
    // The odds parser's temporary key never leaves the parse.
    EXPECT_FALSE(r.rule.contains("_odds_bound_target")) << c.text;
    if (c.errors.empty()) {
      EXPECT_EQ(r.rule["execution"]["real_allowed"], true) << c.text;
    }
  }
}

}  // namespace
}  // namespace qiv_rule_parser_v4::test

// Whole rule sentences through parse_rule_text: the minute, score and handicap
// conditions together with the steps around them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qiv_rule_parser_v4/pipeline.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_parser_v4 {
namespace {

using Strings = std::vector<std::string>;

// The expected residual error is this prefix followed by the text the parse left unread, as in
// kResidual + "60<=" in the table below.
const std::string kResidual = "仍有未识别文字，已阻止保存：";
// The error a 领先/落后 goal count gets when it names no side; the table expects such a count stored
// under the field unbound_goal_diff rather than target_goal_diff.
const std::string kUnbound = "“领先/落后几球”没有绑定到具体球队或动态下注对象。";

// Unlike the table below, this passes a second argument to parse_rule_text, a record with mode
// "all" and no items, and also checks the stake, the real_allowed flag and the recognised lines.
TEST(ConditionSentences, LiveUnderFromMinute65) {
  const Json all = Json::parse(R"({"version":1,"mode":"all","items":[]})");
  const auto r = parse_rule_text("滚球；65分钟以上；方向=小球；金额=50", &all);
  EXPECT_EQ(r.errors, Strings{});
  EXPECT_EQ(r.rule["phase"], "live");
  EXPECT_EQ(r.rule["market"], "total");
  EXPECT_EQ(r.rule["bet_target"], "U");
  EXPECT_EQ(r.rule["stake"], 50);
  // A dump width of -1 gives compact JSON with no spaces, and the minute is stored as a float, so
  // 65 shows as 65.0.
  EXPECT_EQ(qiv::json::dump(r.rule["conditions"], -1), R"([{"field":"minute","op":">=","value":65.0}])");
  EXPECT_EQ(r.rule["execution"]["real_allowed"], true);
  // The minute line is expected last in recognized even though the direction and the stake come
  // after it in the sentence.
  EXPECT_EQ(r.recognized.back(), "时间: 65分钟以上");
}

// Each row is one whole sentence; these cases pass no second argument to parse_rule_text.
TEST(ConditionSentences, Table) {
  struct Case {
    const char* text;
    const char* phase;
    const char* market;
    const char* target;
    const char* conditions;
    Strings errors;
  };
  // The 60-75 row shows that conditions need not follow the text: its minute bounds come before
  // the score conditions from 还没进球, which is written earlier; the chain 60<=分钟<=75 keeps only its
  // upper bound and leaves "60<=" as residual.
  const Case cases[] = {
      {"所有比赛;滚球;80分钟内;方向=小球;金额=10", "live", "total", "U",
       R"([{"field":"minute","op":"<=","value":80.0}])", {}},
      {"所有比赛;滚球;还没进球;60-75分钟;方向=大球;金额=50", "live", "total", "O",
       R"([{"field":"minute","op":">=","value":60.0},{"field":"minute","op":"<=","value":75.0},)"
       R"({"field":"home_score","op":"=","value":0.0},{"field":"away_score","op":"=","value":0.0}])",
       {}},
      {"所有比赛;滚球;60<=分钟<=75;方向=大球;金额=50", "live", "total", "O",
       R"([{"field":"minute","op":"<=","value":75.0}])", {kResidual + "60<="}},
      // Minutes before kick-off, with or without 内, are no match minutes.
      {"所有比赛;开赛前30分钟内;方向=主队;金额=10", "prematch", "handicap", "H",
       R"([{"field":"minutes_to_kickoff","op":"<=","value":30.0}])", {}},
      {"所有比赛;滚球;比分=1:2;方向=主队;金额=50", "live", "handicap", "H",
       R"([{"field":"home_score","op":"=","value":1.0},{"field":"away_score","op":"=","value":2.0}])", {}},
      {"所有比赛;滚球;65分钟以上;落后2球;方向=落后队;金额=50", "live", "handicap", "trailing_team",
       R"([{"field":"minute","op":">=","value":65.0},{"field":"target_goal_diff","op":"=","value":-2.0}])", {}},
      {"所有比赛;滚球;82分钟以上;方向=受让方;受让方落后1球;金额=50", "live", "handicap", "handicap_receiver",
       R"([{"field":"minute","op":">=","value":82.0},{"field":"target_goal_diff","op":"=","value":-1.0}])", {}},
      {"所有比赛;滚球;领先1球;方向=主队;金额=50", "live", "handicap", "H",
       R"([{"field":"unbound_goal_diff","op":"=","value":1.0}])", {kUnbound}},
      // The receiver's lead is not the giver's lead: refused rather than misread.
      {"所有比赛;滚球;方向=让球方;受让方领先1球;金额=50", "live", "handicap", "handicap_giver",
       R"([{"field":"unbound_goal_diff","op":"=","value":1.0}])", {kUnbound}},
      {"所有比赛;滚球;总进球>=2;方向=大球;金额=50", "live", "total", "O",
       R"([{"field":"total_goals","op":">=","value":2.0}])", {}},
      {"所有比赛;赛前;让球0.5或1;方向=主队;金额=50", "prematch", "handicap", "H",
       R"([{"field":"handicap_magnitude","op":"in","values":[0.5,1.0]}])", {}},
      // One side gives 球半: 1.5, not 让球 followed by 半.
      {"所有比赛;滚球;有一边让球半;方向=让球方;金额=50", "live", "handicap", "handicap_giver",
       R"([{"field":"handicap_magnitude","op":"=","value":1.5}])", {}},
      {"所有比赛;滚球;让球半;方向=让球方;金额=50", "live", "handicap", "handicap_giver", "[]",
       {kResidual + "让半"}},
      {"所有比赛;平手盘=排除;方向=主队;金额=50", "prematch", "handicap", "H",
       R"([{"field":"handicap_magnitude","op":">","value":0.0}])", {}},
      {"所有比赛;目标队盘口-0.5以上;方向=主队;金额=50", "prematch", "handicap", "H",
       R"([{"field":"target_handicap","op":">=","value":-0.5}])", {}},
      {"球队:曼城;曼城让球>=1;方向=指定球队;金额=50", "prematch", "handicap", "selected_team",
       R"([{"field":"selected_team_is_giver","op":"=","value":1.0},)"
       R"({"field":"handicap_magnitude","op":">=","value":1.0}])",
       {}},
  };
  // Each expectation streams the case text, so a failure names its sentence.
  for (const auto& c : cases) {
    const auto r = parse_rule_text(c.text);
    // The error lists are compared whole, so the count, the order and the exact wording of every
    // message matter.
    EXPECT_EQ(r.errors, c.errors) << c.text;
    EXPECT_EQ(r.rule["phase"], c.phase) << c.text;
    EXPECT_EQ(r.rule["market"], c.market) << c.text;
    EXPECT_EQ(r.rule["bet_target"], c.target) << c.text;
    // The conditions are compared as compact JSON text, so their order and the float form of each
    // number, such as 1.0, are part of the expectation.
    EXPECT_EQ(qiv::json::dump(r.rule["conditions"], -1), c.conditions) << c.text;
  }
}

}  // namespace
}  // namespace qiv_rule_parser_v4

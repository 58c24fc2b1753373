// The minute diagnostic line: printed only for rules with a minute condition, the
// count only at the final recheck, long texts cut, missing values shown.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "qiv_rule_runner_v3_5_auto/minute_recheck.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
namespace b = qiv_rule_runner_v3_3;

// A rule whose only condition reads minute, which is what makes a line print.
const Json kMinuteRule = {{"conditions", Json::array({Json{{"field", "minute"}, {"op", ">="}, {"value", 65}}})}};

b::GameRecord game(const std::string& gid, const std::string& clock, std::optional<long long> minute) {
  b::GameRecord g;
  g.gid = gid;
  g.clock = clock;
  g.minute = minute;
  return g;
}

// A line joins the stage, the gid cut to 40 characters, the raw clock or - when empty, and the
// parsed minute or None. The same-gid count is appended whenever one is passed, zero included.
TEST(MinuteRecheck, LinesByStageAndGame) {
  const std::string long_gid(45, '7');
  struct Case {
    const char* stage;
    b::GameRecord game;
    std::optional<int> count;
    std::string line;
  } cases[] = {
      {"初次命中", game("3456789", "2H^67", 67), std::nullopt,
       "[分钟诊断] 阶段=初次命中；gid=3456789；RETIMESET=2H^67；parse_minute=67"},
      {"最终复核", game("3456789", "2H^67", 67), 1,
       "[分钟诊断] 阶段=最终复核；gid=3456789；RETIMESET=2H^67；parse_minute=67；同gid匹配行数=1"},
      {"最终复核", game("3456789", "", std::nullopt), 0,
       "[分钟诊断] 阶段=最终复核；gid=3456789；RETIMESET=-；parse_minute=None；同gid匹配行数=0"},
      {"初次命中", game(long_gid, "1H^12", 12), std::nullopt,
       "[分钟诊断] 阶段=初次命中；gid=" + long_gid.substr(0, 40) + "；RETIMESET=1H^12；parse_minute=12"},
  };
  for (const Case& c : cases) {
    // The result is an optional that stays empty when no line applies.
    const auto line = e::minute_recheck_line(c.stage, c.game, kMinuteRule, c.count);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, c.line);
  }
}

// Conditions on other fields, or no conditions at all, give no line even at the final recheck.
TEST(MinuteRecheck, RulesWithoutAMinuteConditionPrintNothing) {
  const Json other = {{"conditions", Json::array({Json{{"field", "score_h"}, {"op", ">="}, {"value", 1}}})}};
  EXPECT_FALSE(e::minute_recheck_line("最终复核", game("1", "2H^67", 67), other, 1));
  EXPECT_FALSE(e::minute_recheck_line("最终复核", game("1", "2H^67", 67), Json::object(), 1));
}

}  // namespace
}  // namespace qiv::test

/*
 * Checks the capability decision that says whether a parsed rule may be executed automatically,
 * and the reason text that goes with it. One table covers combinations of phase, market and bet
 * target; a second test shows which other rule fields are checked before that table. Rules are
 * built from _empty_rule with only phase, market and bet_target set, so every other field keeps
 * its default.
 */
#include "qiv_rule_parser_v4/execution.hpp"

#include <gtest/gtest.h>

namespace qiv_rule_parser_v4 {
namespace {

// Starting from the empty rule keeps once_per_match, steps and snapshot at defaults that do not
// block execution, as the live handicap H row shows, so only the three tested fields vary.
Json rule_of(const char* phase, const char* market, const char* target) {
  Json r = _empty_rule("");
  r["phase"] = phase;
  r["market"] = market;
  r["bet_target"] = target;
  return r;
}

TEST(ExecutionCapability, Table) {
  const std::string live_hc = "滚球让球已验证；命中后最终报价复核再自动提交";
  const std::string pre_hc = "赛前让球 FT_order_view→FT_bet→今日注单已验证；rtype 以最终报价 fast_check 为准";
  struct Case {
    const char *phase, *market, *target;
    bool allowed;
    std::string reason;
  };
  // Live handicap accepts fixed and in-play targets but not pregame_giver or an empty target.
  // Prematch handicap rejects leading_team and trailing_team, and totals accept only O and U. Any
  // other phase or market, including a differently cased Live, falls to the generic not-open
  // reason.
  const Case cases[] = {
      {"live", "handicap", "H", true, live_hc},
      {"live", "handicap", "C", true, live_hc},
      {"live", "handicap", "leading_team", true, live_hc},
      {"live", "handicap", "trailing_team", true, live_hc},
      {"live", "handicap", "losing_team", true, live_hc},
      {"live", "handicap", "handicap_giver", true, live_hc},
      {"live", "handicap", "handicap_receiver", true, live_hc},
      {"live", "handicap", "selected_team", true, live_hc},
      {"live", "handicap", "pregame_giver", false, "滚球让球方向尚未接入"},
      {"live", "handicap", "", false, "滚球让球方向尚未接入"},
      {"live", "total", "O", true, "滚球大小球大/小均已真实验证"},
      {"live", "total", "U", true, "滚球大小球大/小均已真实验证"},
      {"live", "total", "H", false, "滚球大小球方向必须是大球或小球"},
      {"prematch", "handicap", "H", true, pre_hc},
      {"prematch", "handicap", "selected_team", true, pre_hc},
      {"prematch", "handicap", "handicap_receiver", true, pre_hc},
      {"prematch", "handicap", "leading_team", false, "赛前让球不支持领先队/落后队等滚球动态方向"},
      {"prematch", "handicap", "trailing_team", false, "赛前让球不支持领先队/落后队等滚球动态方向"},
      {"prematch", "total", "O", true, "赛前大小球大/小两个方向均已真实验证"},
      {"prematch", "total", "C", false, "赛前大小球方向必须是大球或小球"},
      {"cross_phase", "handicap", "pregame_giver", false, "当前规则类型尚未开放真实自动执行"},
      {"sequence", "total", "U", false, "当前规则类型尚未开放真实自动执行"},
      {"", "handicap", "H", false, "当前规则类型尚未开放真实自动执行"},
      {"live", "", "H", false, "当前规则类型尚未开放真实自动执行"},
      {"Live", "handicap", "H", false, "当前规则类型尚未开放真实自动执行"},  // exact texts only
  };
  for (const auto& c : cases) {
    const auto [allowed, reason] = _execution_capability(rule_of(c.phase, c.market, c.target));
    EXPECT_EQ(allowed, c.allowed) << c.phase << " " << c.market << " " << c.target;
    EXPECT_EQ(reason, c.reason) << c.phase << " " << c.market << " " << c.target;
  }
}

TEST(ExecutionCapability, StepsSnapshotAndRepetitionComeFirst) {
  Json repeat = rule_of("live", "handicap", "H");
  repeat["once_per_match"] = false;
  // once_per_match false marks a repeating rule, which is refused before the phase table is
  // consulted; a null value is refused as well.
  EXPECT_EQ(_execution_capability(repeat), std::make_pair(false, std::string("重复触发规则暂不允许真实自动执行")));
  repeat["once_per_match"] = nullptr;
  EXPECT_FALSE(_execution_capability(repeat).first);

  Json steps = rule_of("sequence", "total", "U");
  steps["steps"] = Json::array({Json::object({{"index", 1}})});
  // Steps are tested before repetition, so this repeating rule gets the multi-step reason.
  steps["once_per_match"] = false;  // the steps test comes first
  EXPECT_EQ(_execution_capability(steps), std::make_pair(false, std::string("跨阶段/多步骤规则继续只监控")));

  Json snap = rule_of("live", "handicap", "H");
  // A snapshot gives the same cross-phase reason as steps.
  snap["snapshot"] = Json::object({{"when", "kickoff_minus_1m"}});
  EXPECT_EQ(_execution_capability(snap).second, "跨阶段/多步骤规则继续只监控");

  Json missing = rule_of("live", "handicap", "H");
  missing.erase("once_per_match");  // a missing key counts as once per match
  EXPECT_TRUE(_execution_capability(missing).first);
  // A rule that is not an object is refused.
  EXPECT_FALSE(_execution_capability(Json::array()).first);
}

}  // namespace
}  // namespace qiv_rule_parser_v4

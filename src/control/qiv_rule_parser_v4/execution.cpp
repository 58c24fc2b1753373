/*
 * Decides whether a parsed rule may bet for real. Multi-step or snapshot rules, rules not limited
 * to once per match, and unknown phase and market pairs are monitor-only. Otherwise each phase and
 * market pair allows a fixed set of bet targets. Every outcome carries the reason text shown to
 * the user.
 */
#include "qiv_rule_parser_v4/execution.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace qiv_rule_parser_v4 {

namespace {

bool one_of(const std::string& v, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

std::string exact_text(const Json& rule, const char* key) {
  auto it = rule.find(key);
  // Only a real string counts; a number or any other type reads as empty and so matches no phase,
  // market or target.
  return it != rule.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::pair<bool, std::string> _execution_capability(const Json& rule) {
  if (!rule.is_object()) return {false, "当前规则类型尚未开放真实自动执行"};
  const Json steps = rule.value("steps", Json());
  const Json snapshot = rule.value("snapshot", Json());
  // A set steps or snapshot rules out real betting before any other key is checked.
  if (is_set(steps) || is_set(snapshot)) return {false, "跨阶段/多步骤规则继续只监控"};

  // A missing key counts as once per match; false, null and any value other than true
  // do not (a rule whose repetition is unclear is only monitored).
  auto once = rule.find("once_per_match");
  if (once != rule.end() && !(once->is_boolean() && once->get<bool>())) {
    return {false, "重复触发规则暂不允许真实自动执行"};
  }

  const std::string phase = exact_text(rule, "phase");
  const std::string market = exact_text(rule, "market");
  const std::string target = exact_text(rule, "bet_target");
  if (phase == "live" && market == "handicap") {
    if (one_of(target, {"H", "C", "leading_team", "trailing_team", "losing_team", "handicap_giver",
                        "handicap_receiver", "selected_team"})) {
      return {true, "滚球让球已验证；命中后最终报价复核再自动提交"};
    }
    return {false, "滚球让球方向尚未接入"};
  }
  if (phase == "live" && market == "total") {
    if (one_of(target, {"O", "U"})) return {true, "滚球大小球大/小均已真实验证"};
    return {false, "滚球大小球方向必须是大球或小球"};
  }
  // Unlike the live list, leading_team, trailing_team and losing_team are refused here;
  // pregame_giver is refused in both phases.
  if (phase == "prematch" && market == "handicap") {
    if (one_of(target, {"H", "C", "handicap_giver", "handicap_receiver", "selected_team"})) {
      return {true, "赛前让球 FT_order_view→FT_bet→今日注单已验证；rtype 以最终报价 fast_check 为准"};
    }
    return {false, "赛前让球不支持领先队/落后队等滚球动态方向"};
  }
  if (phase == "prematch" && market == "total") {
    if (one_of(target, {"O", "U"})) return {true, "赛前大小球大/小两个方向均已真实验证"};
    return {false, "赛前大小球方向必须是大球或小球"};
  }
  return {false, "当前规则类型尚未开放真实自动执行"};
}

}  // namespace qiv_rule_parser_v4

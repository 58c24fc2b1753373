/*
 * Decides whether one rule applies to one game by checking scope, phase, the market data needed,
 * then each condition in list order. The first verdict that is not a match is returned, with a
 * Chinese reason. With a trace list, every condition is still evaluated and recorded through
 * trace_entry.
 */
#include "qiv_rule_runner_v3_3/rule_match.hpp"
#include "util/json_value.hpp"

#include <exception>
#include <optional>

#include "qiv_rule_runner_v3_3/compare.hpp"
#include "qiv_rule_runner_v3_3/condition_values.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_3/fields.hpp"
#include "qiv_rule_runner_v3_3/scope.hpp"
#include "util/text_form.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

using qiv::Json;
using qiv::json::member;

// The market-data step; nullopt when it passes.
std::optional<RuleVerdict> market_verdict(const GameRecord& g, const Json& rule, const Json* snapshot) {
  const Json& market = member(rule, "market");
  // Markets other than "handicap" and "total" need no market data and pass this step.
  if (market == "handicap") {
    if (!g.handicap_magnitude) return RuleVerdict{"UNKNOWN", "让球盘口缺失"};
    const Json& target = member(rule, "bet_target");
    // Score-based targets need both scores. A level score gives neither a leader nor a trailer, so
    // the rule is a definite no-match rather than undecided.
    if (target == "leading_team" || target == "trailing_team" || target == "losing_team") {
      if (!g.score_h || !g.score_c) return RuleVerdict{"UNKNOWN", "动态方向所需比分缺失"};
      if (*g.score_h == *g.score_c) return RuleVerdict{"NO_MATCH", "当前平局，没有领先方或落后方"};
    }
    if (!g.home_odds || !g.away_odds) return RuleVerdict{"UNKNOWN", "让球赔率缺失"};
    if (resolve_side(g, rule, snapshot).empty()) return RuleVerdict{"UNKNOWN", "当前无法确定下注方向"};
  } else if (market == "total") {
    if (!g.total_value) return RuleVerdict{"UNKNOWN", "大小球盘口缺失"};
    if (!g.over_odds || !g.under_odds) return RuleVerdict{"UNKNOWN", "大小球赔率缺失"};
  }
  return std::nullopt;
}

Json trace_entry(const Json& condition, const Json& actual, std::optional<bool> verdict) {
  const Json& op = member(condition, "op");
  const bool between = op == "between";
  const bool listed = between || op == "in";
  Json entry = Json::object();
  entry["field"] = member(condition, "field");
  entry["op"] = op;
  // For "in" and "between", value is null, and only "between" fills min and max, so every entry
  // carries the same seven keys.
  entry["value"] = listed ? Json() : member(condition, "value");
  entry["min"] = between ? member(condition, "min") : Json();
  entry["max"] = between ? member(condition, "max") : Json();
  entry["actual"] = actual;
  entry["verdict"] = verdict ? Json(*verdict) : Json();
  return entry;
}

std::string field_name(const Json& field) { return field.is_string() ? field.get<std::string>() : qiv::text_form(field); }

}  // namespace

RuleVerdict rule_match_direct(const GameRecord& game, const Json& rule, const Json* snapshot, Json* condition_trace) {
  if (!scope_matches(game, rule)) return {"NO_MATCH", "比赛范围不匹配"};

  const Json& phase = member(rule, "phase");
  // Any other phase text, such as "sequence", is not checked against the game here.
  if ((phase == "live" || phase == "prematch") && phase.get_ref<const std::string&>() != game.phase_text())
    return {"NO_MATCH", "阶段不匹配"};

  if (auto market = market_verdict(game, rule, snapshot)) return *market;

  const Json& conditions = member(rule, "conditions");
  // A conditions member that is not a list cannot be evaluated: undecided, never a match.
  if (!conditions.is_null() && !conditions.is_array()) return {"UNKNOWN", "conditions 缺少必要数据"};
  // A trace that is not a list is reset to an empty list. An existing list keeps its earlier
  // entries.
  if (condition_trace != nullptr && !condition_trace->is_array()) *condition_trace = Json::array();

  std::optional<RuleVerdict> first_failure;
  for (const Json& condition : conditions.is_array() ? conditions : Json::array()) {
    const Json& field = member(condition, "field");
    Json actual;
    std::optional<bool> verdict;
    try {
      const std::string field_text = field.is_string() ? field.get<std::string>() : std::string();
      actual = to_json(condition_value(game, rule, field_text, snapshot));
      verdict = compare(actual, condition);
    } catch (const std::exception&) {
      // An error propagates when there is no trace or nothing has failed yet. Only after an
      // earlier failure is it recorded as an entry with null actual and null verdict, and the loop
      // goes on.
      if (condition_trace == nullptr || !first_failure) throw;
      condition_trace->push_back(trace_entry(condition, Json(), std::nullopt));
      continue;
    }
    if (condition_trace != nullptr) condition_trace->push_back(trace_entry(condition, actual, verdict));
    if (verdict == true) continue;
    // A nullopt comparison means data is missing (UNKNOWN). False means the value fails the
    // condition (NO_MATCH).
    RuleVerdict failure = !verdict ? RuleVerdict{"UNKNOWN", field_name(field) + " 缺少必要数据"}
                                   : RuleVerdict{"NO_MATCH", field_name(field) + " 未达到条件"};
    if (condition_trace == nullptr) return failure;
    // Later conditions are still evaluated and traced, but the first failure stays the result.
    if (!first_failure) first_failure = std::move(failure);
  }
  return first_failure ? *first_failure : RuleVerdict{"MATCH", "OK"};
}

std::string game_key(const GameRecord& game) {
  if (!game.gidm.empty()) return "GIDM:" + game.gidm;
  return "TEAM:" + norm(game.home) + "|" + norm(game.away);
}

}  // namespace qiv_rule_runner_v3_3

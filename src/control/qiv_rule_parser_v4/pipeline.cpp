#include "qiv_rule_parser_v4/pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "qiv_rule_parser_v4/conditions.hpp"
#include "qiv_rule_parser_v4/context.hpp"
#include "qiv_rule_parser_v4/direction.hpp"
#include "qiv_rule_parser_v4/execution.hpp"
#include "qiv_rule_parser_v4/market_phase.hpp"
#include "qiv_rule_parser_v4/match_scope.hpp"
#include "qiv_rule_parser_v4/normalize.hpp"
#include "qiv_rule_parser_v4/numbers.hpp"
#include "qiv_rule_parser_v4/scope.hpp"
#include "qiv_rule_parser_v4/semantic.hpp"
#include "qiv_rule_parser_v4/stake.hpp"
#include "qiv_rule_parser_v4/two_step.hpp"
#include "util/clock.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v4 {

namespace txt = qiv::text;
using qiv::Regex;

namespace {

bool one_of(const std::string& v, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

bool flag(const Json& map, const char* key) {
  auto it = map.find(key);
  return it != map.end() && it->is_boolean() && it->get<bool>();
}

// Step 16: a market that no step named follows from the direction.
void market_from_direction(Json& rule) {
  const std::string target = text_at(rule, "bet_target");
  if (is_set(rule.value("market", Json()))) return;
  if (one_of(target, {"O", "U"})) {
    rule["market"] = "total";
  } else if (one_of(target, {"H", "C", "leading_team", "trailing_team", "losing_team", "handicap_giver",
                             "handicap_receiver", "pregame_giver", "selected_team"})) {
    rule["market"] = "handicap";
  }
}

// Step 17: a market rule without any in-play wording is pre-match.
void prematch_by_default(ParseContext& ctx) {
  static const Regex kInPlay(R"(滚球|\d+\s*分钟|领先|落后|比分|总(?:进球|入球)|没有(?:进球|入球))");
  const std::string market = text_at(ctx.rule, "market");
  if (is_set(ctx.rule.value("phase", Json())) || !(market == "handicap" || market == "total")) return;
  if (kInPlay.search(ctx.text)) return;
  ctx.rule["phase"] = "prematch";
  ctx.notes.emplace_back("未写‘滚球’，按当前约定自动识别为赛前主盘口。");
}

// Step 18: "开赛前30分钟" makes the rule pre-match with a minutes-to-kick-off bound.
void minutes_before_kickoff(ParseContext& ctx) {
  static const Regex kBeforeKickoff(R"(开赛前\s*(\d+)\s*分钟)");
  auto m = kBeforeKickoff.search(ctx.text);
  if (!m) return;
  // A number too long to be a number at all would be stored as null; it is not read,
  // so the wording stays unrecognised and blocks the rule.
  const double minutes = digits_value(m->group(1));
  if (!std::isfinite(minutes)) return;
  ctx.tracker.mark_match(m, "赛前时间");
  ctx.rule["phase"] = "prematch";
  Json cond = Json::object();
  cond["field"] = "minutes_to_kickoff";
  cond["op"] = "<=";
  cond["value"] = minutes;
  ctx.rule["conditions"].push_back(std::move(cond));
}

// Error of a rule that the parser could not turn into a record that can be saved.
constexpr const char* kParseFailed = "规则解析出错，已阻止保存。";

bool holds_non_finite(const Json& value) {
  if (value.is_number_float()) return !std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const auto& member : value) {
      if (holds_non_finite(member)) return true;
    }
  }
  return false;
}

bool scope_present(const Json& scope) {
  if (flag(scope, "all") || flag(scope, "session_day")) return true;
  if (!text_at(scope.value("league", Json()), "input").empty()) return true;
  if (is_set(scope.value("league_any", Json())) && scope["league_any"].is_array()) return true;
  return !text_at(scope.value("team", Json()), "input").empty();
}

// Step 19: the rule checks, each failure one error, in this order.
void rule_checks(ParseContext& ctx) {
  const Json& rule = ctx.rule;
  auto& errors = ctx.errors;
  const Json& scope = rule["scope"];
  const std::string phase = text_at(rule, "phase");
  const std::string market = text_at(rule, "market");
  const std::string target = text_at(rule, "bet_target");
  const bool has_steps = is_set(rule.value("steps", Json()));

  if (ctx.text.find("今晚") != std::string::npos) {
    errors.emplace_back("“今晚”尚未定义明确起止时间；请改成“今天”或写明时间范围。");
  }
  if (!scope_present(scope)) errors.emplace_back("未识别比赛范围：请写“今天所有球赛”、联赛，或球队。");
  if (phase.empty()) errors.emplace_back("未明确赛前还是滚球，且无法从条件安全推断。");
  if (target.empty()) errors.emplace_back("未填写下注方向：主队/客队/领先队/落后队/让球方/受让方/大球/小球。");

  const Json stake = rule.value("stake", Json());
  if (stake.is_null() && !has_steps) {
    errors.emplace_back("未填写下注金额，例如“金额=50”。");
  } else if (!stake.is_null()) {
    // An amount that is not a number at all cannot be bet either.
    const auto v = json_to_float(stake);
    if (!v || !(*v > 0)) errors.emplace_back("下注金额必须大于0。");
  }

  for (const auto& c : rule.value("conditions", Json::array())) {
    if (text_at(c, "field") == "unbound_goal_diff") {
      errors.emplace_back("“领先/落后几球”没有绑定到具体球队或动态下注对象。");
      break;
    }
  }
  if (target == "selected_team" && text_at(scope.value("team", Json()), "input").empty()) {
    errors.emplace_back("方向=指定球队时必须指定球队。");
  }
  if (market == "total" && target != "O" && target != "U" && !has_steps) {
    errors.emplace_back("大小球规则方向必须明确为大球或小球。");
  }
  if (market == "handicap" && (target == "O" || target == "U")) {
    errors.emplace_back("让球规则不能使用大/小球方向.");
  }
  for (auto& e : _semantic_errors(rule)) errors.push_back(std::move(e));

  const std::string residual = ctx.tracker.residual();
  if (!residual.empty()) errors.push_back("仍有未识别文字，已阻止保存：" + txt::slice(residual, 0, 160));

  // Last guard: a number read from a run of hundreds of digits is an infinity, which
  // the rules file would store as null; such a rule is never saved.
  if (holds_non_finite(rule)) errors.emplace_back(kParseFailed);
}

// Step 21: the rule's name from its scope and direction.
std::string rule_name(const Json& rule) {
  const Json& scope = rule["scope"];
  std::vector<std::string> parts;
  if (flag(scope, "session_day")) parts.emplace_back(flag(scope, "unstarted_at_activation") ? "今天未开赛" : "今天");
  const Json any = scope.value("league_any", Json());
  if (any.is_array() && !any.empty()) {
    std::vector<std::string> leagues;
    for (const auto& item : any) {
      std::string input = text_at(item, "input");
      if (!input.empty()) leagues.push_back(std::move(input));
    }
    // Items without a name contribute nothing, not even an empty part.
    if (!leagues.empty()) parts.push_back(txt::join(leagues, "/"));
  } else if (std::string league = text_at(scope.value("league", Json()), "input"); !league.empty()) {
    parts.push_back(std::move(league));
  }
  if (std::string team = text_at(scope.value("team", Json()), "input"); !team.empty()) parts.push_back(std::move(team));
  const std::string target = text_at(rule, "bet_target");
  for (const auto& [t, label] : TARGET_NAME_LABELS) {
    if (t == target) parts.push_back("买" + std::string(label));
  }
  return parts.empty() ? "自定义规则" : txt::join(parts, "-");
}

// Step 25: how the rule runs.
void run_notes(ParseContext& ctx, bool allowed, const std::string& reason) {
  const Json& scope = ctx.rule["scope"];
  if (flag(scope, "session_day")) {
    ctx.notes.emplace_back("“今天”固定按 America/New_York 美东时间中午12:00至次日12:00作为一个监控周期。");
  }
  if (flag(scope, "unstarted_at_activation")) {
    ctx.notes.emplace_back("“没有开赛/未开赛”会在规则启用时锁定当时仍处于赛前列表的比赛；之后这些比赛进入滚球才参与触发。");
  }
  ctx.notes.emplace_back("缺失比分、红牌、盘口、赔率等必要数据时，执行器会返回“无法判断”，不会按0处理。");
  if (allowed) {
    ctx.notes.emplace_back("此规则可由 V4 兼容 AUTO 真实自动执行；提交前会再次读取最终报价。");
  } else {
    ctx.notes.push_back("此规则当前只允许监控：" + reason);
  }
}

// Steps 1 to 28, in order.
RuleTextParseResult parse_steps(std::string_view raw, const Json* match_scope) {
  // 1.-2. Normalised text, new rule, empty lists, new tracker.
  ParseContext ctx = ParseContext::make(raw, match_scope);
  // 3. Nothing to parse.
  if (ctx.text.empty()) return {std::move(ctx.rule), {"请输入规则文字"}, {}, {}};

  // 4.-5. Two-step and cross-phase rules (both tests always run).
  const bool seq = _sequence_parse(ctx);
  const bool cross = _cross_phase_parse(ctx);
  // 6. Scope.
  _scope_parse(ctx);
  // 7. A usable picked match scope: copied into the rule, and the rule covers it.
  if (_usable_match_scope(match_scope)) {
    ctx.rule["match_scope"] = *match_scope;
    ctx.rule["scope"]["all"] = true;
    _mark_selected_match_fixture(ctx.text, ctx.tracker, match_scope);
  }
  // 8.-9. Market words and the time label.
  _market_marker_parse(ctx);
  _time_label_parse(ctx);
  // 10. Phase and match half, for ordinary rules.
  if (!seq && !cross) {
    _phase_parse(ctx);
    _match_half_conditions(ctx);
    _second_half_goal_conditions(ctx);
  }
  // 11.-12. Direction, then the amount (which reads the direction).
  _direction_parse(ctx);
  _stake_parse(ctx);
  // 13. Conditions, for ordinary rules.
  if (!seq && !cross) {
    _minute_conditions(ctx);
    _apply_match_half_minute_window(ctx.rule);
    _score_conditions(ctx);
    _handicap_conditions(ctx);
    _total_conditions(ctx);
    _odds_conditions(ctx);
    _redcard_conditions(ctx);
  }
  // 14. Always.
  _flat_handicap_exclusion(ctx);
  _repeat_parse(ctx);
  // 15. Time-zone words.
  ctx.tracker.mark_literal("美东时间", "时区");
  ctx.tracker.mark_literal("纽约时间", "时区");
  // 16.-18. Market from the direction, pre-match by default, minutes before kick-off.
  market_from_direction(ctx.rule);
  prematch_by_default(ctx);
  if (!cross) minutes_before_kickoff(ctx);
  // 19. Checks.
  rule_checks(ctx);
  // 20. A rule without conditions.
  const Json snapshot = ctx.rule.value("snapshot", Json());
  if (!is_set(ctx.rule.value("conditions", Json())) && !is_set(ctx.rule.value("steps", Json())) &&
      snapshot.is_null()) {
    ctx.notes.emplace_back("本规则没有附加条件：匹配比赛出现可下注主盘口后，每场最多执行一次。");
  }
  // 21.-23. Name, id, parser version.
  const std::string name = rule_name(ctx.rule);
  ctx.rule["name"] = name;
  ctx.rule["id"] = clean_id(name) + "_" + std::to_string(qiv::default_clock().unix_whole_seconds());
  ctx.rule["parser_version"] = PARSER_VERSION;
  // 24. Execution capability.
  const auto [allowed, reason] = _execution_capability(ctx.rule);
  Json execution = Json::object();
  execution["real_allowed"] = allowed;
  execution["reason"] = reason;
  ctx.rule["execution"] = std::move(execution);
  // 25. Notes on how the rule runs.
  run_notes(ctx, allowed, reason);
  // 26. Recognised lines.
  std::vector<std::string> recognized = ctx.tracker.recognized_lines();
  // 27. Temporary keys never leave the parser.
  ctx.rule.erase("_direction_market");
  ctx.rule.erase("_odds_bound_target");
  // 28.
  return {std::move(ctx.rule), std::move(ctx.errors), std::move(ctx.notes), std::move(recognized)};
}

}  // namespace

RuleTextParseResult parse_rule_text(std::string_view raw, const Json* match_scope) {
  try {
    return parse_steps(raw, match_scope);
  } catch (const std::exception&) {
    // No text should get here; should a step still fail, the caller gets a rule that
    // cannot be saved rather than an exception on its (GUI or worker) thread.
    RuleTextParseResult failed{_empty_rule(""), {kParseFailed}, {}, {}};
    try {
      failed.rule["source_text"] = normalize(raw);
    } catch (const std::exception&) {
    }
    return failed;
  }
}

Json parse_result_json(const RuleTextParseResult& result) {
  Json out = Json::object();
  out["rule"] = result.rule;
  out["errors"] = result.errors;
  out["notes"] = result.notes;
  out["recognized"] = result.recognized;
  return out;
}

}  // namespace qiv_rule_parser_v4

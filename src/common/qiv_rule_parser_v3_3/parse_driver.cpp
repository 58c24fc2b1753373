/*
 * Drives one rule sentence through the extraction steps in a fixed order, then judges what they
 * built. The text is normalised and a tracker is made over it. The two-step and cross-phase forms
 * are tried first; when either matches, the phase step and the single-condition steps are skipped.
 * The scope, direction, stake and repeat steps always run. The filled rule then gets its market
 * and any pre-kick-off bound, is checked, named and given an id and an execution verdict, and
 * notes are added. The tracker's recognised lines come back with the rule.
 */
#include "qiv_rule_parser_v3_3/parse_driver.hpp"

#include <algorithm>
#include <initializer_list>

#include "qiv_rule_parser_v3_3/patterns.hpp"
#include "qiv_rule_parser_v3_3/rule_record.hpp"
#include "qiv_rule_parser_v3_3/steps.hpp"
#include "qiv_rule_parser_v3_3/text_prep.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v3_3 {

namespace {

namespace txt = qiv::text;
using qiv::Json;
using qiv::Regex;

// At most this much of the unrecognised text is quoted in the error that blocks saving.
constexpr size_t kResidualShown = 160;

bool one_of(const std::string& v, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// True only for a present boolean true; a string "true" or the number 1 counts as false.
bool flag_at(const Json& map, const char* key) {
  auto it = map.find(key);
  return it != map.end() && it->is_boolean() && it->get<bool>();
}

// A list or map with something in it.
bool filled(const Json& map, const char* key) {
  auto it = map.find(key);
  return it != map.end() && (it->is_array() || it->is_object()) && !it->empty();
}

// Step 12: the market follows from the bet target.
void complete_market(Json& rule) {
  // Over/under targets always force the total market and override any earlier one. Team targets
  // set handicap only when no market is set yet, so a cross-phase rule keeps the handicap market
  // it already has.
  const std::string target = text_at(rule, "bet_target");
  if (one_of(target, {"O", "U"})) {
    rule["market"] = "total";
  } else if (one_of(target, {"H", "C", "leading_team", "losing_team", "handicap_giver", "handicap_receiver",
                             "pregame_giver", "selected_team"}) &&
             text_at(rule, "market").empty()) {
    rule["market"] = "handicap";
  }
}

// Step 13: "开赛前N分钟" makes the rule pre-match with a minutes-to-kick-off bound.
void minutes_before_kickoff(SpanTracker& tracker, Json& rule) {
  // For example, 开赛前5分钟 sets phase to prematch and adds minutes_to_kickoff <= 5, overriding
  // whatever phase earlier steps chose. The caller skips this for cross-phase rules, whose 开赛前1分钟
  // belongs to the snapshot.
  static const Regex kBeforeKickoff = legacy_pattern("开赛前{B}({DIGITS}){B}分钟");
  auto m = tracker.search(kBeforeKickoff, "赛前时间");
  if (!m) return;
  rule["phase"] = "prematch";
  Json cond = Json::object();
  cond["field"] = "minutes_to_kickoff";
  cond["op"] = "<=";
  cond["value"] = number_value(m->group(1));
  rule["conditions"].push_back(std::move(cond));
}

// Step 14, in order.
std::vector<std::string> checks(const std::string& text, const SpanTracker& tracker, const Json& rule) {
  // Every check runs, so one sentence can collect several errors, in the order the user will see
  // them.
  static const Regex kAtKickoff("开赛(?:就|马上|立即)|一开赛");
  std::vector<std::string> errors;
  const Json& scope = rule["scope"];
  const std::string target = text_at(rule, "bet_target");
  const bool has_team = !text_at(scope["team"], "input").empty();
  const bool has_steps = filled(rule, "steps");

  if (txt::contains(text, "今晚")) errors.emplace_back("“今晚”尚未定义明确起止时间；请改成“今天”或写明时间范围。");
  if (!flag_at(scope, "all") && !flag_at(scope, "session_day") && text_at(scope["league"], "input").empty() &&
      !has_team) {
    errors.emplace_back("未识别比赛范围：请写“今天所有球赛”、联赛，或球队。");
  }
  if (text_at(rule, "phase").empty()) errors.emplace_back("未明确赛前还是滚球，且无法从条件安全推断。");
  if (target.empty()) errors.emplace_back("未填写下注方向：主队/客队/领先队/落后队/让球方/受让方/大球/小球。");
  const Json& stake = rule["stake"];
  // A stake may be missing only when steps carry their own amounts; a number of zero or below is
  // rejected.
  if (stake.is_null() && !has_steps) {
    errors.emplace_back("未填写下注金额，例如“金额=50”。");
  } else if (stake.is_number() && stake.get<double>() <= 0) {
    errors.emplace_back("下注金额必须大于0。");
  }
  const Json& conditions = rule["conditions"];
  if (std::any_of(conditions.begin(), conditions.end(),
                  [](const Json& c) { return text_at(c, "field") == "unbound_goal_diff"; })) {
    errors.emplace_back("“领先/落后几球”没有绑定到具体球队或动态下注对象。");
  }
  if (target == "selected_team" && !has_team) errors.emplace_back("方向=指定球队时必须指定球队。");
  // A total-market rule must bet O or U unless it has steps, whose directions live in the steps
  // themselves.
  if (text_at(rule, "market") == "total" && target != "O" && target != "U" && !has_steps) {
    errors.emplace_back("大小球规则方向必须明确为大球或小球。");
  }
  const std::string residual = tracker.residual();
  if (!residual.empty()) {
    errors.push_back("仍有未识别文字，已阻止保存：" + txt::slice(residual, 0, kResidualShown));
  }
  // The no-trigger check is waived when there are steps, a snapshot or an at-kick-off phrase, so
  // "开赛就买..." can be saved without conditions.
  if (conditions.empty() && !has_steps && rule["snapshot"].is_null() && !kAtKickoff.contains_match(text)) {
    errors.emplace_back("没有识别到任何触发条件；为避免无条件执行，已阻止保存。");
  }
  return errors;
}

// Step 15.
std::string rule_name(const Json& rule) {
  // Pieces go in this order: today, league, team, then 买 plus the target word, joined by "-".
  // Today's matches with target U give 今天-买小球; with no pieces the name is 自定义规则.
  const Json& scope = rule["scope"];
  std::vector<std::string> pieces;
  if (flag_at(scope, "session_day")) pieces.emplace_back("今天");
  if (auto league = text_at(scope["league"], "input"); !league.empty()) pieces.push_back(league);
  if (auto team = text_at(scope["team"], "input"); !team.empty()) pieces.push_back(team);
  const std::string target = text_at(rule, "bet_target");
  for (const auto& [key, word] : TARGET_NAME_MAP) {
    if (key == target) pieces.push_back("买" + std::string(word));
  }
  return pieces.empty() ? std::string("自定义规则") : txt::join(pieces, "-");
}

}  // namespace

LegacyParseResult parse_rule_text(std::string_view raw) {
  // 1.-3.
  const std::string text = normalize(raw);
  LegacyParseResult result{_empty_rule(text), {}, {}, {}};
  // Empty text after normalisation returns the empty rule with a single error, and no tracker is
  // made.
  if (text.empty()) {
    result.errors.emplace_back("请输入规则文字");
    return result;
  }
  SpanTracker tracker = make_tracker(text);
  Json& rule = result.rule;
  auto& notes = result.notes;

  // 4.-10.
  const bool two_step = _sequence_parse(text, tracker, rule, result.errors, notes);
  const bool cross_phase = _cross_phase_parse(text, tracker, rule, notes);
  _scope_parse(text, tracker, rule, notes);
  if (!two_step && !cross_phase) _phase_parse(text, tracker, rule, notes);
  _direction_parse(text, tracker, rule);
  _stake_parse(text, tracker, rule);
  if (!two_step && !cross_phase) {
    _minute_conditions(text, tracker, rule);
    _score_conditions(text, tracker, rule);
    _handicap_conditions(text, tracker, rule);
    _total_conditions(text, tracker, rule);
    _odds_conditions(text, tracker, rule);
    _redcard_conditions(text, tracker, rule);
  }
  _repeat_parse(text, tracker, rule);
  // 11.-13.
  tracker.mark_literal("美东时间", "时区");
  tracker.mark_literal("纽约时间", "时区");
  complete_market(rule);
  if (!cross_phase) minutes_before_kickoff(tracker, rule);
  // 14.
  result.errors = checks(text, tracker, rule);
  // 15.-17.
  const std::string name = rule_name(rule);
  rule["name"] = name;
  // The id is the cleaned name plus the current Unix second, so parsing the same text twice within
  // one second gives the same id.
  rule["id"] = clean_id(name) + "_" + std::to_string(qiv::default_clock().unix_whole_seconds());
  const ExecutionVerdict verdict = _execution_capability(rule);
  rule["execution"] = Json{{"real_allowed", verdict.real_allowed}, {"reason", verdict.reason}};
  // 18.
  if (flag_at(rule["scope"], "session_day")) {
    notes.emplace_back("“今天”固定按 America/New_York 美东时间中午12:00至次日12:00作为一个监控周期。");
  }
  notes.emplace_back("缺失比分、红牌、盘口、赔率等必要数据时，执行器会返回“无法判断”，不会按0处理。");
  if (!verdict.real_allowed) notes.push_back("此规则当前只允许监控：" + verdict.reason);
  // 19.-20.
  result.recognized = tracker.recognized_lines();
  return result;
}

// The gates run in order, and the first one that fails gives the reason: the phase must be live,
// the market handicap, with no steps or snapshot, not marked repeatable, and the target must be a
// supported side. A missing once_per_match passes. pregame_giver and over/under targets never
// reach true.
ExecutionVerdict _execution_capability(const Json& rule) {
  if (text_at(rule, "phase") != "live") return {false, "真实自动下注当前只开放已实测的滚球让球链路"};
  if (text_at(rule, "market") != "handicap") return {false, "大小球真实 FT_bet 尚未实测确认"};
  if (filled(rule, "steps") || filled(rule, "snapshot")) return {false, "跨阶段/多步骤规则先监控验证"};
  auto once = rule.find("once_per_match");
  if (once != rule.end() && once->is_boolean() && !once->get<bool>()) {
    return {false, "重复触发规则暂不允许真实自动执行"};
  }
  if (one_of(text_at(rule, "bet_target"),
             {"H", "C", "leading_team", "losing_team", "handicap_giver", "handicap_receiver", "selected_team"})) {
    return {true, "滚球让球单步骤规则，可进入已验证提交链路"};
  }
  return {false, "当前方向尚未接入已验证的滚球让球提交链路"};
}

Json parse_result_json(const LegacyParseResult& result) {
  Json out = Json::object();
  out["rule"] = result.rule;
  out["errors"] = result.errors;
  out["notes"] = result.notes;
  out["recognized"] = result.recognized;
  return out;
}

}  // namespace qiv_rule_parser_v3_3

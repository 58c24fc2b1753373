// Two-step and cross-phase rules, and whether a rule may fire more than once.
#include "qiv_rule_parser_v3_3/patterns.hpp"
#include "qiv_rule_parser_v3_3/steps.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v3_3 {

namespace {

using qiv::Json;
using qiv::Regex;

// Builds one {field, op, value} comparison, the shape used by the steps' and the rule's condition
// arrays. The value is stored as a real.
Json condition(std::string_view field, std::string_view op, double value) {
  Json c = Json::object();
  c["field"] = std::string(field);
  c["op"] = std::string(op);
  c["value"] = value;
  return c;
}

// Every step is fixed to the live total-goals market. requires_previous_success is false for step
// 1 and true for step 2, so the second bet depends on the first.
Json step(int index, std::string_view target, const Json& stake, Json trigger, Json conditions,
          bool requires_previous_success) {
  Json s = Json::object();
  s["index"] = index;
  s["phase"] = "live";
  s["market"] = "total";
  s["bet_target"] = std::string(target);
  s["stake"] = stake;
  s["trigger"] = std::move(trigger);
  s["conditions"] = std::move(conditions);
  s["requires_previous_success"] = requires_previous_success;
  return s;
}

// One minute before kick-off, note the side that gives a handicap of at least 1.
Json snapshot_spec() {
  Json s = Json::object();
  s["when"] = "kickoff_minus_1m";
  s["market"] = "handicap";
  s["condition"] = condition("handicap_magnitude", ">=", 1.0);
  s["remember"] = "handicap_giver";
  return s;
}

}  // namespace

// Reads "buy under at kick-off for A, if still no goal at minute N buy over for B". For example,
// 开赛买小球金额=50，30分钟没有进球买大球金额=80 gives stake 50, and step 2 at minute 30 with total_goals = 0 and
// stake 80. When the pattern does not match, it returns false with the rule and tracker untouched.
bool _sequence_parse(const std::string& text, SpanTracker& tracker, Json& rule,
                     std::vector<std::string>& /*errors: never written*/, Notes& notes) {
  static const Regex kTwoStep = legacy_pattern(
      "开赛就?(?:买|下)(?:小球|小){B}(?:下注金额|金额)?{B}[:=]?{B}({NUM})"
      "{GAP}"
      "({DIGITS}){B}分钟时?(?:仍然|还是)?(?:没有|无){B}(?:进球|入球)"
      "{GAP}"
      "(?:买回|买|下)(?:大球|大){B}(?:下注金额|金额)?{B}[:=]?{B}({NUM})");
  auto m = kTwoStep.search(text);
  if (!m) return false;
  tracker.mark_match(m, "两阶段规则");
  rule["phase"] = "sequence";
  rule["market"] = "total";
  rule["bet_target"] = "U";
  rule["stake"] = amount_value(m->group(1));

  Json kickoff = Json::object();
  kickoff["kind"] = "match_start";
  Json minute_reached = Json::object();
  minute_reached["kind"] = "minute_reached";
  minute_reached["minute"] = whole_value(m->group(2));
  Json steps = Json::array();
  // Step 1's stake is taken from rule["stake"], so both hold the first captured amount.
  steps.push_back(step(1, "U", rule["stake"], std::move(kickoff), Json::array(), false));
  steps.push_back(step(2, "O", amount_value(m->group(3)), std::move(minute_reached),
                       Json::array({condition("total_goals", "=", 0.0)}), true));
  rule["steps"] = std::move(steps);
  notes.emplace_back("已识别为两阶段规则；第二步只有第一步真实成功后才允许继续。");
  return true;
}

bool _cross_phase_parse(const std::string& text, SpanTracker& tracker, Json& rule, Notes& notes) {
  static const Regex kSnapshotTime = legacy_pattern("开赛前{B}1{B}分钟");
  static const Regex kThresholdAnywhere =
      legacy_pattern("(?:让球|盘口){GAP}(?:>=|大于等于|至少|不低于){B}1(?:\\.0)?{B}球?");
  static const Regex kGiverWord("的?让球方");
  static const Regex kThreshold =
      legacy_pattern("(?:让球盘口|让球|盘口){B}(?:>=|大于等于|至少|不低于){B}1(?:\\.0)?{B}球?");
  static const Regex kStrongSideBehind = legacy_pattern("(?:这支)?赛前强队{B}(?:至少)?落后{B}({DIGITS}){B}球");
  static const Regex kGiverBehind = legacy_pattern("赛前让球方{B}(?:至少)?落后{B}({DIGITS}){B}球");
  static const Regex kLiveBehind = legacy_pattern("滚球{GAP}落后{B}({DIGITS}){B}球");

  // All four cues must be present before anything is marked: the time one minute before kick-off,
  // a handicap of at least 1 anywhere, 滚球 and 赛前让球方. Otherwise it returns false with rule and
  // tracker untouched.
  if (!kSnapshotTime.contains_match(text) || !kThresholdAnywhere.contains_match(text) ||
      !qiv::text::contains(text, "滚球") || !qiv::text::contains(text, "赛前让球方")) {
    return false;
  }
  // The snapshot phrases are searched only after the gate has passed, and the results of these
  // three searches are not used.
  tracker.search(kSnapshotTime, "快照时间");
  tracker.search(kGiverWord, "赛前让球方对象");
  tracker.search(kThreshold, "赛前快照盘口");

  // The deficit is 2 goals when no "behind N" wording is found. Three wordings are tried in turn:
  // the strong side, then the pregame giver, then any live "behind".
  double deficit = 2.0;
  auto m = kStrongSideBehind.search(text);
  if (!m) m = kGiverBehind.search(text);
  if (!m) m = kLiveBehind.search(text);
  if (m) {
    tracker.mark_match(m, "滚球条件");
    deficit = number_value(m->group(1));
  }
  tracker.mark_literal("滚球", "阶段");

  rule["phase"] = "cross_phase";
  rule["market"] = "handicap";
  rule["bet_target"] = "pregame_giver";
  rule["snapshot"] = snapshot_spec();
  // The deficit becomes an upper bound: behind 2 gives target_goal_diff <= -2. A deficit of 0
  // writes 0.0 rather than -0.0.
  rule["conditions"] = Json::array({condition("target_goal_diff", "<=", deficit == 0 ? 0.0 : -deficit)});
  notes.emplace_back("已识别为赛前快照→滚球追踪规则；真实执行暂不启用，先做监控验证。");
  return true;
}

// Once-per-match wording wins when repeat wording also appears; with neither, once_per_match is
// not written here. 间隔5分钟 gives cooldown_seconds 300 through the factor 60.
void _repeat_parse(const std::string& /*text: the tracker's own*/, SpanTracker& tracker, Json& rule) {
  static const Regex kOnce = legacy_pattern("(?:每场最多|每场){B}1{B}次|每场一次");
  static const Regex kRepeat("可重复|允许重复|多次触发");
  static const Regex kInterval = legacy_pattern("间隔{B}({DIGITS}){B}分钟");
  if (tracker.search(kOnce, "次数")) {
    rule["once_per_match"] = true;
  } else if (tracker.search(kRepeat, "次数")) {
    rule["once_per_match"] = false;
  }
  if (auto m = tracker.search(kInterval, "冷却")) rule["cooldown_seconds"] = whole_value(m->group(1), 60);
}

}  // namespace qiv_rule_parser_v3_3

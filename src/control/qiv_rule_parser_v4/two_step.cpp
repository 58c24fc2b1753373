/*
 * Recognises whole-sentence rule forms and writes them into ctx.rule. The first is a two-step
 * under-then-over sequence; the second is a cross-phase rule that snapshots the pre-match handicap
 * giver and then tracks its live deficit. Repeat-count and cooldown settings are read separately.
 * The sequence and cross-phase parsers return true only when their form matched. Each marks what
 * it read on the tracker and adds a note. condition and step_record build the JSON objects that
 * both parsers share.
 */
#include "qiv_rule_parser_v4/two_step.hpp"

#include <cmath>

#include "qiv_rule_parser_v4/numbers.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v4 {

namespace {

// Digits matched by a pattern group, as an integer when whole (an absurdly long run of
// digits stays a floating-point number rather than overflowing).
Json amount_of(const qiv::RegexMatch& m, int group) { return whole_or_float(digits_value(m.group(group))); }

Json condition(std::string_view field, std::string_view op, double value) {
  Json c = Json::object();
  c["field"] = std::string(field);
  c["op"] = std::string(op);
  c["value"] = value;
  return c;
}

// Every step is fixed to the live over/under market; the trigger and conditions are moved in, and
// the stake is copied.
Json step_record(int index, std::string_view target, const Json& stake, Json trigger, Json conditions,
                 bool requires_previous) {
  Json s = Json::object();
  s["index"] = index;
  s["phase"] = "live";
  s["market"] = "total";
  s["bet_target"] = std::string(target);
  s["stake"] = stake;
  s["trigger"] = std::move(trigger);
  s["conditions"] = std::move(conditions);
  s["requires_previous_success"] = requires_previous;
  return s;
}

// The pre-match snapshot of a cross-phase rule: one minute before kick-off, remember
// the side that gives a handicap of at least one goal.
Json snapshot_spec() {
  Json s = Json::object();
  s["when"] = "kickoff_minus_1m";
  s["market"] = "handicap";
  s["condition"] = condition("handicap_magnitude", ">=", 1.0);
  s["remember"] = "handicap_giver";
  return s;
}

}  // namespace

bool _sequence_parse(ParseContext& ctx) {
  // Groups: 1 under word, 2 first amount, 3 minute, 4 over word, 5 second amount. The lazy .*?
  // gaps let other words sit between the parts.
  static const qiv::Regex re(
      R"(开赛(?:就)?(?:买|下)(小球|小)\s*(?:下注金额|金额)?\s*[:=]?\s*(\d+(?:\.\d+)?).*?(\d+)\s*分钟(?:时)?(?:仍然|还是)?(?:没有|无)\s*(?:进球|入球).*?(?:买回|买|下)(大球|大)\s*(?:下注金额|金额)?\s*[:=]?\s*(\d+(?:\.\d+)?))");
  auto m = re.search(ctx.text);
  if (!m) return false;
  ctx.tracker.mark_match(*m, "两阶段规则");

  Json& rule = ctx.rule;
  // The top-level fields mirror step 1: an under bet with the first amount.
  rule["phase"] = "sequence";
  rule["market"] = "total";
  rule["bet_target"] = "U";
  rule["stake"] = amount_of(*m, 2);

  const Json minute = amount_of(*m, 3);
  const Json second = amount_of(*m, 5);

  Json start = Json::object();
  start["kind"] = "match_start";
  Json reached = Json::object();
  reached["kind"] = "minute_reached";
  reached["minute"] = minute;

  Json steps = Json::array();
  // Take "开赛买小球金额50…30分钟没有进球买大球100". Step 1 bets U 50 at match start. Step 2 bets O 100 at minute
  // 30, only while total_goals = 0.
  steps.push_back(step_record(1, "U", rule["stake"], std::move(start), Json::array(), false));
  Json no_goal = Json::array();
  no_goal.push_back(condition("total_goals", "=", 0.0));
  steps.push_back(step_record(2, "O", second, std::move(reached), std::move(no_goal), true));
  rule["steps"] = std::move(steps);

  ctx.notes.emplace_back("已识别为两阶段规则；第二步只有第一步真实成功后才允许继续。");
  return true;
}

bool _cross_phase_parse(ParseContext& ctx) {
  static const qiv::Regex snapshot_time(R"(开赛前\s*1\s*分钟)");
  static const qiv::Regex threshold_loose(R"((?:让球|盘口).*?(?:>=|大于等于|至少|不低于)\s*1(?:\.0)?\s*球?)");
  static const qiv::Regex giver_word("(?:的)?让球方");
  static const qiv::Regex threshold(R"((?:让球盘口|让球|盘口)\s*(?:>=|大于等于|至少|不低于)\s*(1(?:\.0)?)\s*球?)");
  static const qiv::Regex strong_behind(R"((?:这支)?赛前强队\s*(?:至少)?落后\s*(\d+)\s*球)");
  static const qiv::Regex giver_behind(R"(赛前让球方\s*(?:至少)?落后\s*(\d+)\s*球)");
  static const qiv::Regex live_behind(R"(滚球.*?落后\s*(\d+)\s*球)");

  const std::string& text = ctx.text;
  // All four cues are required; if any is missing, nothing is marked or written and the caller may
  // try other parsers.
  if (!snapshot_time.contains_match(text) || !threshold_loose.contains_match(text) ||
      !qiv::text::contains(text, "滚球") || !qiv::text::contains(text, "赛前让球方")) {
    return false;
  }

  // These searches only mark spans as read; their results are not used.
  ctx.tracker.search(snapshot_time, "快照时间");
  ctx.tracker.search(giver_word, "赛前让球方对象");
  ctx.tracker.search(threshold, "赛前快照盘口");

  // 2 goals is the deficit used when no deficit wording matches.
  double deficit = 2.0;
  // The more specific wordings are tried first; the loose 滚球…落后 form is the last fallback.
  auto m = strong_behind.search(text);
  if (!m) m = giver_behind.search(text);
  if (!m) m = live_behind.search(text);
  if (m) {
    ctx.tracker.mark_match(*m, "滚球条件");
    deficit = digits_value(m->group(1));
  }
  ctx.tracker.mark_literal("滚球", "阶段");

  Json& rule = ctx.rule;
  rule["phase"] = "cross_phase";
  rule["market"] = "handicap";
  rule["bet_target"] = "pregame_giver";
  rule["snapshot"] = snapshot_spec();
  Json conditions = Json::array();
  // The deficit becomes a negative goal difference: 落后2球 gives target_goal_diff <= -2.
  conditions.push_back(condition("target_goal_diff", "<=", -deficit));
  rule["conditions"] = std::move(conditions);

  ctx.notes.emplace_back("已识别为赛前快照→滚球追踪规则；真实执行暂不启用，先做监控验证。");
  return true;
}

void _repeat_parse(ParseContext& ctx) {
  static const qiv::Regex once(
      R"((?:每场\s*[:=]?\s*最多(?:下注)?\s*(?:1|一)\s*次)|(?:每场\s*[:=]?\s*(?:只|仅)?(?:下|下注)?\s*(?:1|一)\s*次)|(?:每场一次))");
  static const qiv::Regex repeatable("(?:可重复|允许重复|多次触发)");
  static const qiv::Regex interval(R"(间隔\s*(\d+)\s*分钟)");

  // A once-per-match wording wins over a repeatable one. With neither present, once_per_match is
  // left unset.
  if (ctx.tracker.search(once, "次数")) {
    ctx.rule["once_per_match"] = true;
  } else if (ctx.tracker.search(repeatable, "次数")) {
    ctx.rule["once_per_match"] = false;
  }
  if (auto m = ctx.tracker.search(interval, "冷却")) {
    // Minutes become seconds: 间隔5分钟 gives 300.
    ctx.rule["cooldown_seconds"] = whole_or_float(digits_value(m->group(1)) * 60.0);
  }
}

}  // namespace qiv_rule_parser_v4

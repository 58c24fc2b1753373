/*
 * Reads the market (handicap or total) and the phase (live, prematch, cross_phase) into ctx.rule,
 * marking each span it reads through the tracker. In the market parse, a 玩法 clause sets total, and
 * a 市场: label then overrides it and can also set the phase. Bare market words only fill a market
 * that is still unset. The phase parse overwrites the phase whenever 滚球 or 赛前 appears, and
 * otherwise infers it from the wording.
 */
#include "qiv_rule_parser_v4/market_phase.hpp"

#include "util/regex.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v4 {

using qiv::Regex;

void _market_marker_parse(ParseContext& ctx) {
  static const Regex kPlay(R"(玩法\s*[:=]\s*(?:全场)?(?:大小球|大小)(?:主盘口|主盘)?)");
  static const Regex kLabelled(R"(市场\s*[:=]\s*(滚球让球|滚球大小球|滚球大小|赛前让球|赛前大小球|赛前大小|让球|大小球|大小))");
  static const Regex kHandicapWord("(?:赛前|滚球)让球|(?:赛前)?让球(?:盘|盘口)");
  static const Regex kTotalWord("(?:赛前|滚球)(?:大小球|大小)|(?:赛前)?(?:大小球|大小)(?:盘|盘口)");
  Json& rule = ctx.rule;

  if (ctx.tracker.search(kPlay, "玩法")) rule["market"] = "total";

  if (auto m = ctx.tracker.search(kLabelled, "市场")) {
    const std::string token = m->group(1);
    if (qiv::text::contains(token, "滚球")) {
      rule["phase"] = "live";
    } else if (qiv::text::contains(token, "赛前")) {
      rule["phase"] = "prematch";
    }
    rule["market"] = qiv::text::contains(token, "让球") ? "handicap" : "total";
  }

  // Both word pairs are marked; the first that matches decides an empty market.
  const std::pair<const Regex*, const char*> pairs[] = {{&kHandicapWord, "handicap"}, {&kTotalWord, "total"}};
  for (const auto& [pattern, market] : pairs) {
    if (!ctx.tracker.search(*pattern, "市场")) continue;
    if (!is_set(rule.value("market", Json()))) rule["market"] = market;
  }
}

void _phase_parse(ParseContext& ctx) {
  static const Regex kLive("滚球");
  static const Regex kPre("(?:赛前|开赛前)");
  static const Regex kInPlayWords(R"(\d+\s*分钟|领先|落后|比分|总(?:进球|入球)|没有(?:进球|入球))");
  static const Regex kPrematchGiver("让球盘口.*(?:下|买).*让球方");
  Json& rule = ctx.rule;

  // finditer marks every 滚球/赛前 mention, not only the first. When both appear, the rule spans both
  // phases.
  const bool live = !ctx.tracker.finditer(kLive, "阶段").empty();
  const bool pre = !ctx.tracker.finditer(kPre, "阶段").empty();
  if (live && pre) {
    rule["phase"] = "cross_phase";
  } else if (live) {
    rule["phase"] = "live";
  } else if (pre) {
    rule["phase"] = "prematch";
  } else if (kInPlayWords.search(ctx.text)) {
    rule["phase"] = "live";
    ctx.notes.emplace_back("因规则包含比赛分钟/比分状态，自动识别为滚球。");
  } else if (kPrematchGiver.search(ctx.text)) {
    rule["phase"] = "prematch";
    ctx.notes.emplace_back("按当前约定：未写“滚球”的“让球盘口…下让球方”识别为赛前。");
  }
}

void _time_label_parse(ParseContext& ctx) {
  static const Regex kTimeLabel(R"(时间\s*[:=]\s*)");
  ctx.tracker.search(kTimeLabel, "时间标签");
}

}  // namespace qiv_rule_parser_v4

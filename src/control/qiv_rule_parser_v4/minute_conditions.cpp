// Match-minute conditions: 65分钟以上, 60-75分钟, 分钟>=65, 80分钟以内, 70分钟 ...
// Minutes before kick-off (开赛前30分钟) belong to the pipeline and a repeat interval
// (间隔10分钟) to the repeat parser; neither is read here.
#include <string>
#include <vector>

#include "qiv_rule_parser_v4/condition_text.hpp"
#include "qiv_rule_parser_v4/conditions.hpp"
#include "qiv_rule_parser_v4/numbers.hpp"
#include "util/regex.hpp"

namespace qiv_rule_parser_v4 {

namespace {

using qiv::Regex;
using qiv::RegexMatch;

constexpr const char* kRangeLabel = "时间区间";
constexpr const char* kMinuteLabel = "时间";

// The wordings that other parsers own: a number of minutes right after them is not a
// match minute.
const Regex& not_match_minute_prefix() {
  static const Regex re(R"((?:开赛前|间隔)\s*$)");
  return re;
}

}  // namespace

void _minute_conditions(ParseContext& ctx) {
  const std::string& text = ctx.tracker.text();
  // Spans already turned into conditions in this call; the operator and exact passes
  // must not read them again.
  std::vector<CharSpan> minute_spans;

  auto accept = [&](const RegexMatch& m, const char* label) {
    ctx.tracker.mark_match(m, label);
    minute_spans.push_back(span_of(m));
  };
  auto consume = [&](const RegexMatch& m, const std::string& op, int group) {
    accept(m, kMinuteLabel);
    add_condition(ctx.rule, "minute", op, digits_value(m.group(group)));
  };

  // 1. Chain, only with the label word in front: 分钟:60<=分钟<=75.
  static const Regex kChain(
      R"((?:分钟|比赛分钟)\s*[:=]\s*(\d+(?:\.\d+)?)\s*(<=|<)\s*(?:比赛)?分钟\s*(<=|<)\s*(\d+(?:\.\d+)?))");
  if (auto m = kChain.search(text)) {
    accept(*m, kRangeLabel);
    add_condition(ctx.rule, "minute", m->group(2) == "<=" ? ">=" : ">", digits_value(m->group(1)));
    add_condition(ctx.rule, "minute", m->group(3), digits_value(m->group(4)));
  }

  // 2. Operator after the label word: 分钟>=65, 比赛分钟=70.
  static const Regex kOperator(R"((?:比赛分钟|分钟)\s*(>=|<=|>|<|=)\s*(\d+(?:\.\d+)?))");
  for (const auto& m : kOperator.finditer(text)) {
    if (overlaps_any(m, minute_spans)) continue;
    consume(m, m.group(1), 2);
  }

  // 3. Range: 60-75分钟, 60至75分钟, 60到75分钟.
  static const Regex kRange(R"((\d+(?:\.\d+)?)\s*(?:-|至|到)\s*(\d+(?:\.\d+)?)\s*分钟)");
  for (const auto& m : kRange.finditer(text)) {
    accept(m, kRangeLabel);
    add_condition(ctx.rule, "minute", ">=", digits_value(m.group(1)));
    add_condition(ctx.rule, "minute", "<=", digits_value(m.group(2)));
  }

  // 4. From: 65分钟以上, 65分钟后, 65分钟起.
  static const Regex kFrom(R"((\d+(?:\.\d+)?)\s*分钟\s*(以上|以后|之后|后|起))");
  for (const auto& m : kFrom.finditer(text)) consume(m, ">=", 1);

  // 5. Until: 80分钟以下, 80分钟前, 80分钟以内, and 80分钟内, which reads the same as
  // 以内 ("内" alone would otherwise fall to the filler words and leave an exact minute
  // 80). After 开赛前 or 间隔, "内" keeps its old reading: those minutes are not match
  // minutes, and the kick-off and repeat wordings are read elsewhere.
  static const Regex kUntil(R"((\d+(?:\.\d+)?)\s*分钟\s*(以下|以前|之前|前|以内|内))");
  for (const auto& m : kUntil.finditer(text)) {
    if (m.group(2) == "内" && not_match_minute_prefix().search(text_before(text, m, 12))) continue;
    consume(m, "<=", 1);
  }

  // 6. At most: 不超过80分钟, 最多80分钟.
  static const Regex kAtMost(R"((?:不超过|最多)\s*(\d+(?:\.\d+)?)\s*分钟)");
  for (const auto& m : kAtMost.finditer(text)) consume(m, "<=", 1);

  // 7. Exact minute: 70分钟, unless a pass above read it or its neighbours make it a
  // bound, a kick-off distance or an interval.
  static const Regex kExact(R"((\d+(?:\.\d+)?)\s*分钟)");
  static const Regex kAtMostBefore(R"((?:不超过|最多)\s*$)");
  static const Regex kBoundAfter(R"(\s*(?:以上|以后|之后|后|起|以下|以前|之前|前|以内))");
  for (const auto& m : kExact.finditer(text)) {
    if (overlaps_any(m, minute_spans)) continue;
    const std::string prefix = text_before(text, m, 12);
    if (not_match_minute_prefix().search(prefix)) continue;
    if (kAtMostBefore.search(prefix)) continue;
    if (kBoundAfter.match(text_after(text, m, 10))) continue;
    ctx.tracker.mark_match(m, kMinuteLabel);
    add_condition(ctx.rule, "minute", "=", digits_value(m.group(1)));
  }
}

}  // namespace qiv_rule_parser_v4

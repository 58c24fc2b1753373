/*
 * Builds this parser's span trackers, each over one sentence, sharing one filler-word pattern
 * compiled once on first use.
 */
#include "qiv_rule_parser_v4/span_tracker.hpp"

#include <utility>

namespace qiv_rule_parser_v4 {

const qiv::Regex& FILLER_RE() {
  static const qiv::Regex re(
      "(?:的|如果|那么|就|帮我|请|当前|现在|时候|时|这支|这个|该|进行|足球|比赛|球赛|队伍|球队|球|赔率|"
      "水位|主盘口|滚盘|中|内|有一边|一边|还|和|与|及|然后)");
  return re;
}

SpanTracker make_tracker(std::string text) { return SpanTracker(std::move(text), FILLER_RE()); }

}  // namespace qiv_rule_parser_v4

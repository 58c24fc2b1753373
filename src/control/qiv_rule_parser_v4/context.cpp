/*
 * Builds one parse context: the raw sentence is normalized once, and the empty rule and the
 * tracker are both made from that same normalized text.
 */
#include "qiv_rule_parser_v4/context.hpp"

#include "qiv_rule_parser_v4/normalize.hpp"

namespace qiv_rule_parser_v4 {

ParseContext ParseContext::make(std::string_view raw, const Json* match_scope) {
  std::string text = normalize(raw);
  Json rule = _empty_rule(text);
  SpanTracker tracker = make_tracker(text);
  return ParseContext{std::move(text), std::move(tracker), std::move(rule), {}, {}, match_scope};
}

}  // namespace qiv_rule_parser_v4

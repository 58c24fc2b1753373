#pragma once
// The values one parse of a rule sentence hands to every aspect parser.
#include <string>
#include <string_view>
#include <vector>

#include "qiv_rule_parser_v4/rule_record.hpp"
#include "qiv_rule_parser_v4/span_tracker.hpp"

namespace qiv_rule_parser_v4 {

struct ParseContext {
  std::string text;                  // the normalised sentence; never changed
  SpanTracker tracker;               // recognised spans of `text` and their labels
  Json rule;                         // the RuleRecord being filled in place
  std::vector<std::string> errors;   // Chinese texts; any entry blocks saving
  std::vector<std::string> notes;    // Chinese texts for the user
  const Json* match_scope = nullptr; // the caller's picked MatchScope, or none; read only

  // A context over `normalize(raw)` with a new rule, empty lists and a new tracker.
  // `match_scope` must outlive the context.
  static ParseContext make(std::string_view raw, const Json* match_scope = nullptr);
};

}  // namespace qiv_rule_parser_v4

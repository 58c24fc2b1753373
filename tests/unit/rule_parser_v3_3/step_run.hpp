#pragma once
// One extraction step run over a normalised sentence with a fresh record and tracker.
#include <string>
#include <vector>

#include "qiv_rule_parser_v3_3/rule_record.hpp"
#include "qiv_rule_parser_v3_3/steps.hpp"
#include "qiv_rule_parser_v3_3/text_prep.hpp"

namespace qiv_rule_parser_v3_3 {

using Labels = std::vector<SpanTracker::Label>;

struct StepRun {
  explicit StepRun(const std::string& raw)
      : text(normalize(raw)), tracker(make_tracker(text)), rule(_empty_rule(text)) {}
  std::string text;
  SpanTracker tracker;
  qiv::Json rule;
  Notes notes;
  std::vector<std::string> errors;
};

}  // namespace qiv_rule_parser_v3_3

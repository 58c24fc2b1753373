#pragma once
// The control program's rule parser in the shape the vendor client's rule checks take
// it (they never include the control library themselves).
#include <string>

#include "qiv_api_auth/rule_cloud.hpp"
#include "qiv_rule_parser_v4/pipeline.hpp"

namespace qiv::test {

inline qiv_api_auth::RuleParseResult local_rule_parse(const std::string& text) {
  auto r = qiv_rule_parser_v4::parse_rule_text(text);
  return qiv_api_auth::RuleParseResult{std::move(r.rule), std::move(r.errors), std::move(r.notes),
                                       std::move(r.recognized)};
}

}  // namespace qiv::test

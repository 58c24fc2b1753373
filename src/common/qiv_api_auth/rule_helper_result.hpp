#pragma once
// The rule helper's answer is never trusted as it stands: its shape is checked, the
// rule sentence it proposes is read again by the local parser, the exact score it
// recognised must agree with that reading, and the local validator must accept the
// rule. Only then is there a RuleHelperResult, and its rule is always the local
// parser's reading, never the helper's own structure.
#include <string>
#include <string_view>
#include <vector>

#include "qiv_api_auth/rule_cloud.hpp"
#include "qiv_api_auth/rule_helper.hpp"
#include "util/json_file.hpp"

namespace qiv_api_auth {

struct RuleHelperResult {
  std::string rule_text;                       // stripped
  qiv::Json recognized;                        // cleaned map, in the answer's order
  std::vector<std::string> warnings;           // stripped
  std::vector<std::string> unrecognized;       // stripped
  bool needs_confirmation = false;
  qiv::Json parsed_rule;                       // the local parser's rule record
  std::vector<std::string> parser_notes;
  std::vector<std::string> parser_recognized;
};

// Every shape error below is QivApiError RULE_VALIDATION_ERROR with status 502.

// The object holding the rule fields: the answer itself, else its "data", else its
// "result", the first that is an object with a text "rule_text".
const qiv::Json& _rule_helper_payload(const qiv::Json& payload);

// The stripped rule text of an answer or a rule object: 1 to 4000 characters.
std::string extract_helper_rule_text(const qiv::Json& payload);

// The stripped texts under `name`: a list of at most 20 texts of 1 to 500 characters.
std::vector<std::string> _rule_helper_string_list(const qiv::Json& candidate, std::string_view name);

// Checks one answer as described above. Local refusals are RuleSyncError with the
// reason; a failing parser or validator counts as a refusal.
RuleHelperResult validate_rule_helper_result(const qiv::Json& payload, const RuleParser& parser,
                                             const RuleValidator& validator);

}  // namespace qiv_api_auth

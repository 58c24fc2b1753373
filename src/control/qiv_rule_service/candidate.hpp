#pragma once
// The candidate resolver of a TXT file's typed fixture: when no catalog match at the
// typed kick-off carries the typed names, the rule helper is asked to map the fixture
// onto one of the supplied catalog ids. Its answer is untrusted text: only an exact
// supplied id, or an explicit "none", is accepted; nothing is compared fuzzily.
#include <optional>
#include <string>
#include <string_view>

#include "qiv_api_auth/session.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_service {

// The answer that named an id which was not supplied.
inline constexpr std::string_view INVALID_CANDIDATE = "__INVALID_CANDIDATE__";

// The rule-helper request text: the instruction, the fixture and the candidate rows,
// three lines, compact JSON with every value a text.
std::string match_candidate_prompt(const qiv::Json& fields, const qiv::Json& candidates);

// The reading of a helper answer's trimmed text against the allowed ids: an allowed
// id, INVALID_CANDIDATE, or none.
std::optional<std::string> candidate_from_answer(const std::string& answer_text, const qiv::Json& candidates);

// `fields`: the file's TxtScopeFields; `candidates`: the catalog match items at the
// kick-off. No allowed id: none without any request. Otherwise the session check and
// one request (asked again once for a passing fault, a time-out included).
std::optional<std::string> resolve_match_candidate_with_rule_helper(qiv_api_auth::AuthManager& api_manager,
                                                                    const qiv::Json& fields,
                                                                    const qiv::Json& candidates);

}  // namespace qiv_rule_service

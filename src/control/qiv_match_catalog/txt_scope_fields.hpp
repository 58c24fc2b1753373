#pragma once
// The scope clauses of a rule text file (TXT inbox): the labelled fields "联赛",
// "球队", "开赛时间", "比赛", "主队", "客队", "时区" and the explicit all-matches
// clause, read into one record; the betting body with every scope clause removed; the
// time-zone check; and the failure that shows the user's own input back. Pure
// functions over NFKC text.
#include <string>

#include "qiv_match_catalog/scope_error.hpp"
#include "util/json_file.hpp"

namespace qiv_match_catalog {

// {"all", "league", "team", "kickoff", "fixture", "home", "away", "timezone"}: cleaned
// texts, "" when absent.
qiv::Json extract_txt_scope_fields(const qiv::Json& text);
// The text without its scope clauses and its all-matches clause, the remaining clauses
// joined by "；".
std::string extract_txt_betting_rule_body(const qiv::Json& text);

// Text form; runs of CR, LF and NUL as one blank; trimmed; at most 160 characters.
std::string _safe_field(const qiv::Json& value);
// The cleaned value of the first clause labelled `name`; "" when none. A value (and the
// blanks around its separator) never runs over a line break.
std::string _field(const std::string& text, const std::string& name);
// The first clause that declares all matches ("全部比赛", "范围：今天所有球赛", ...),
// cleaned; "" when none.
std::string _explicit_all_scope_clause(const qiv::Json& text);
// Passes for "" and America/New_York ("美东", "ET", "America/New_York" in any
// spelling); else UNSUPPORTED_TIMEZONE.
void _validate_requested_timezone(const std::string& timezone);
// The failure with the input lines (输入联赛=, 输入开赛时间=, 输入主队=, 输入客队=) of
// the non-empty fields appended to the reason; returned, not raised.
ScopeResolutionError _scope_failure(const std::string& code, const std::string& reason, const qiv::Json& fields);

}  // namespace qiv_match_catalog

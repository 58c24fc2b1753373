#pragma once
// Binding a TXT file's resolved match scope into the rule read from its rule body, and
// checking the rule again. A team request takes its structured team (with the accepted
// names) from the local parser's reading of the whole file, never from the helper.
#include <string>

#include "qiv_match_catalog/txt_scope_resolution.hpp"
#include "qiv_rule_service/analysis.hpp"

namespace qiv_rule_service {

// `analysis` with parsed_rule replaced by the bound rule; `analysis` is not changed.
// Rejections throw std::invalid_argument: "MATCH_SCOPE_INVALID：TXT球队范围无法结构化。"
// or the first five validation errors joined by "；". Null parser / validator take the
// defaults.
RuleHelperResult apply_txt_scope_semantics(const RuleHelperResult& analysis, const std::string& source_text,
                                           const qiv_match_catalog::ScopeResolution& resolution,
                                           const ScopedRuleParser& parser = nullptr,
                                           const RuleValidator& validator = nullptr);

}  // namespace qiv_rule_service

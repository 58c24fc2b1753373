#pragma once
// Rule analysis without a window: one rule body becomes one validated reading. The
// vendor's rule helper is asked once; when its answer cannot be used (a time-out, a
// malformed or locally refused answer, or an answer that still carries warnings or
// unrecognised text) the local parser reads the body instead. Failures of the service
// itself (no session, unreachable, rate limit, ...) end the analysis with that error.
// Every step is reported as an event to the caller's receiver, on the caller's thread.
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qiv_api_auth/rule_cloud.hpp"
#include "qiv_api_auth/rule_helper_result.hpp"
#include "qiv_api_auth/session.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_service {

using qiv_api_auth::RuleHelperResult;

// The local parser with an optional match scope (null: none); the four parts of its reading.
using ScopedRuleParser =
    std::function<qiv_api_auth::RuleParseResult(const std::string& text, const qiv::Json* match_scope)>;
using RuleValidator = qiv_api_auth::RuleValidator;
// One progress event: its name and its fields (ai_call_count an integer, the rest texts).
using EventCallback = std::function<void(const std::string& event, const qiv::Json& fields)>;

// Production defaults: the control program's rule parser and the engine's validator.
qiv_api_auth::RuleParseResult default_rule_parser(const std::string& text, const qiv::Json* match_scope);
std::vector<std::string> default_rule_validator(const qiv::Json& rule);

// Codes of the helper after which the local analysis may run.
inline constexpr std::string_view SMART_SEMANTIC_ERROR_CODES[] = {"RULE_VALIDATION_ERROR", "RULE_HELPER_TIMEOUT",
                                                                  "RULE_HELPER_BAD_RESPONSE"};

struct SmartRuleParseResult {
  RuleHelperResult analysis;
  std::string method;  // "primary" or "fallback"
  int ai_call_count = 1;
  std::string primary_failure_reason;  // empty for "primary"
  // For a fallback taken because the helper's accepted answer still had warnings or
  // unrecognised text: that answer, kept for callers that show or judge it.
  std::optional<RuleHelperResult> unused_primary;
};

// The whole analysis (see the file comment). Null parser / validator take the defaults;
// a null callback emits nothing. Raises the helper's own error or the local RuleSyncError.
SmartRuleParseResult smart_parse_rule_body(qiv_api_auth::AuthManager& api_manager, const std::string& natural_text,
                                           const qiv::Json* selected_scope = nullptr,
                                           const ScopedRuleParser& parser = nullptr,
                                           const RuleValidator& validator = nullptr,
                                           const EventCallback& event_callback = nullptr);

// The helper's reading: session check, one request (a time-out is not repeated), the
// local check of the answer. Any error propagates unchanged.
RuleHelperResult analyze_rule_text(qiv_api_auth::AuthManager& api_manager, const std::string& natural_text,
                                   const qiv::Json* selected_scope = nullptr, const ScopedRuleParser& parser = nullptr,
                                   const RuleValidator& validator = nullptr);

// The local reading; every refusal is a RuleSyncError (a failing parser or validator
// is its cause, nested).
RuleHelperResult _local_rule_analysis(const std::string& natural_text, const qiv::Json* selected_scope,
                                      const ScopedRuleParser& parser, const RuleValidator& validator);

// Whether the error of the helper's reading allows the local reading: a RuleSyncError,
// or a vendor error whose code is in `codes` (default SMART_SEMANTIC_ERROR_CODES).
bool _smart_semantic_failure(const std::exception_ptr& error);
bool _smart_semantic_failure(const std::exception_ptr& error, std::span<const std::string_view> codes);
// "PRIMARY_WARNINGS", "PRIMARY_UNRECOGNIZED" or "".
std::string _smart_result_fallback_reason(const RuleHelperResult& result);

// Why an unattended import must refuse this reading: ("AI_PARSE_FAILED", message), or none.
std::optional<std::pair<std::string, std::string>> headless_analysis_error(const RuleHelperResult& result);

// The first five texts joined by "；".
std::string join_first_five(const std::vector<std::string>& texts);

}  // namespace qiv_rule_service

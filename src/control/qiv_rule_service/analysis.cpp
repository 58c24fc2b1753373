/*
 * Turns one natural-language rule body into a validated rule reading. The remote rule helper is
 * tried first, and the local parser and validator take over when the helper's answer cannot be
 * used. smart_parse_rule_body sets the order of work. analyze_rule_text sends the text with
 * RULE_HELPER_TIMEOUT removed from the retry list, then checks the answer locally through the
 * scoped parser. A result with no warnings and no unrecognised text returns as "primary".
 * Warnings, unrecognised text, a RuleSyncError or a code in SMART_SEMANTIC_ERROR_CODES send
 * control to _local_rule_analysis, where every refusal is a RuleSyncError. Each step is reported
 * through emit.
 */
#include "qiv_rule_service/analysis.hpp"

#include <algorithm>

#include "qiv_api_auth/errors.hpp"
#include "qiv_api_auth/rule_helper.hpp"
#include "qiv_rule_parser_v4/pipeline.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_validation.hpp"
#include "util/text.hpp"

namespace qiv_rule_service {

using qiv::Json;
using qiv_api_auth::QivApiError;
using qiv_api_auth::RuleSyncError;

namespace {

// Every event gets ai_call_count 1, overwriting any value already in fields, to match the count
// that smart_parse_rule_body returns. A null callback returns before the fields are touched.
void emit(const EventCallback& callback, const std::string& event, Json fields = Json::object()) {
  if (!callback) return;
  fields["ai_call_count"] = 1;
  callback(event, fields);
}

// A null std::function takes the production parser, so callers can pass nullptr through every
// layer.
ScopedRuleParser parser_or_default(const ScopedRuleParser& parser) {
  return parser ? parser : ScopedRuleParser(default_rule_parser);
}

RuleValidator validator_or_default(const RuleValidator& validator) {
  return validator ? validator : RuleValidator(default_rule_validator);
}

// The shared retry codes without RULE_HELPER_TIMEOUT, so a time-out is not repeated here. That
// code is in SMART_SEMANTIC_ERROR_CODES, so the local reading takes over after it instead. The
// list is rebuilt on each call.
std::vector<std::string> analysis_retry_codes() {
  std::vector<std::string> codes;
  for (std::string_view code : qiv_api_auth::RULE_HELPER_RETRY_CODES) {
    if (code != "RULE_HELPER_TIMEOUT") codes.emplace_back(code);
  }
  return codes;
}

// Reduces any captured error to the helper's failure code, which becomes the event reason and
// primary_failure_reason.
std::string failure_code(const std::exception_ptr& error) {
  return qiv_api_auth::rule_helper_failure_info(error).code;
}

}  // namespace

// Moves the v4 parser's four parts into the auth layer's RuleParseResult, in the order rule,
// errors, notes, recognized.
qiv_api_auth::RuleParseResult default_rule_parser(const std::string& text, const Json* match_scope) {
  auto r = qiv_rule_parser_v4::parse_rule_text(text, match_scope);
  return {std::move(r.rule), std::move(r.errors), std::move(r.notes), std::move(r.recognized)};
}

std::vector<std::string> default_rule_validator(const Json& rule) {
  return qiv_rule_runner_v3_5_auto::validate_rule(rule);
}

// Caps the listed texts at five; for example eight errors give the first five joined by the
// full-width semicolon.
std::string join_first_five(const std::vector<std::string>& texts) {
  const size_t n = std::min<size_t>(texts.size(), 5);
  return qiv::text::join(std::vector<std::string>(texts.begin(), texts.begin() + static_cast<long>(n)), "；");
}

RuleHelperResult analyze_rule_text(qiv_api_auth::AuthManager& api_manager, const std::string& natural_text,
                                   const Json* selected_scope, const ScopedRuleParser& parser,
                                   const RuleValidator& validator) {
  // The saved session is fetched first; its access token authorises the helper request.
  auto session = api_manager.require_saved();
  qiv_api_auth::RuleHelperRetryOptions options;
  options.retry_codes = analysis_retry_codes();
  Json answer =
      qiv_api_auth::request_rule_helper_with_retry(api_manager.client(), session->access_token, natural_text, options);
  const ScopedRuleParser scoped_parser = parser_or_default(parser);
  // The scope is copied, and has_scope keeps a null scope apart from a present one, so the lambda
  // passes nullptr exactly when the caller did. The lambda captures by reference and is used only
  // within this call.
  const Json scope = selected_scope ? *selected_scope : Json();
  const bool has_scope = selected_scope != nullptr;
  qiv_api_auth::RuleParser one_text = [&](const std::string& text) {
    return scoped_parser(text, has_scope ? &scope : nullptr);
  };
  // validate_rule_helper_result gets the answer, the single-text parser and the chosen validator;
  // its result or error passes through unchanged.
  return qiv_api_auth::validate_rule_helper_result(answer, one_text, validator_or_default(validator));
}

RuleHelperResult _local_rule_analysis(const std::string& natural_text, const Json* selected_scope,
                                      const ScopedRuleParser& parser, const RuleValidator& validator) {
  const ScopedRuleParser p = parser_or_default(parser);
  const RuleValidator v = validator_or_default(validator);
  qiv_api_auth::RuleParseResult parsed;
  // Any parser exception is rethrown as a RuleSyncError with the original nested, so every local
  // refusal has that one type.
  try {
    parsed = p(natural_text, selected_scope);
  } catch (...) {
    std::throw_with_nested(RuleSyncError("本地 V4 fallback 无法解析规则正文，禁止保存。"));
  }
  // A reading with any parse error is refused before validation; the message lists at most five
  // errors.
  if (!parsed.errors.empty()) {
    throw RuleSyncError("本地 V4 fallback 未能完整解析规则正文，禁止保存：" + join_first_five(parsed.errors));
  }
  std::vector<std::string> errors;
  try {
    errors = v(parsed.rule);
  } catch (...) {
    std::throw_with_nested(RuleSyncError("本地 V4 fallback 未通过 validator 校验，禁止保存。"));
  }
  if (!errors.empty()) {
    throw RuleSyncError("本地 V4 fallback 未通过 validator 校验，禁止保存：" + join_first_five(errors));
  }
  // The local result always needs confirmation and has an empty recognized object. The parser's
  // own notes and recognized parts go to the parser_ fields, and rule_text is the stripped body.
  RuleHelperResult result;
  result.rule_text = qiv::text::strip(natural_text);
  result.recognized = Json::object();
  result.needs_confirmation = true;
  result.parsed_rule = std::move(parsed.rule);
  result.parser_notes = std::move(parsed.notes);
  result.parser_recognized = std::move(parsed.recognized);
  return result;
}

bool _smart_semantic_failure(const std::exception_ptr& error) {
  return _smart_semantic_failure(error, SMART_SEMANTIC_ERROR_CODES);
}

// Classifies the error by rethrowing it. A RuleSyncError always allows the fallback, a QivApiError
// allows it only when its code is in codes, and any other exception never does. For example, a
// QivApiError coded RULE_HELPER_TIMEOUT gives true with the default codes.
bool _smart_semantic_failure(const std::exception_ptr& error, std::span<const std::string_view> codes) {
  try {
    std::rethrow_exception(error);
  } catch (const RuleSyncError&) {
    return true;
  } catch (const QivApiError& e) {
    return std::find(codes.begin(), codes.end(), e.code()) != codes.end();
  } catch (...) {
    return false;
  }
}

// Warnings are checked first, so a result with both warnings and unrecognised text reports
// PRIMARY_WARNINGS. An empty reason accepts the primary reading.
std::string _smart_result_fallback_reason(const RuleHelperResult& result) {
  if (!result.warnings.empty()) return "PRIMARY_WARNINGS";
  if (!result.unrecognized.empty()) return "PRIMARY_UNRECOGNIZED";
  return "";
}

SmartRuleParseResult smart_parse_rule_body(qiv_api_auth::AuthManager& api_manager, const std::string& natural_text,
                                           const Json* selected_scope, const ScopedRuleParser& parser,
                                           const RuleValidator& validator, const EventCallback& event_callback) {
  emit(event_callback, "PRIMARY_BEGIN");
  emit(event_callback, "AI_CALL", Json{{"purpose", "RULE_ANALYSIS"}});
  std::string reason;
  std::optional<RuleHelperResult> unused_primary;
  // An accepted primary returns at once. One with warnings or unrecognised text is kept in
  // unused_primary and falls through with reason set.
  try {
    RuleHelperResult primary = analyze_rule_text(api_manager, natural_text, selected_scope, parser, validator);
    reason = _smart_result_fallback_reason(primary);
    if (reason.empty()) {
      emit(event_callback, "PRIMARY_OK");
      emit(event_callback, "FINAL", Json{{"method", "primary"}});
      return SmartRuleParseResult{std::move(primary), "primary", 1, "", std::nullopt};
    }
    unused_primary = std::move(primary);
  } catch (...) {
    // An error that does not allow the fallback is reported and rethrown unchanged. An allowed one
    // falls through with its failure code as the reason.
    const std::exception_ptr error = std::current_exception();
    reason = failure_code(error);
    if (!_smart_semantic_failure(error)) {
      emit(event_callback, "PRIMARY_FAILED", Json{{"reason", reason}});
      throw;
    }
  }
  // Both fallback routes share these events; reason is either a PRIMARY_ value or the helper's
  // failure code.
  emit(event_callback, "PRIMARY_FAILED", Json{{"reason", reason}});
  emit(event_callback, "FALLBACK_BEGIN", Json{{"method", "local_v4"}, {"reason", reason}});
  RuleHelperResult local;
  try {
    local = _local_rule_analysis(natural_text, selected_scope, parser, validator);
  } catch (...) {
    emit(event_callback, "FALLBACK_FAILED");
    emit(event_callback, "FINAL", Json{{"method", "failed"}});
    throw;
  }
  emit(event_callback, "FALLBACK_OK");
  emit(event_callback, "FINAL", Json{{"method", "fallback"}});
  return SmartRuleParseResult{std::move(local), "fallback", 1, reason, std::move(unused_primary)};
}

// Warnings take precedence over unrecognised text, as in _smart_result_fallback_reason; both give
// the code AI_PARSE_FAILED, and the unrecognised case puts a fixed label before its list.
std::optional<std::pair<std::string, std::string>> headless_analysis_error(const RuleHelperResult& result) {
  if (!result.warnings.empty()) return std::make_pair(std::string("AI_PARSE_FAILED"), join_first_five(result.warnings));
  if (!result.unrecognized.empty()) {
    return std::make_pair(std::string("AI_PARSE_FAILED"), "仍有未识别内容：" + join_first_five(result.unrecognized));
  }
  return std::nullopt;
}

}  // namespace qiv_rule_service

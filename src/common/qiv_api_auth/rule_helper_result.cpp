/*
 * Checks one rule-helper answer before anything from it can be kept. validate_rule_helper_result
 * first finds the object holding the rule fields. It then checks the optional status, the rule
 * text, the recognized map, the needs_confirmation flag and the two text lists against fixed count
 * and length limits. Any shape fault ends in shape_error, a QivApiError RULE_VALIDATION_ERROR with
 * status 502. After that, the text is read again by the local parser, the helper's exact score is
 * compared with the parser's conditions, and the validator runs on the parsed rule. These local
 * refusals are RuleSyncError with a reason listing at most five errors.
 */
#include "qiv_api_auth/rule_helper_result.hpp"

#include <cmath>
#include <map>
#include <optional>

#include "util/json_value.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_api_auth {

using qiv::Json;
using qiv::json::is_empty_value;
// Used as a pointer lookup; the code below checks the pointer before every read, and as_number
// accepts a null pointer directly.
static constexpr auto& field = qiv::json::find_member;

namespace {

constexpr size_t kMaxRuleText = 4000;   // characters
constexpr size_t kMaxListEntries = 20;
constexpr size_t kMaxEntryText = 500;   // characters, list entries and recognised texts
constexpr size_t kMaxRecognizedName = 80;
constexpr size_t kErrorsShown = 5;
// Goal counts above this are not whole numbers a double tells apart.
constexpr double kMaxGoals = 9007199254740992.0;  // 2^53

constexpr std::string_view kParserRefused = "规则解释结果未通过本地 V4 parser 校验，禁止保存。";
constexpr std::string_view kParserRefusedWith = "规则解释结果未通过本地 V4 parser 校验，禁止保存：";
constexpr std::string_view kScoreMismatch = "规则解释结果中的精确比分与本地 V4 parser 结果不一致，禁止保存。";
constexpr std::string_view kValidatorRefused = "规则解释结果未通过本地 validator 校验，禁止保存。";
constexpr std::string_view kValidatorRefusedWith = "规则解释结果未通过本地 validator 校验，禁止保存：";

[[noreturn]] void shape_error() { throw QivApiError(errors::RULE_VALIDATION_ERROR, 502); }

std::string first_errors(const std::vector<std::string>& errors) {
  // Taking the minimum keeps the slice inside the vector when there are fewer than five errors;
  // seven errors show only the first five.
  std::vector<std::string> shown(errors.begin(), errors.begin() + std::min(errors.size(), kErrorsShown));
  return qiv::text::join(shown, "；");
}

// A JSON value read as a number the way the answer may write one: numbers, true/false
// (1/0) and decimal texts; none for anything else and for non-finite values.
std::optional<double> as_number(const Json* v) {
  if (!v) return std::nullopt;
  // Booleans read as 1 or 0, so a goal count written as true counts as 1.
  if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
  if (v->is_number()) {
    const double d = v->get<double>();
    // Infinity and NaN give none, which goals() then refuses.
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
  }
  if (v->is_string()) return qiv::read_decimal(v->get_ref<const std::string&>());
  return std::nullopt;
}

long long goals(const Json* v) {
  const std::optional<double> n = as_number(v);
  // Missing, negative, fractional and above-2^53 values are all refused. For example, "2" gives 2,
  // 2.5 is refused, and true gives 1.
  if (!n || *n < 0 || *n != std::floor(*n) || *n > kMaxGoals) shape_error();
  return static_cast<long long>(*n);
}

Json cleaned_score_condition(const Json& value) {
  // Any key besides type, home and away refuses the whole condition. The cleaned copy is rebuilt,
  // so only these three keys, with whole numbers, reach the result.
  for (const auto& [key, _] : value.items()) {
    if (key != "type" && key != "home" && key != "away") shape_error();
  }
  const Json* type = field(value, "type");
  // The type is compared through its text form, and a missing type compares as empty text, so it
  // fails.
  if ((type ? qiv::text_form(*type) : std::string()) != "exact") shape_error();
  Json cleaned = Json::object();
  cleaned["type"] = "exact";
  cleaned["home"] = goals(field(value, "home"));
  cleaned["away"] = goals(field(value, "away"));
  return cleaned;
}

Json cleaned_recognized(const Json& recognized) {
  Json cleaned = Json::object();
  for (const auto& [name, value] : recognized.items()) {
    // Names are counted in characters; one longer than 80 refuses the whole answer.
    if (qiv::text::length(name) > kMaxRecognizedName) shape_error();
    // Only score_condition may be a map. Arrays and binary values are always refused, and strings
    // over 500 characters are refused. Numbers, booleans and null are copied as they are.
    if (value.is_object()) {
      if (name != "score_condition") shape_error();
      cleaned[name] = cleaned_score_condition(value);
      continue;
    }
    if (value.is_array() || value.is_binary()) shape_error();
    if (value.is_string() && qiv::text::length(value.get_ref<const std::string&>()) > kMaxEntryText) shape_error();
    cleaned[name] = value;
  }
  return cleaned;
}

void check_status(const Json& payload) {
  const Json* status = field(payload, "status");
  // A missing or empty status passes. Otherwise only "ok" is accepted after trimming and
  // lowercasing, so " OK " passes.
  if (is_empty_value(status)) return;
  if (qiv::text::lower(qiv::text::strip(qiv::text_form(*status))) != "ok") shape_error();
}

// The exact score the local reading holds: the last "=" condition on each of
// home_score and away_score, truncated to whole goals.
std::optional<std::pair<long long, long long>> local_exact_score(const Json& rule) {
  std::map<std::string, const Json*> values;
  const Json* conditions = field(rule, "conditions");
  if (conditions && conditions->is_array()) {
    for (const Json& c : *conditions) {
      const Json* f = field(c, "field");
      const Json* op = field(c, "op");
      if (!f || !op || !f->is_string() || !op->is_string()) continue;
      const std::string& name = f->get_ref<const std::string&>();
      const std::string& o = op->get_ref<const std::string&>();
      // A later matching condition overwrites an earlier one in the map, which is why the last "="
      // or "==" condition wins.
      if ((name == "home_score" || name == "away_score") && (o == "=" || o == "==")) values[name] = field(c, "value");
    }
  }
  // NaN stands for a value that is missing or not a number.
  auto whole = [&](const char* name) {
    auto it = values.find(name);
    const double n = it == values.end() ? NAN : as_number(it->second).value_or(NAN);
    // fabs(NaN) <= kMaxGoals is false, so a missing or non-numeric value, or one above 2^53, stays
    // NaN. Values in range are truncated: 2.7 gives 2 and -1.5 gives -1.
    return std::fabs(n) <= kMaxGoals ? std::trunc(n) : NAN;
  };
  const double home = whole("home_score"), away = whole("away_score");
  // If either side is missing, the result is none, and validate_rule_helper_result treats that as
  // a score mismatch.
  if (std::isnan(home) || std::isnan(away)) return std::nullopt;
  return std::make_pair(static_cast<long long>(home), static_cast<long long>(away));
}

}  // namespace

const Json& _rule_helper_payload(const Json& payload) {
  auto holds_rule_text = [](const Json* candidate) {
    const Json* text = candidate ? field(*candidate, "rule_text") : nullptr;
    return text && text->is_string();
  };
  // The answer itself is checked before its wrappers, and "data" before "result". A candidate
  // whose rule_text is not a text is skipped.
  if (holds_rule_text(&payload)) return payload;
  for (std::string_view wrapper : {"data", "result"}) {
    const Json* candidate = field(payload, wrapper);
    if (holds_rule_text(candidate)) return *candidate;
  }
  // shape_error never returns, so control cannot fall off the end of this function.
  shape_error();
}

std::string extract_helper_rule_text(const Json& payload) {
  const Json& rule_object = _rule_helper_payload(payload);
  // rule_text is known to exist as a text here, because _rule_helper_payload only returns an
  // object that holds one.
  std::string text = qiv::text::strip(field(rule_object, "rule_text")->get_ref<const std::string&>());
  // Text that is only whitespace strips to empty and is refused.
  if (text.empty() || qiv::text::length(text) > kMaxRuleText) shape_error();
  return text;
}

std::vector<std::string> _rule_helper_string_list(const Json& candidate, std::string_view name) {
  const Json* list = field(candidate, name);
  // A missing list is a shape fault, while an empty list is accepted and gives no entries.
  if (!list || !list->is_array() || list->size() > kMaxListEntries) shape_error();
  std::vector<std::string> out;
  for (const Json& entry : *list) {
    if (!entry.is_string()) shape_error();
    std::string text = qiv::text::strip(entry.get_ref<const std::string&>());
    if (text.empty() || qiv::text::length(text) > kMaxEntryText) shape_error();
    out.push_back(std::move(text));
  }
  return out;
}

RuleHelperResult validate_rule_helper_result(const Json& payload, const RuleParser& parser,
                                             const RuleValidator& validator) {
  const Json& rule_object = _rule_helper_payload(payload);
  // The status is read from the outer answer, not from a wrapped "data" or "result" object.
  check_status(payload);
  RuleHelperResult result;
  // Passing rule_object repeats the payload lookup, which returns that same object because it
  // holds rule_text itself.
  result.rule_text = extract_helper_rule_text(rule_object);

  const Json* recognized = field(rule_object, "recognized");
  const Json* needs_confirmation = field(rule_object, "needs_confirmation");
  if (!recognized || !recognized->is_object() || !needs_confirmation || !needs_confirmation->is_boolean()) {
    shape_error();
  }
  result.recognized = cleaned_recognized(*recognized);
  result.needs_confirmation = needs_confirmation->get<bool>();
  result.warnings = _rule_helper_string_list(rule_object, "warnings");
  result.unrecognized = _rule_helper_string_list(rule_object, "unrecognized");

  RuleParseResult parsed;
  try {
    // A missing parser and a parser that throws both give the same generic refusal, and the
    // exception's own text is dropped.
    if (!parser) throw std::logic_error("no parser");
    parsed = parser(result.rule_text);
  } catch (const std::exception&) {
    throw RuleSyncError(std::string(kParserRefused));
  }
  if (!parsed.errors.empty()) throw RuleSyncError(std::string(kParserRefusedWith) + first_errors(parsed.errors));

  // recognized has already been cleaned, so a score_condition map here always holds whole-number
  // home and away values for at() to find.
  if (const Json* score = field(result.recognized, "score_condition"); score && score->is_object()) {
    const auto local = local_exact_score(parsed.rule);
    // If the parser found no exact score at all, that counts as a mismatch too.
    if (!local || local->first != score->at("home").get<long long>() ||
        local->second != score->at("away").get<long long>()) {
      throw RuleSyncError(std::string(kScoreMismatch));
    }
  }

  std::vector<std::string> refusals;
  try {
    if (!validator) throw std::logic_error("no validator");
    // The validator checks the parser's rule record, never the helper's own structure.
    refusals = validator(parsed.rule);
  } catch (const std::exception&) {
    throw RuleSyncError(std::string(kValidatorRefused));
  }
  if (!refusals.empty()) throw RuleSyncError(std::string(kValidatorRefusedWith) + first_errors(refusals));

  // The parser's output is moved in only after every check has passed, so no partly checked result
  // is ever returned.
  result.parsed_rule = std::move(parsed.rule);
  result.parser_notes = std::move(parsed.notes);
  result.parser_recognized = std::move(parsed.recognized);
  return result;
}

}  // namespace qiv_api_auth

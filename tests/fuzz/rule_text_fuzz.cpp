// Fuzz target over the rule text parsers (normalisation, span tracker, whole parse, and
// the legacy parser): no rule text may make it throw, crash or produce ill-formed text.
// The same bytes also go to the shared JSON reader: it never throws, refuses any NUL
// byte and anything after the document, and what it accepts survives a round trip.
// Built into a bounded driver for the normal test run and, by run_libfuzzer.sh, into a
// libFuzzer binary for longer runs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>

#include "qiv_rule_parser_v3_3/parse_driver.hpp"
#include "qiv_rule_parser_v3_3/render.hpp"
#include "qiv_rule_parser_v4/conditions.hpp"
#include "qiv_rule_parser_v4/context.hpp"
#include "qiv_rule_parser_v4/normalize.hpp"
#include "qiv_rule_parser_v4/pipeline.hpp"
#include "qiv_rule_parser_v4/span_tracker.hpp"
#include "util/json_bounded.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace {

namespace p4 = qiv_rule_parser_v4;
namespace txt = qiv::text;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
  }
}

void fuzz_normalize(std::string_view input) {
  const std::string norm = p4::normalize(input);
  check(txt::is_valid_utf8(norm), "normalize gives well-formed UTF-8");
  check(txt::strip(norm) == norm, "normalize strips");
  for (std::string_view sign : {"≥", "≤", "～", "~", "–", "—", "\t", "：", "；", "，", "／", "－"}) {
    check(norm.find(sign) == std::string::npos, "normalize replaces typographic signs");
  }
  (void)p4::clean_id(input);
  check(txt::length(p4::clean_id(norm)) <= 48, "clean_id is at most 48 characters");
}

void fuzz_tracker(std::string_view input) {
  const std::string norm = p4::normalize(input);
  p4::SpanTracker tracker = p4::make_tracker(norm);
  check(tracker.used().size() == txt::length(norm), "one used flag per character");
  const std::string before = tracker.residual();
  check(txt::is_valid_utf8(before), "residual is well-formed");
  check(txt::length(before) <= txt::length(norm), "residual is never longer than the text");

  // Mark pieces chosen by the input itself: literals sliced from the text and a few
  // fixed patterns.
  const size_t n = txt::length(norm);
  for (size_t i = 0; i + 1 < input.size() && i < 16; i += 2) {
    const size_t a = static_cast<unsigned char>(input[i]) % (n + 1);
    const size_t b = a + static_cast<unsigned char>(input[i + 1]) % 8;
    tracker.mark_literal(txt::slice(norm, static_cast<long long>(a), static_cast<long long>(b)), "lit");
  }
  static const qiv::Regex kDigits(R"(\d+(?:\.\d+)?)");
  static const qiv::Regex kLookahead(R"(金额(?=\s*[:=]))");
  tracker.finditer(kDigits, "数");
  tracker.search(kLookahead, "金额");
  tracker.search(std::string(input.substr(0, 8)), qiv::Regex::kIgnoreCase, "raw");  // may not compile
  const std::string after = tracker.residual();
  check(txt::is_valid_utf8(after), "residual after marks is well-formed");
  size_t unmarked = 0;
  for (bool u : tracker.used()) unmarked += u ? 0 : 1;
  check(txt::length(after) <= unmarked, "the residual holds only unmarked characters");

  // Everything marked: nothing is left.
  tracker.mark_literal(norm);
  check(tracker.residual().empty(), "a fully marked text has no residual");
}

void check_result(const p4::RuleTextParseResult& r) {
  std::string dumped;
  try {
    dumped = qiv::json::dump(p4::parse_result_json(r), -1);  // strict: throws on ill-formed text
  } catch (const std::exception&) {
    check(false, "the parse result is well-formed JSON text");
  }
  check(!r.rule.contains("_direction_market") && !r.rule.contains("_odds_bound_target"),
        "temporary keys never leave the parser");
  if (r.errors.empty()) {
    // A rule that may be saved has everything the runner needs.
    check(!r.rule["stake"].is_null() || !r.rule["steps"].empty(), "a savable rule has an amount");
    check(!r.rule["bet_target"].get<std::string>().empty(), "a savable rule has a direction");
    check(!r.rule["phase"].get<std::string>().empty(), "a savable rule has a phase");
    check(r.rule.value("parser_version", "") == "4.0", "a savable rule has the parser version");
  }
}

void fuzz_parse(std::string_view input) {
  check_result(p4::parse_rule_text(input));
  // The same text with a picked match whose team names come from the input.
  const size_t half = input.size() / 2;
  qiv::Json scope = qiv::Json::object();
  scope["mode"] = "match";
  qiv::Json item = qiv::Json::object();
  item["home_name"] = txt::to_utf8(txt::to_u32(input.substr(0, std::min<size_t>(half, 12))));
  item["away_name"] = txt::to_utf8(txt::to_u32(input.substr(half, 12)));
  scope["items"] = qiv::Json::array({item});
  check_result(p4::parse_rule_text(input, &scope));
}

// The minute, score and handicap parsers alone, over fields that earlier steps could
// have set (bet target, market, a named team taken from the text), chosen by the input.
void fuzz_conditions(std::string_view input) {
  static const char* const kTargets[] = {"",           "H",           "leading_team", "trailing_team", "losing_team",
                                         "handicap_giver", "handicap_receiver", "pregame_giver", "selected_team"};
  constexpr size_t kTargetCount = sizeof kTargets / sizeof *kTargets;
  auto ctx = p4::ParseContext::make(input);
  const unsigned b = input.empty() ? 0u : static_cast<unsigned char>(input[0]);
  ctx.rule["bet_target"] = kTargets[b % kTargetCount];
  if (b & 0x10) ctx.rule["market"] = "handicap";
  if (b & 0x20) {
    ctx.rule["scope"]["team"]["input"] = txt::slice(ctx.text, 1, 1 + b % 5);
    ctx.rule["scope"]["team"]["qiv_names"].push_back(txt::slice(ctx.text, 0, 3));
  }
  p4::_minute_conditions(ctx);
  p4::_score_conditions(ctx);
  p4::_handicap_conditions(ctx);
  p4::_flat_handicap_exclusion(ctx);
  check(ctx.errors.empty() && ctx.notes.empty(), "condition parsers add no errors or notes");
  const auto& conds = ctx.rule["conditions"];
  for (size_t i = 0; i < conds.size(); ++i) {
    const auto& c = conds[i];
    const std::string op = c.value("op", "");
    check(!c.value("field", "").empty(), "a condition names its field");
    if (op == "between") {
      check(c["min"].is_number() && c["max"].is_number(), "a range holds two numbers");
    } else if (op == "in") {
      check(c["values"].is_array() && !c["values"].empty(), "a list condition holds members");
    } else {
      check(op == ">=" || op == ">" || op == "<=" || op == "<" || op == "=", "a comparison has a known operator");
      check(c["value"].is_number(), "a comparison holds a number");
    }
    for (size_t j = 0; j < i; ++j) check(!p4::conditions_equal(conds[j], c), "no condition is added twice");
  }
  for (const auto& [label, text] : ctx.tracker.labels()) {
    check(!text.empty() && ctx.text.find(text) != std::string::npos, "a label entry quotes the text");
  }
}

// The legacy parser: never throws, its result is well-formed JSON, and the residual
// error shows at most 160 characters after its prefix.
void fuzz_legacy(std::string_view input) {
  namespace legacy = qiv_rule_parser_v3_3;
  static const std::string kResidualPrefix = "仍有未识别文字，已阻止保存：";
  const legacy::LegacyParseResult r = legacy::parse_rule_text(input);
  try {
    (void)qiv::json::dump(legacy::parse_result_json(r), -1);  // strict: throws on ill-formed text
  } catch (const std::exception&) {
    check(false, "the legacy parse result is well-formed JSON text");
  }
  check(txt::is_valid_utf8(legacy::human_rule(r.rule)), "the legacy explanation is well-formed");
  for (const std::string& e : r.errors) {
    if (!txt::starts_with(e, kResidualPrefix)) continue;
    check(txt::length(e.substr(kResidualPrefix.size())) <= 160, "the residual error shows at most 160 characters");
  }
  if (r.errors.empty()) {
    check(!r.rule["bet_target"].get<std::string>().empty(), "a savable legacy rule has a direction");
    check(!r.rule["phase"].get<std::string>().empty(), "a savable legacy rule has a phase");
  }
}

void fuzz_json(std::string_view input) {
  namespace json = qiv::json;
  const auto parsed = json::parse_outside(input);
  if (const auto* failure = std::get_if<json::ParseFailure>(&parsed)) {
    check(!failure->reason.empty() && txt::is_valid_utf8(failure->reason), "a refusal has a readable reason");
    check(failure->reason.find("last read") == std::string::npos, "a refusal never quotes the text");
  } else {
    check(input.find('\0') == std::string_view::npos, "a text with a NUL byte is never a document");
    const qiv::Json& doc = std::get<qiv::Json>(parsed);
    std::string dumped;
    try {
      dumped = json::dump(doc, -1);
    } catch (const std::exception&) {
      check(false, "an accepted document can be written");
    }
    const auto again = json::parse_outside(dumped + " \n");
    check(std::holds_alternative<qiv::Json>(again) && std::get<qiv::Json>(again) == doc,
          "an accepted document reads back the same, blanks after it allowed");
    check(!json::parse_bounded(dumped + std::string(1, '\0')), "a NUL after the document is refused");
    check(!json::parse_bounded(dumped + " x"), "text after the document is refused");
  }
  try {
    (void)json::parse_devtools_message(input);
  } catch (const qiv::Json::parse_error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzz_normalize(input);
  fuzz_tracker(input);
  fuzz_parse(input);
  fuzz_conditions(input);
  fuzz_legacy(input);
  fuzz_json(input);
  return 0;
}

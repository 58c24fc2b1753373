// Fuzz target over the rule text parser (normalisation, span tracker, whole parse): no
// rule text may make it throw, crash or produce ill-formed text. Built into a bounded driver for the normal test run and,
// by run_libfuzzer.sh, into a libFuzzer binary for longer runs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "qiv_rule_parser_v4/normalize.hpp"
#include "qiv_rule_parser_v4/pipeline.hpp"
#include "qiv_rule_parser_v4/span_tracker.hpp"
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
  p4::SpanTracker tracker(norm);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzz_normalize(input);
  fuzz_tracker(input);
  fuzz_parse(input);
  return 0;
}

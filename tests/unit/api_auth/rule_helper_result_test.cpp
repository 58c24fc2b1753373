// Checking the rule helper's answer: its shape, the local parse of its sentence, the
// exact-score agreement and the local validation, with the real rule parser.
#include "qiv_api_auth/rule_helper_result.hpp"

#include <gtest/gtest.h>

#include "qiv_rule_parser_v4/pipeline.hpp"
#include "support/error_message.hpp"
#include "support/rule_parse.hpp"
#include "util/clock.hpp"

namespace qiv_api_auth {
namespace {

using qiv::Json;

// A sentence whose local reading holds the exact score 2:1; answer_with uses it by default.
constexpr const char* kScored = "所有比赛;滚球;比分=2:1;方向=主队;金额=50";

const auto local_parse = qiv::test::local_rule_parse;

// A validator that returns no complaints, which counts as accepting the rule.
std::vector<std::string> accept_all(const Json&) { return {}; }

// The smallest set of rule fields that passes every shape check.
Json rule_fields(const std::string& text = kScored) {
  return Json{{"rule_text", text},
              {"recognized", Json::object()},
              {"warnings", Json::array()},
              {"unrecognized", Json::array()},
              {"needs_confirmation", false}};
}

// The answer with `change` applied to its rule fields under "data".
Json answer_with(const std::function<void(Json&)>& change, const std::string& text = kScored) {
  Json fields = rule_fields(text);
  change(fields);
  return Json{{"status", "ok"}, {"data", fields}};
}

// True only for the specific shape refusal with HTTP 502; no error, or any other error, gives
// false, so a case rejected for another reason still fails the test.
bool is_shape_error(const Json& answer) {
  try {
    validate_rule_helper_result(answer, local_parse, accept_all);
  } catch (const QivApiError& e) {
    return e.code() == "RULE_VALIDATION_ERROR" && e.message() == "规则解释结果不完整或格式无效。" && e.http_status() == 502;
  } catch (...) {
  }
  return false;
}

class RuleHelperResultTest : public ::testing::Test {
 protected:
  // Installs a fake default clock for each test and restores the previous one afterwards, so no
  // test leaves its clock behind for the next.
  void SetUp() override { previous_ = qiv::set_default_clock(std::make_shared<qiv::FakeClock>()); }
  void TearDown() override { qiv::set_default_clock(previous_); }
  std::shared_ptr<qiv::Clock> previous_;
};

// The status text is trimmed and compared without regard to case, and rule_text and warnings are
// trimmed. In score_condition the numeric text "2" and the number 1.0 become whole numbers, while
// other recognized values stay as given: the trailing blank of "主队 ", the empty key and null.
// Extra fields inside data, such as status and parsed_rule, are ignored.
TEST_F(RuleHelperResultTest, AcceptedAnswerCarriesTheLocalReading) {
  Json answer = Json{{"status", "OK "},
                     {"data",
                      {{"rule_text", std::string("  ") + kScored + "\n"},
                       {"recognized", {{"score_condition", {{"type", "exact"}, {"home", "2"}, {"away", 1.0}}},
                                       {"方向", "主队 "}, {"金额", 50}, {"", nullptr}, {"live", true}}},
                       {"warnings", {" 注意 "}},
                       {"unrecognized", Json::array()},
                       {"needs_confirmation", true},
                       {"status", "error"},
                       {"parsed_rule", {{"id", "from-helper"}}}}}};
  RuleHelperResult r = validate_rule_helper_result(answer, local_parse, accept_all);
  const auto expected = qiv_rule_parser_v4::parse_rule_text(kScored);
  EXPECT_EQ(r.rule_text, kScored);
  EXPECT_EQ(r.parsed_rule, expected.rule) << "the helper's own structure is never used";
  EXPECT_EQ(r.parser_notes, expected.notes);
  EXPECT_EQ(r.parser_recognized, expected.recognized);
  EXPECT_EQ(r.recognized.dump(),
            R"({"score_condition":{"type":"exact","home":2,"away":1},"方向":"主队 ","金额":50,"":null,"live":true})");
  EXPECT_EQ(r.warnings, std::vector<std::string>{"注意"});
  EXPECT_TRUE(r.unrecognized.empty());
  EXPECT_TRUE(r.needs_confirmation);

  // A missing-like status (null, empty text, 0 or false) is accepted; the shape cases show that a
  // text other than ok, or true, is refused.
  for (const Json& status : {Json(nullptr), Json(""), Json(0), Json(false)}) {
    Json a = answer;
    a["status"] = status;
    EXPECT_NO_THROW(validate_rule_helper_result(a, local_parse, accept_all)) << status.dump();
  }
  // The rule fields may also sit at the top level, or under "result" when "data" has no rule text.
  Json top_level = rule_fields();
  EXPECT_EQ(validate_rule_helper_result(top_level, local_parse, accept_all).rule_text, kScored);
  Json under_result = Json{{"result", rule_fields()}, {"data", {{"other", 1}}}};
  EXPECT_EQ(validate_rule_helper_result(under_result, local_parse, accept_all).rule_text, kScored);
}

// The limits these cases cross: rule_text must be a non-blank text (U+3000 counts as blank) of at
// most 4000 characters, recognized must be an object, and needs_confirmation a boolean. warnings
// must be an array of at most 20 non-blank texts, unrecognized items may have at most 500
// characters, and recognized names at most 80. Recognized values must be scalars of at most 500
// characters, with an object allowed only under score_condition.
TEST_F(RuleHelperResultTest, ShapeErrors) {
  const std::string long_text(4001, 'x');
  const std::vector<std::pair<std::string, Json>> cases = {
      {"array", Json::array({rule_fields()})},
      {"text", Json("规则")},
      {"number", Json(3)},
      {"no rule text anywhere", Json{{"data", {{"text", kScored}}}}},
      {"rule text not a text", answer_with([](Json& f) { f["rule_text"] = 5; })},
      {"status error", Json{{"status", "error"}, {"data", rule_fields()}}},
      {"status true", Json{{"status", true}, {"data", rule_fields()}}},
      {"blank rule text", answer_with([](Json& f) { f["rule_text"] = " \u3000 "; })},
      {"4001 characters", answer_with([&](Json& f) { f["rule_text"] = long_text; })},
      {"recognized not a map", answer_with([](Json& f) { f["recognized"] = Json::array(); })},
      {"recognized absent", answer_with([](Json& f) { f.erase("recognized"); })},
      {"needs_confirmation a number", answer_with([](Json& f) { f["needs_confirmation"] = 1; })},
      {"needs_confirmation a text", answer_with([](Json& f) { f["needs_confirmation"] = "false"; })},
      {"warnings absent", answer_with([](Json& f) { f.erase("warnings"); })},
      {"warnings null", answer_with([](Json& f) { f["warnings"] = nullptr; })},
      {"21 warnings", answer_with([](Json& f) { f["warnings"] = Json(std::vector<std::string>(21, "w")); })},
      {"blank warning", answer_with([](Json& f) { f["warnings"] = {"ok", "  "}; })},
      {"warning not a text", answer_with([](Json& f) { f["warnings"] = {1}; })},
      {"501-character unrecognized", answer_with([](Json& f) { f["unrecognized"] = {std::string(501, 'u')}; })},
      {"81-character name", answer_with([](Json& f) { f["recognized"][std::string(81, 'n')] = 1; })},
      {"array value", answer_with([](Json& f) { f["recognized"]["x"] = Json::array(); })},
      {"object under another name", answer_with([](Json& f) { f["recognized"]["x"] = Json::object(); })},
      {"501-character value", answer_with([](Json& f) { f["recognized"]["x"] = std::string(501, 'v'); })},
  };
  for (const auto& [name, answer] : cases) EXPECT_TRUE(is_shape_error(answer)) << name;

  // An exact score needs type "exact" and non-negative whole home and away values, with no other
  // key; fractions, null, lists, text that is not a number, "inf", "nan" and 1e300 are all
  // refused.
  const std::vector<std::pair<std::string, Json>> scores = {
      {"home 2.5", {{"type", "exact"}, {"home", 2.5}, {"away", 1}}},
      {"home -1", {{"type", "exact"}, {"home", -1}, {"away", 1}}},
      {"home x", {{"type", "exact"}, {"home", "x"}, {"away", 1}}},
      {"home null", {{"type", "exact"}, {"home", nullptr}, {"away", 1}}},
      {"home list", {{"type", "exact"}, {"home", {2}}, {"away", 1}}},
      {"home infinite text", {{"type", "exact"}, {"home", "inf"}, {"away", 1}}},
      {"home nan text", {{"type", "exact"}, {"home", "nan"}, {"away", 1}}},
      {"home huge", {{"type", "exact"}, {"home", 1e300}, {"away", 1}}},
      {"away missing", {{"type", "exact"}, {"home", 2}}},
      {"extra key", {{"type", "exact"}, {"home", 2}, {"away", 1}, {"x", 0}}},
      {"type range", {{"type", "range"}, {"home", 2}, {"away", 1}}},
      {"type missing", {{"home", 2}, {"away", 1}}},
  };
  for (const auto& [name, score] : scores) {
    EXPECT_TRUE(is_shape_error(answer_with([&](Json& f) { f["recognized"]["score_condition"] = score; }))) << name;
  }
  EXPECT_FALSE(is_shape_error(answer_with([](Json& f) { f["rule_text"] = std::string(4000, 'x'); })))
      << "4000 characters pass the shape check (the parser then refuses the sentence)";
}

TEST_F(RuleHelperResultTest, ExtractAndListReadersStandAlone) {
  EXPECT_EQ(extract_helper_rule_text(Json{{"data", {{"rule_text", " 曼联 "}}}}), "曼联");
  // A top-level rule_text wins over the one under data.
  EXPECT_EQ(extract_helper_rule_text(Json{{"rule_text", " x "}, {"data", {{"rule_text", "y"}}}}), "x");
  EXPECT_TRUE(_rule_helper_string_list(Json{{"w", Json::array()}}, "w").empty());
  // Twenty items are accepted, while 21 warnings are a shape error above.
  EXPECT_EQ(_rule_helper_string_list(Json{{"w", Json(std::vector<std::string>(20, " a"))}}, "w").size(), 20u);
}

TEST_F(RuleHelperResultTest, ExactScoreMustAgreeWithTheLocalReading) {
  const std::string mismatch = "规则解释结果中的精确比分与本地 V4 parser 结果不一致，禁止保存。";
  auto with_score = [](const Json& score, const std::string& text = kScored) {
    return answer_with([&](Json& f) { f["recognized"]["score_condition"] = score; }, text);
  };
  auto outcome = [&](const Json& answer) {
    return qiv::test::error_message<RuleSyncError>([&] { validate_rule_helper_result(answer, local_parse, accept_all); });
  };
  // away given as true passes both the shape check and the comparison with 2:1.
  EXPECT_EQ(outcome(with_score({{"type", "exact"}, {"home", 2}, {"away", true}})), "<no error thrown>");
  // The helper's 1:2 against the local 2:1 reading is refused, not swapped.
  EXPECT_EQ(outcome(with_score({{"type", "exact"}, {"home", 1}, {"away", 2}})), mismatch);
  EXPECT_EQ(outcome(with_score({{"type", "exact"}, {"home", 2}, {"away", 1}}, "所有比赛;滚球;比分1:0或2:1;方向=主队;金额=50")),
            mismatch)
      << "alternative scores are one score_pair condition, which never matches";
  // The sentence has no score, so the local reading has none to match and any exact score from the
  // helper is refused.
  EXPECT_EQ(outcome(with_score({{"type", "exact"}, {"home", 0}, {"away", 0}}, "所有比赛;滚球;方向=主队;金额=50")), mismatch);
  EXPECT_EQ(outcome(answer_with([](Json& f) { f["recognized"]["score_condition"] = "1:2"; })), "<no error thrown>")
      << "a scalar score_condition is kept and not compared";

  // A parser whose conditions hold the score as texts, or "==": still compared.
  auto parser_with = [](Json conditions) {
    // Keeps the real parse result of the sentence but replaces its conditions, so the comparison
    // can be driven with chosen condition lists.
    return [conditions](const std::string& text) {
      RuleParseResult r = local_parse(text);
      r.rule["conditions"] = conditions;
      return r;
    };
  };
  Json answer = with_score({{"type", "exact"}, {"home", 2}, {"away", 1}});
  // "==" counts like "=", the text "2.7" for home_score still agrees with 2, and entries that are
  // not objects or whose field is not a text are passed over.
  auto agree = parser_with(Json::parse(R"([{"field":"home_score","op":"==","value":"2.7"},)"
                                       R"({"field":"away_score","op":"=","value":1},"junk",{"field":5}])"));
  EXPECT_NO_THROW(validate_rule_helper_result(answer, agree, accept_all));
  // When a field repeats, the last condition counts: away 3 overrides 1 and disagrees with the
  // helper.
  auto later_wins = parser_with(Json::parse(R"([{"field":"home_score","op":"=","value":2},)"
                                            R"({"field":"away_score","op":"=","value":1},)"
                                            R"({"field":"away_score","op":"=","value":3}])"));
  EXPECT_EQ(qiv::test::error_message<RuleSyncError>([&] { validate_rule_helper_result(answer, later_wins, accept_all); }),
            mismatch);
  // An unreadable score value is a disagreement, not a condition to skip.
  auto unreadable = parser_with(Json::parse(R"([{"field":"home_score","op":"=","value":"x"},)"
                                            R"({"field":"away_score","op":"=","value":1}])"));
  EXPECT_EQ(qiv::test::error_message<RuleSyncError>([&] { validate_rule_helper_result(answer, unreadable, accept_all); }),
            mismatch);
}

TEST_F(RuleHelperResultTest, LocalParserAndValidatorRefusals) {
  const Json answer = answer_with([](Json&) {});
  auto refusal = [&](const RuleParser& parser, const RuleValidator& validator) {
    return qiv::test::error_message<RuleSyncError>([&] { validate_rule_helper_result(answer, parser, validator); });
  };
  auto seven_errors = [](const std::string&) {
    return RuleParseResult{Json::object(), {"e1", "e2", "e3", "e4", "e5", "e6", "e7"}, {}, {}};
  };
  auto throwing_parser = [](const std::string&) -> RuleParseResult { throw std::runtime_error("boom"); };
  auto refusing = [](const Json&) { return std::vector<std::string>{"v1", "v2"}; };
  auto throwing_validator = [](const Json&) -> std::vector<std::string> { throw std::runtime_error("boom"); };

  // Only the first five of seven parser errors are listed, joined by full-width semicolons.
  EXPECT_EQ(refusal(seven_errors, accept_all), "规则解释结果未通过本地 V4 parser 校验，禁止保存：e1；e2；e3；e4；e5");
  // A throwing parser or validator is a refusal without a list; a null validator is refused the
  // same way.
  EXPECT_EQ(refusal(throwing_parser, accept_all), "规则解释结果未通过本地 V4 parser 校验，禁止保存。");
  EXPECT_EQ(refusal(local_parse, refusing), "规则解释结果未通过本地 validator 校验，禁止保存：v1；v2");
  EXPECT_EQ(refusal(local_parse, throwing_validator), "规则解释结果未通过本地 validator 校验，禁止保存。");
  EXPECT_EQ(refusal(local_parse, nullptr), "规则解释结果未通过本地 validator 校验，禁止保存。")
      << "no validator never means accepted";

  Json seen;
  validate_rule_helper_result(answer, local_parse, [&](const Json& rule) {
    seen = rule;
    return std::vector<std::string>{};
  });
  // The validator receives the local parse of the trimmed sentence, whose source_text is that
  // sentence.
  EXPECT_EQ(seen["source_text"], kScored) << "the validator checks the local reading";
  // A parser refusing blank input passes its own error text into the refusal.
  EXPECT_EQ(refusal([](const std::string& t) { return local_parse("  "); }, accept_all),
            "规则解释结果未通过本地 V4 parser 校验，禁止保存：请输入规则文字");
}

}  // namespace
}  // namespace qiv_api_auth

// The legacy parser's rule record, conversions and tables.
#include "qiv_rule_parser_v3_3/rule_record.hpp"

#include <gtest/gtest.h>

#include <set>

#include "qiv_rule_parser_v3_3/constants.hpp"
#include "util/regex.hpp"

namespace qiv_rule_parser_v3_3 {
namespace {

using qiv::Json;
using std::nullopt;

// Covers the record helpers: the key order and defaults of _empty_rule, number conversion and
// failures in add_condition, clean_id, op_token, parse_line_value, make_doc, and the alias and
// word tables. Compact dumps compare exact key order and number form, so a reordered key or an
// integer where a real is expected fails. Table tests pin sizes and the first and last entries,
// and the filler pattern tests check which match a search returns.
TEST(LegacyRuleRecord, EmptyRuleHasTheFixedKeysAndDefaults) {
  const Json rule = _empty_rule("今天英超买主队");
  EXPECT_EQ(qiv::json::dump(rule, -1),
            R"({"schema_version":"3.3","id":"","name":"","enabled":true,"source_text":"今天英超买主队",)"
            R"("scope":{"all":false,"session_day":false,"timezone":"America/New_York","cutoff_hour":12,)"
            R"("league":{"input":"","lid":"","qiv_names":[]},"team":{"input":"","role":"either","qiv_names":[]}},)"
            R"("phase":"","market":"","bet_target":"","stake":null,"conditions_logic":"AND","conditions":[],)"
            R"("steps":[],"snapshot":null,"once_per_match":true,"cooldown_seconds":null,)"
            R"("execution":{"real_allowed":false,"reason":"尚未完成执行能力判定"}})");
  // Records share nothing.
  Json a = _empty_rule("a");
  // Changing one record's alias list must not show up in a record made later.
  a["scope"]["league"]["qiv_names"].push_back("英超");
  EXPECT_TRUE(_empty_rule("b")["scope"]["league"]["qiv_names"].empty());
}

TEST(LegacyRuleRecord, AddCondition) {
  Json rule = _empty_rule("x");
  // String bounds are converted to reals. The same condition added twice is kept twice, with no
  // deduplication.
  add_condition(rule, "minute", "between", nullptr, "60", "75");
  add_condition(rule, "minute", "between", nullptr, "60", "75");
  add_condition(rule, "total_goals", ">=", 2);
  // Full-width digits are accepted, so "１.５" is stored as 1.5.
  add_condition(rule, "home_odds", "<", "１.５");
  EXPECT_EQ(qiv::json::dump(rule["conditions"], -1),
            R"([{"field":"minute","op":"between","min":60.0,"max":75.0},)"
            R"({"field":"minute","op":"between","min":60.0,"max":75.0},)"
            R"({"field":"total_goals","op":">=","value":2.0},{"field":"home_odds","op":"<","value":1.5}])");
  // A missing value, a single bound or non-numeric text each throw ConditionValueError and add
  // nothing; the count stays at four.
  EXPECT_THROW(add_condition(rule, "minute", ">="), ConditionValueError);
  EXPECT_THROW(add_condition(rule, "minute", "between", nullptr, "60"), ConditionValueError);
  EXPECT_THROW(add_condition(rule, "minute", "=", "abc"), ConditionValueError);
  EXPECT_EQ(rule["conditions"].size(), 4u);
}

TEST(LegacyRuleRecord, CleanId) {
  // Trims whitespace, turns each run of whitespace and each run of other non-word characters into
  // one underscore, and strips outer underscores. An empty result becomes "rule", and the result
  // is cut to 48 code points. Example: "a !b" gives the space and the "!" one underscore each, so
  // "a__b".
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"  今天-英超-买主队  ", "今天-英超-买主队"},
      {"a b!!c", "a_b_c"},
      {"!!!", "rule"},
      {"", "rule"},
      {"a  \t b", "a_b"},
      {"_x_", "x"},
      {"a !b", "a__b"},
      {"Zürich ２ 队", "Zürich_２_队"},
      {std::string(60, 'x'), std::string(48, 'x')},
      {[] { std::string s; for (int i = 0; i < 50; ++i) s += "队"; return s; }(),
       [] { std::string s; for (int i = 0; i < 48; ++i) s += "队"; return s; }()},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_id(c.in), c.out) << c.in;
}

TEST(LegacyRuleRecord, OpToken) {
  // Words and symbols map to operators. Empty text gives the second argument, "=" by default, and
  // unknown text is returned unchanged.
  EXPECT_EQ(op_token("至少"), ">=");
  EXPECT_EQ(op_token("恰好"), "=");
  EXPECT_EQ(op_token("以下"), "<=");
  EXPECT_EQ(op_token("≥"), ">=");
  EXPECT_EQ(op_token(""), "=");
  EXPECT_EQ(op_token("", ">"), ">");
  EXPECT_EQ(op_token("!="), "!=");
  EXPECT_EQ(op_token(" 至少"), " 至少");  // not trimmed, not the default
}

TEST(LegacyRuleRecord, ParseLineValue) {
  // A single number is parsed directly. Slash-separated parts give their mean: "0/0.5" gives 0.25.
  // A leading minus negates the whole mean: "-0.5/1" takes 0.5 and 1, averages 0.75, and gives
  // -0.75. Empty pieces between slashes are skipped, and any non-number yields nullopt.
  const struct {
    const char* in;
    std::optional<double> out;
  } cases[] = {
      {"0.5", 0.5},     {"0/0.5", 0.25},  {"-0.5/1", -0.75}, {"+1", 1.0},     {"2／2.5", 2.25},
      {"1 / 1.5", 1.25}, {"0.5//1", 0.75}, {"１.５", 1.5},    {"", nullopt},    {"/", nullopt},
      {"abc", nullopt}, {"0.5/x", nullopt}, {"-", nullopt},  {" -1 ", -1.0},   {"-0.5/-1", 0.25},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_line_value(c.in), c.out) << c.in;
}

TEST(LegacyRuleRecord, MakeDocCopiesTheRules) {
  EXPECT_EQ(qiv::json::dump(make_doc(), -1), R"({"version":"3.3","rules":[]})");
  Json rules = Json::array({_empty_rule("a")});
  Json doc = make_doc(rules);
  // The later push_back leaves doc untouched, so make_doc stores its own copy of the rules.
  rules.push_back(_empty_rule("b"));
  EXPECT_EQ(doc["rules"].size(), 1u);
}

TEST(LegacyTables, SizesOrderAndLookups) {
  // The first league entry has a lid and three names, and the last has an empty lid.
  EXPECT_EQ(LEAGUE_ALIASES.size(), 12u);
  EXPECT_EQ(LEAGUE_ALIASES.front().key, "英超");
  EXPECT_EQ(LEAGUE_ALIASES.front().lid, "100021");
  EXPECT_EQ(LEAGUE_ALIASES.front().names.size(), 3u);
  EXPECT_EQ(LEAGUE_ALIASES.back().key, "土耳其甲组联赛");
  EXPECT_EQ(LEAGUE_ALIASES.back().lid, "");
  EXPECT_EQ(TEAM_ALIASES.size(), 9u);
  EXPECT_EQ(TEAM_ALIASES[1].key, "拜仁慕尼黑");
  EXPECT_EQ(TEAM_ALIASES[1].names[0], "拜仁慕尼黑");
  EXPECT_EQ(DIRECTION_MAP.size(), 16u);
  EXPECT_EQ(OP_MAP.size(), 24u);
  std::set<std::string_view> words;
  for (const auto& w : OP_MAP) words.insert(w.word);
  // Inserting into a set shows that all 24 operator words are distinct.
  EXPECT_EQ(words.size(), 24u);
  EXPECT_EQ(FILLER_WORDS.size(), 25u);
}

TEST(LegacyTables, FillerPatternTakesLongerWordsFirst) {
  const auto m = FILLER_RE().search("这个时候");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(), "这个");
  EXPECT_EQ(FILLER_RE().search("时候买")->group(), "时候");
  EXPECT_EQ(FILLER_RE().search("买主盘口")->group(), "主盘口");  // leftmost start wins
  // A text with no filler word gives an empty search result.
  EXPECT_FALSE(FILLER_RE().search("英超"));
}

}  // namespace
}  // namespace qiv_rule_parser_v3_3

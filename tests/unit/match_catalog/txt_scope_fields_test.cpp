// The scope clauses of a TXT rule text: the labelled fields, the betting body without
// them, the time-zone check and the failure that shows the input back.
#include "qiv_match_catalog/txt_scope_fields.hpp"

#include <gtest/gtest.h>

#include "util/text.hpp"

namespace qiv::test {
namespace {

namespace mc = qiv_match_catalog;

// Wraps the text as a Json string and returns the field record from the extractor, so each case
// can index the result by key.
Json fields(const char* text) { return mc::extract_txt_scope_fields(Json(text)); }

TEST(TxtScopeFields, LabelledFields) {
  // The labelled lines use full-width colons. The fixture value is split around " VS. " into home
  // and away.
  const Json f = fields("联赛：英超\n开赛时间：2025-01-31 15:00\n比赛：曼城 VS. 利物浦\n滚球；大球；金额=50");
  // Every key appears even when the text has no such field, and each missing field is an empty
  // string.
  EXPECT_EQ(f, (Json{{"all", ""}, {"league", "英超"}, {"team", ""}, {"kickoff", "2025-01-31 15:00"},
                     {"fixture", "曼城 VS. 利物浦"}, {"home", "曼城"}, {"away", "利物浦"}, {"timezone", ""}}));
  // Only the betting line survives: the league, kickoff and fixture lines are removed from the
  // body.
  EXPECT_EQ(mc::extract_txt_betting_rule_body(Json("联赛：英超\n开赛时间：2025-01-31 15:00\n比赛：曼城 VS. 利物浦\n滚球；大球；金额=50")),
            "滚球；大球；金额=50");

  // One row per text and key: the key is looked up in the extracted record and must equal the
  // expected value. The rows show that a full-width comma does not end a field and comes back
  // NFKC-normalised. They also show that the first of two duplicate labels wins and that "vs"
  // needs spaces around it. "对" splits only at its first occurrence, and a 主队/客队 label overrides
  // or fills the side taken from the fixture.
  struct Case {
    const char* text;
    const char* key;
    const char* value;
  } cases[] = {
      {"联赛:英超;球队 = 曼城", "team", "曼城"},
      {"联赛 ： 英超\r\n球队=曼城", "league", "英超"},
      {"联赛：英超，球队：曼城", "league", "英超,球队:曼城"},
      {"联赛：英超，球队：曼城", "team", ""},
      {"联赛：英超；联赛：西甲", "league", "英超"},
      {"联赛：\n球队：曼城", "league", ""},  // never the next line's text
      {"联赛：\n球队：曼城", "team", "曼城"},
      {"联赛\n：英超", "league", ""},
      {"比赛：曼城对利物浦", "away", "利物浦"},
      {"比赛：曼城对利物浦对切尔西", "away", "利物浦对切尔西"},
      {"比赛：Aston Villa vs Chelsea", "home", "Aston Villa"},
      {"比赛：Aston Villa vs Chelsea", "away", "Chelsea"},
      {"比赛：Aston Villa v. Chelsea", "home", "Aston Villa"},
      {"比赛：曼城vs利物浦", "home", ""},
      {"比赛：曼城 vs 利物浦；主队：阿森纳", "home", "阿森纳"},
      {"比赛：曼城 vs 利物浦；主队：阿森纳", "away", "利物浦"},
      {"比赛：曼城 vs ；客队：切尔西", "away", "切尔西"},
      {"ＬＥＡＧＵＥ；联赛＝英超", "league", "英超"},
      {"时区：America/New_York", "timezone", "America/New_York"},
  };
  // The text and key are streamed so that a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(fields(c.text)[c.key], c.value) << c.text << " / " << c.key;
  const std::string long_value(200, 'x');
  // The two leading spaces are dropped and the 200 characters are cut to 160.
  EXPECT_EQ(fields(("联赛：  " + long_value).c_str())["league"], std::string(160, 'x'));
  // The 7-byte string holds an embedded NUL. The run "\r\r" and the lone "\0" each become one
  // space, giving "a b c".
  EXPECT_EQ(mc::_safe_field(Json(std::string("a\r\rb\0c", 7))), "a b c");
}

TEST(TxtScopeFields, AllMatchesClauseAndBody) {
  // Each phrase follows a betting clause. The clause that is found is returned NFKC-normalised,
  // keeping any 今天/今日 prefix and any 范围 label.
  for (const char* yes : {"全部比赛", "所有球赛", "今天全部比赛", "今日 所有比赛", "范围：全部比赛", "范围 = 今天所有比赛"})
    EXPECT_EQ(mc::_explicit_all_scope_clause(Json(std::string("滚球；") + yes)), text::nfkc(yes)) << yes;
  // A space inside the phrase, trailing words, or a 范围 label naming something other than all
  // matches yields an empty clause.
  for (const char* no : {"全部 比赛", "全部比赛大于2球", "范围：联赛"})
    EXPECT_EQ(mc::_explicit_all_scope_clause(Json(no)), "") << no;
  // The "all" field holds the phrase itself, not a flag.
  EXPECT_EQ(fields("全部比赛；滚球")["all"], "全部比赛");
  // When every line is a scope clause, the time-zone line included, nothing is left for the body.
  EXPECT_EQ(mc::extract_txt_betting_rule_body(Json("全部比赛\n联赛：英超\n球队：x\n时区：ET")), "");
  // A 范围 line that is not an all-matches clause stays in the body, normalised. The remaining lines
  // are joined with "；" and the blank line is dropped.
  EXPECT_EQ(mc::extract_txt_betting_rule_body(Json("范围：联赛\n滚球\n\n大球")), "范围:联赛；滚球；大球");
}

TEST(TxtScopeFields, TimeZoneAndFailureLines) {
  // An empty string means no zone was requested. The New York zone is accepted regardless of case
  // or spaces, with hyphens in place of slashes, and as ET or 美东.
  for (const char* ok : {"", "America/New_York", "america new york", "America-New-York", "ET", "et", "美东"})
    EXPECT_NO_THROW(mc::_validate_requested_timezone(ok)) << ok;
  // An abbreviation, an alias spelling and a different Chinese phrase for the same zone are all
  // refused.
  for (const char* bad : {"EST", "US/Eastern", "美国东部时间"}) {
    try {
      mc::_validate_requested_timezone(bad);
      // Reached only when the call did not throw.
      ADD_FAILURE() << bad;
    } catch (const mc::ScopeResolutionError& e) {
      EXPECT_EQ(e.code(), "UNSUPPORTED_TIMEZONE");
      EXPECT_STREQ(e.what(), "只支持America/New_York（美东/ET）开赛时间。");
      // The refused input comes back unchanged under "timezone", for the caller to show.
      EXPECT_EQ(e.fields(), (Json{{"timezone", bad}}));
    }
  }
  const Json f{{"league", "英超"}, {"kickoff", "2025-01-31 15:00"}, {"home", "曼城"}, {"away", "利物浦"}, {"team", "x"}};
  const mc::ScopeResolutionError e = mc::_scope_failure("MATCH_NOT_FOUND", "开赛时间对应的QIV比赛不存在。", f);
  // One "输入<label>=value" line is added for each of league, kickoff, home and away, in that order.
  // The team field is not shown.
  EXPECT_EQ(e.reason(), "开赛时间对应的QIV比赛不存在。\n输入联赛=英超\n输入开赛时间=2025-01-31 15:00\n输入主队=曼城\n输入客队=利物浦");
  EXPECT_EQ(e.fields(), f);
  // With none of the four shown fields present, the reason stays exactly as given.
  EXPECT_EQ(mc::_scope_failure("X", "r", Json{{"team", "x"}, {"timezone", "ET"}}).reason(), "r");
}

}  // namespace
}  // namespace qiv::test

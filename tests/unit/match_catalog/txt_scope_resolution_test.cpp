// TXT scope clauses resolved into a scope, with counting fakes for the catalog provider
// and the candidate resolver.
#include "qiv_match_catalog/txt_scope_resolution.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qiv::test {
namespace {

namespace mc = qiv_match_catalog;

// A catalog match entry with twelve keys. The league id is fixed at "100021", gid repeats the id
// and gidm is null. The time sits only in kickoff_et, with kickoff left empty.
Json match_item(const char* id, const char* league, const char* home, const char* away, const char* kickoff_et) {
  return Json{{"kind", "match"},       {"match_id", id},   {"display_name", std::string(home) + " vs " + away},
              {"league_id", "100021"}, {"league_name", league}, {"kickoff", ""},
              {"kickoff_et", kickoff_et}, {"home_name", home}, {"away_name", away},
              {"phase", "prematch"},   {"gid", id},        {"gidm", nullptr}};
}

// A catalog with the three lists the resolver reads. The team list is always empty and the league
// list defaults to empty.
Json catalog_with(const Json& matches, const Json& leagues = Json::array()) {
  return Json{{"league", leagues}, {"team", Json::array()}, {"match", matches}};
}

// Counts the calls to the provider and the resolver, and keeps the candidates last passed to the
// resolver. Because the provider returns the catalog as it stands at call time, a test can swap
// the catalog between calls.
struct Fakes {
  Json catalog = catalog_with(Json::array());
  Json answer;
  int provided = 0;
  int asked = 0;
  Json asked_with;
  // The lambda captures this, so the Fakes object must outlive every provider it hands out.
  mc::CatalogProvider provider() {
    return [this] {
      ++provided;
      return catalog;
    };
  }
  mc::CandidateResolver resolver() {
    // Fields are ignored: the fake answers with whatever the test last put in `answer`.
    return [this](const Json& fields, const Json& candidates) {
      ++asked;
      asked_with = candidates;
      (void)fields;
      return answer;
    };
  }
};

struct Refusal {
  std::string code, reason;
  Json fields;
};
template <class F>
Refusal refusal(F f) {
  try {
    f();
  } catch (const mc::ScopeResolutionError& e) {
    return {e.code(), e.reason(), e.fields()};
  }
  ADD_FAILURE() << "no ScopeResolutionError";
  return {};
}

const char* const kTeamsText = "联赛：英超\n开赛时间：2025-01-31 15:00\n比赛：曼城 VS. 利物浦\n滚球；大球；金额=50";
// The suffix the failure reason gets for the four identity fields of kTeamsText.
const std::string kLines = "\n输入联赛=英超\n输入开赛时间=2025-01-31 15:00\n输入主队=曼城\n输入客队=利物浦";

TEST(TxtScopeResolution, ScopesWithoutTheCatalog) {
  Fakes f;
  // The all-matches clause becomes mode "all" with no items.
  auto r = mc::resolve_txt_scope(Json("全部比赛\n滚球"), f.provider());
  EXPECT_EQ(r.requested_scope, "all");
  EXPECT_EQ(r.scope, (Json{{"version", 1}, {"mode", "all"}, {"items", Json::array()}}));
  r = mc::resolve_txt_scope(Json("球队：曼城\n联赛：英超\n滚球"), f.provider());
  // A team scope item has a null id. Its display name comes from the built-in table, which maps 曼城
  // to 曼彻斯特城.
  EXPECT_EQ(r.scope["items"], Json::array({Json{{"team_id", nullptr}, {"display_name", "曼彻斯特城"}}}));
  EXPECT_EQ(r.requested_scope, "team");
  r = mc::resolve_txt_scope(Json("联赛：英格兰超级联赛\n滚球"), f.provider());
  // A league name known to the table binds to its id without a catalog.
  EXPECT_EQ(r.scope["items"], Json::array({Json{{"league_id", "100021"}, {"display_name", "英格兰超级联赛"}}}));
  EXPECT_EQ(r.fields["league"], "英格兰超级联赛");
  // None of the three scopes above asked for the catalog.
  EXPECT_EQ(f.provided, 0);

  // A hyphen is not a label separator, so the first text has no scope clause at all, just like the
  // second.
  for (const char* text : {"联赛-英超\n滚球；大球；金额=50", "滚球；大球"}) {
    const Refusal no_scope = refusal([&] { mc::resolve_txt_scope(Json(text), f.provider()); });
    EXPECT_EQ(no_scope.code, "MATCH_SCOPE_INVALID");
    EXPECT_EQ(no_scope.reason, "TXT规则未写明比赛范围；请写明联赛、比赛或“全部比赛”。");
  }
  // The time zone is checked first, so an unsupported zone is refused before the catalog is read.
  const Refusal zone = refusal([&] { mc::resolve_txt_scope(Json("全部比赛；时区：EST"), f.provider()); });
  EXPECT_EQ(zone.code, "UNSUPPORTED_TIMEZONE");
  EXPECT_EQ(zone.fields, (Json{{"timezone", "EST"}}));
  EXPECT_EQ(f.provided, 0);
  EXPECT_EQ(mc::_team_scope_item("Man City")["display_name"], "Man City");
  // A name the table lacks is kept as written, while the space inside "曼 城" does not stop the
  // table lookup.
  EXPECT_EQ(mc::_team_scope_item("曼 城")["display_name"], "曼彻斯特城");
}

TEST(TxtScopeResolution, LeagueBoundThroughTheCatalogWhenTheTableCannot) {
  Fakes f;
  // With no provider, a league missing from the table cannot be bound, and the refusal echoes the
  // input league.
  const Refusal alone = refusal([&] { mc::resolve_txt_scope(Json("联赛：沙特职业联赛")); });
  EXPECT_EQ(alone.code, "MATCH_SCOPE_INVALID");
  EXPECT_EQ(alone.reason, "无法把联赛唯一绑定到QIV联赛ID；请先刷新比赛目录或使用已支持联赛名称。\n输入联赛=沙特职业联赛");
  f.catalog = catalog_with(Json::array(), Json::array({Json{{"kind", "league"}, {"league_id", "555"}, {"display_name", "沙超"}}}));
  // The catalog's league entry supplies both the id and the display name, after one read of the
  // catalog.
  const auto r = mc::resolve_txt_scope(Json("联赛：沙特职业联赛"), f.provider());
  EXPECT_EQ(r.scope["items"], Json::array({Json{{"league_id", "555"}, {"display_name", "沙超"}}}));
  EXPECT_EQ(f.provided, 1);
}

TEST(TxtScopeResolution, MatchIdentity) {
  Fakes f;
  const Refusal incomplete = refusal([&] { mc::resolve_txt_scope(Json("比赛：曼城 vs 利物浦"), f.provider()); });
  EXPECT_EQ(incomplete.code, "INCOMPLETE_MATCH_IDENTITY");
  // Missing fields are named by their keys, league before kickoff. Only the fields that were given
  // appear as input lines.
  EXPECT_EQ(incomplete.reason, "具体比赛必须同时提供联赛、开赛时间、主队和客队。缺少：league、kickoff\n输入主队=曼城\n输入客队=利物浦");
  // A complete identity with no provider is refused before any catalog read, so the provided
  // counter stays at zero.
  EXPECT_EQ(refusal([&] { mc::resolve_txt_scope(Json(kTeamsText)); }).reason, "当前没有可读取的QIV比赛目录。" + kLines);
  EXPECT_EQ(f.provided, 0);

  // This entry matches the input despite the full league name, the English away name and the extra
  // seconds. The kickoff 15:00:30-05:00 is still 15:00 ET.
  const Json city = match_item("900", "英格兰超级联赛", "曼城", "liverpool fc", "2025-01-31T15:00:30-05:00");
  // 20:00Z is 15:00 at UTC-5, the same minute as the input, but under other team names.
  const Json other = match_item("901", "英超", "A", "B", "2025-01-31T20:00Z");
  // A minute later than the input, so this entry is never a candidate.
  const Json later = match_item("902", "英超", "曼城", "利物浦", "2025-01-31T15:01-05:00");
  f.catalog = catalog_with(Json::array({city, other, later}));
  const auto r = mc::resolve_txt_scope(Json(kTeamsText), f.provider(), f.resolver());
  EXPECT_EQ(r.requested_scope, "match");
  EXPECT_EQ(r.scope["items"][0]["match_id"], "900");
  // The stored item has ten keys, fewer than the twelve of the catalog entry.
  EXPECT_EQ(r.scope["items"][0].size(), 10u);
  EXPECT_EQ(f.provided, 1);
  // Only one candidate at that minute matches the names, so the resolver is never consulted.
  EXPECT_EQ(f.asked, 0);

  // Swapped teams: the resolver decides among every match at that minute.
  const char* swapped = "联赛：英超\n开赛时间：2025-01-31 15:00\n比赛：利物浦 vs 曼城";
  const std::string swapped_lines = "\n输入联赛=英超\n输入开赛时间=2025-01-31 15:00\n输入主队=利物浦\n输入客队=曼城";
  // An empty code marks a case where the resolver's answer, 901, is accepted.
  struct Case {
    Json answer;
    std::string code, reason;  // "" for a choice
  } cases[] = {
      {Json(" 901 "), "", ""},
      {Json("X999"), "MATCH_NOT_FOUND", "候选解析器返回了目录外比赛ID，已拒绝保存。" + swapped_lines},
      {Json("902"), "MATCH_NOT_FOUND", "候选解析器返回了目录外比赛ID，已拒绝保存。" + swapped_lines},
      {Json(), "MATCH_AMBIGUOUS", "无法从同期开赛候选中唯一确定比赛。" + swapped_lines},
      {Json(""), "MATCH_AMBIGUOUS", "无法从同期开赛候选中唯一确定比赛。" + swapped_lines},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.dump());
    f.answer = c.answer;
    // Reset per case so that each case proves exactly one resolver call.
    f.asked = 0;
    if (c.code.empty()) {
      EXPECT_EQ(mc::resolve_txt_scope(Json(swapped), f.provider(), f.resolver()).scope["items"][0]["match_id"], "901");
    } else {
      const Refusal refused = refusal([&] { mc::resolve_txt_scope(Json(swapped), f.provider(), f.resolver()); });
      EXPECT_EQ(refused.code, c.code);
      EXPECT_EQ(refused.reason, c.reason);
    }
    EXPECT_EQ(f.asked, 1);
    // The candidates are the two entries at 15:00 ET, city and then other, in catalog order.
    ASSERT_EQ(f.asked_with.size(), 2u);
    EXPECT_EQ(f.asked_with[1]["match_id"], "901");
  }
  f.catalog = catalog_with(Json::array({city}));
  // Without a resolver, a lone candidate whose names do not match is refused rather than accepted.
  EXPECT_EQ(refusal([&] { mc::resolve_txt_scope(Json(swapped), f.provider()); }).reason,
            "QIV候选比赛名称与输入不一致。" + swapped_lines);

  f.catalog = catalog_with(Json::array({city, city}));
  // Two identical entries at the same minute end as ambiguous.
  EXPECT_EQ(refusal([&] { mc::resolve_txt_scope(Json(kTeamsText), f.provider(), f.resolver()); }).code, "MATCH_AMBIGUOUS");
  f.catalog = catalog_with(Json::array());
  EXPECT_EQ(refusal([&] { mc::resolve_txt_scope(Json(kTeamsText), f.provider()); }).reason,
            "开赛时间对应的QIV比赛不存在。" + kLines);
  Json no_id = city;
  no_id["match_id"] = "";
  f.catalog = catalog_with(Json::array({no_id}));
  // A matching entry with an empty id is refused with its own code.
  EXPECT_EQ(refusal([&] { mc::resolve_txt_scope(Json(kTeamsText), f.provider()); }).code, "MATCH_ID_MISSING");

  const Refusal skipped = refusal([&] {
    // 02:30 on this day does not exist in New York, because the daylight-saving change skips that
    // hour. The refusal carries no input fields.
    mc::resolve_txt_scope(Json("联赛：英超\n开赛时间：2025-03-09 02:30\n比赛：曼城 vs 利物浦"), f.provider());
  });
  EXPECT_EQ(skipped.code, "INVALID_KICKOFF_TIME");
  EXPECT_TRUE(skipped.fields.empty());
}

TEST(TxtScopeResolution, FailuresOfTheProviderAndResolverPassUnchanged) {
  Fakes f;
  f.catalog = catalog_with(Json::array({match_item("901", "英超", "A", "B", "2025-01-31T15:00-05:00")}));
  auto failing_provider = []() -> Json { throw std::runtime_error("catalog down"); };
  EXPECT_THROW(mc::resolve_txt_scope(Json(kTeamsText), failing_provider), std::runtime_error);
  try {
    // The single candidate has names that differ from the input, so the resolver is asked, and its
    // exception must escape without being wrapped in ScopeResolutionError.
    mc::resolve_txt_scope(Json(kTeamsText), f.provider(), [](const Json&, const Json&) -> Json { throw std::out_of_range("helper"); });
    ADD_FAILURE();
  } catch (const mc::ScopeResolutionError&) {
    ADD_FAILURE() << "wrapped";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "helper");
  }
}

}  // namespace
}  // namespace qiv::test

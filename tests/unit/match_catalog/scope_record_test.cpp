// The saved match-scope record: building, restoring stored values of any shape,
// binding to the catalog, and the checks before storing (which never let through what
// the engine's own structure check refuses).
#include "qiv_match_catalog/scope_record.hpp"

#include <gtest/gtest.h>

#include <random>

#include "qiv_rule_runner_v3_5_auto/match_scope.hpp"

namespace qiv::test {
namespace {

namespace mc = qiv_match_catalog;

// These helpers build items and a version 1 record whose keys come in the order version, mode,
// items.
Json league(const Json& id, const char* name) { return Json{{"league_id", id}, {"display_name", name}}; }
Json match(const Json& id, const char* name) { return Json{{"match_id", id}, {"display_name", name}}; }
Json scope(const char* mode, const Json& items) { return Json{{"version", 1}, {"mode", mode}, {"items", items}}; }

// Lists the keys in the order the Json iterates them, so the tests can pin field order.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(ScopeRecord, BuildingKeepsOnlyTheModesKeys) {
  const Json entry{{"kind", "match"},    {"match_id", 9001},      {"display_name", " A  vs B "}, {"league_id", ""},
                   {"league_name", "英超"}, {"kickoff", "01-31 03:00p"}, {"kickoff_et", "2025-01-31T15:00-05:00"},
                   {"home_name", "A"},   {"away_name", "B"},       {"phase", "live"},             {"gid", "11"},
                   {"gidm", nullptr},    {"search_text", "x"},     {"result_text", "x"},          {"verification", "ok"}};
  // Only the match mode's fields are kept, in a fixed order. The number id becomes text,
  // display_name is trimmed and its spaces collapsed, and an empty league_id becomes null.
  const Json item = mc::_public_item("match", entry);
  EXPECT_EQ(keys(item), (std::vector<std::string>{"match_id", "display_name", "league_id", "league_name", "kickoff",
                                                  "kickoff_et", "home_name", "away_name", "gid", "gidm"}));
  EXPECT_EQ(item["match_id"], "9001");
  EXPECT_EQ(item["display_name"], "A vs B");
  EXPECT_EQ(item["league_id"], nullptr);
  EXPECT_EQ(item["gidm"], nullptr);
  // Building from an already built item gives the same item back, and an empty object gets an
  // empty match_id.
  EXPECT_EQ(mc::_public_item("match", item), item);
  EXPECT_EQ(mc::_public_item("match", Json::object())["match_id"], "");
  EXPECT_EQ(mc::_public_item("all", entry), Json::object());

  // Mode must match exactly; League with a capital letter, or a non-string mode, gives the all
  // scope. Duplicate items are kept, and an empty league_id becomes null.
  EXPECT_EQ(mc::serialize_scope("League", Json::array({league("1", "x")})), scope("all", Json::array()));
  EXPECT_EQ(mc::serialize_scope("all", Json()), scope("all", Json::array()));
  EXPECT_EQ(mc::serialize_scope(Json(3), Json()), scope("all", Json::array()));
  const Json two = mc::serialize_scope("league", Json::array({league("", "英超"), league("", "英超")}));
  EXPECT_EQ(two, scope("league", Json::array({league(nullptr, "英超"), league(nullptr, "英超")})));
  EXPECT_EQ(keys(two), (std::vector<std::string>{"version", "mode", "items"}));
}

TEST(ScopeRecord, StoredValuesOfAnyShapeDegrade) {
  const Json all = scope("all", Json::array());
  // Non-objects, an empty object, an unknown mode and an all scope with items all reduce to the
  // plain all scope with no items.
  for (const Json& v : {Json("text"), Json::array(), Json(), Json(7), Json::object(),
                        Json{{"version", 7}, {"mode", "all"}, {"items", Json::array({league("1", "x")})}},
                        Json{{"mode", "nonsense"}}})
    EXPECT_EQ(mc::normalize_saved_scope(v), all) << v.dump();
  // Here the mode is trimmed and lowercased and the version is reset to 1.
  EXPECT_EQ(mc::normalize_saved_scope(Json{{"version", 7}, {"mode", " League "}, {"items", Json::array({league("1", "x")})}}),
            scope("league", Json::array({league("1", "x")})));
  // Non-object items and items with an empty display_name are dropped. An items value that is not
  // a list gives an empty list.
  for (const Json& items : {Json::array({Json("text"), Json(3), league("1", "")}), Json(5), Json(true), Json("x"),
                            Json::object()})
    EXPECT_EQ(mc::normalize_saved_scope(Json{{"mode", "league"}, {"items", items}}), scope("league", Json::array()))
        << items.dump();
  const Json stored = scope("match", Json::array({match("1", "m")}));
  const Json copy = stored;
  // The stored value passed in is left unchanged.
  mc::normalize_saved_scope(stored);
  EXPECT_EQ(stored, copy);
}

TEST(ScopeRecord, ScopeOfOlderRules) {
  const Json league_field{{"input", "英超"}, {"lid", "100021"}, {"qiv_names", Json::array()}};
  const Json team_field{{"input", "利物浦"}, {"role", "home"}};
  struct Case {
    Json rule;
    Json expected;
  } cases[] = {
      {Json{{"match_scope", Json::object()}, {"scope", {{"league", league_field}}}}, scope("all", Json::array())},
      {Json{{"scope", {{"league_any", Json::array()}, {"league", league_field}}}},
       scope("league", Json::array({league("100021", "英超")}))},
      {Json{{"scope", {{"league", {{"input", "英超"}, {"lid", ""}}}}}}, scope("league", Json::array({league(nullptr, "英超")}))},
      {Json{{"scope", {{"league_any", Json::array({1, "x"})}, {"team", team_field}}}}, scope("league", Json::array())},
      {Json{{"scope", {{"team", team_field}}}},
       scope("team", Json::array({Json{{"team_id", nullptr}, {"display_name", "利物浦"}}}))},
      {Json{{"scope", "odd"}}, scope("all", Json::array())},
      {Json{{"scope", {{"league_any", 5}}}}, scope("all", Json::array())},
  };
  // Any match_scope key, even an empty one, gives the all scope. A league_any list, even empty,
  // selects league mode with the item taken from the league field; an empty lid becomes null. A
  // team becomes a team item with a null team_id. A non-object scope, or a league_any that is not
  // a list, gives all.
  for (const auto& c : cases) EXPECT_EQ(mc::legacy_scope_from_rule(c.rule), c.expected) << c.rule.dump();
}

TEST(ScopeRecord, ReconcileByExactIdentity) {
  const Json catalog{{"league", Json::array({Json{{"kind", "league"}, {"league_id", "200"}, {"display_name", "英超"}, {"search_text", "英超"}},
                                             Json{{"kind", "league"}, {"league_id", nullptr}, {"display_name", "西甲"}, {"search_text", "西甲"}}})},
                     {"team", Json::array({Json{{"kind", "team"}, {"team_id", nullptr}, {"display_name", "Man City"}}})},
                     {"match", Json::array()}};
  const Json saved = scope("league", Json::array({league("100", "英超"), league(nullptr, "英超"), league(nullptr, "西甲")}));
  // Id 100 is not in the catalog. The id-less item with the same name does not match the league
  // that carries id 200. The id-less second league matches and gets only a verification field.
  const Json r = mc::reconcile_scope(saved, catalog);
  EXPECT_EQ(r["items"][0]["verification"], "missing");
  EXPECT_EQ(r["items"][1]["verification"], "missing");
  EXPECT_EQ(r["items"][2], (Json{{"league_id", nullptr}, {"display_name", "西甲"}, {"verification", "ok"}}));
  // A null catalog leaves items pending, and a catalog lacking the league list marks them missing.
  EXPECT_EQ(mc::reconcile_scope(saved, Json())["items"][0]["verification"], "pending");
  EXPECT_EQ(mc::reconcile_scope(saved, Json{{"team", Json::array()}})["items"][2]["verification"], "missing");
  // man-city matches Man City by its normalized name, and the item takes the catalog's display
  // name.
  const Json team = mc::reconcile_scope(scope("team", Json::array({Json{{"team_id", nullptr}, {"display_name", "man-city"}}})), catalog);
  EXPECT_EQ(team["items"][0]["display_name"], "Man City");
  EXPECT_EQ(team["items"][0]["verification"], "ok");
}

TEST(ScopeRecord, Messages) {
  const Json catalog{{"league", Json::array({league("1", "L1")})}, {"match", Json::array({match("m1", "A vs B")})}};
  Json seven = Json::array();
  for (int i = 1; i <= 7; ++i) seven.push_back(match("x" + std::to_string(i), ("n" + std::to_string(i)).c_str()));
  struct Case {
    Json saved;
    Json catalog;
    std::string message;  // "" for none
  } cases[] = {
      {Json("x"), catalog, "MATCH_SCOPE_INVALID：比赛范围不是对象。"},
      {Json{{"mode", "cup"}, {"items", Json::array()}}, catalog, "MATCH_SCOPE_INVALID：比赛范围模式无效。"},
      {Json{{"mode", "all"}}, catalog, "MATCH_SCOPE_INVALID：比赛范围items必须是列表。"},
      {scope("match", Json::array()), catalog, "MATCH_SCOPE_EMPTY：按比赛至少选择1项。"},
      {scope("match", Json::array({match("m1", "A vs B"), Json{{"display_name", "c"}}})), catalog,
       "MATCH_ID_MISSING：按比赛的每个选项都必须包含match_id。"},
      {scope("league", Json::array()), Json(), "MATCH_SCOPE_EMPTY：按联赛至少选择1项。"},
      {scope("team", Json::array()), Json(), "MATCH_SCOPE_EMPTY：按球队至少选择1项。"},
      {scope("league", Json::array({league(nullptr, "英超")})), catalog, "LEAGUE_ID_MISSING：按联赛的每个选项都必须包含league_id。"},
      {Json{{"version", 2}, {"mode", "league"}, {"items", Json::array({league("1", "L1")})}}, catalog,
       "MATCH_SCOPE_INVALID：比赛范围结构无效（unsupported_version）。"},
      {scope("match", Json::array({match("m1", "")})), catalog,
       "MATCH_SCOPE_INVALID：比赛范围结构无效（item_0_missing_display_name）。"},
      {scope("match", Json::array({match("m1", "A vs B")})), Json(), "尚未读取当前 QIV 比赛数据，无法验证已选范围。"},
      {scope("match", seven), catalog, "已选范围已失效/未找到：n1、n2、n3、n4、n5。请重新选择。"},
      {scope("match", Json::array({match("m1", "old name")})), catalog, ""},
      {scope("league", Json::array({league("1", "L1")})), catalog, ""},
      {scope("all", Json::array()), Json(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved.dump());
    const auto [record, messages] = mc::validate_scope(c.saved, c.catalog);
    // Only the first message is compared, and there is never more than one. Seven missing items
    // are listed as their first five names. A null catalog gives the not-yet-read message for
    // match mode, but not for all mode.
    EXPECT_EQ(messages.empty() ? std::string() : messages[0], c.message);
    EXPECT_LE(messages.size(), 1u);
  }
  // A matched id with a stale name passes, taking the catalog's display name and an ok
  // verification.
  const auto [ok, none] = mc::validate_scope(scope("match", Json::array({match("m1", "old name")})), catalog);
  EXPECT_EQ(ok["items"][0]["display_name"], "A vs B");
  EXPECT_EQ(ok["items"][0]["verification"], "ok");
  const auto [refused, one] = mc::validate_scope(Json{{"mode", "match"}, {"items", Json::array({Json{{"verification", "ok"}}})}}, catalog);
  // An item without match_id is dropped, so the record comes back as an empty match scope.
  EXPECT_EQ(refused, scope("match", Json::array()));
}

// Generated records: whatever the persist check accepts, the engine accepts.
TEST(ScopeRecord, PersistCheckNeverAcceptsWhatTheEngineRefuses) {
  // A fixed seed gives the same 6000 records on every run, so any failure can be reproduced.
  std::mt19937 rng(41);
  auto pick = [&](std::initializer_list<Json> options) { return *(options.begin() + rng() % options.size()); };
  int accepted = 0;
  for (int n = 0; n < 6000; ++n) {
    Json record = Json::object();
    // Each key is left out in a share of the records, and each present key can take good,
    // near-miss or wrongly typed values.
    if (rng() % 6) record["version"] = pick({Json(1), Json(1), Json(1.0), Json("1"), Json(2), Json()});
    if (rng() % 8) record["mode"] = pick({Json("all"), Json("league"), Json("team"), Json("match"), Json(" Match "), Json("x"), Json(1)});
    if (rng() % 8) {
      Json items = Json::array();
      const int count = rng() % 4;
      for (int i = 0; i < count; ++i) {
        Json item = Json::object();
        for (const char* key : {"league_id", "team_id", "match_id", "display_name"})
          if (rng() % 3) item[key] = pick({Json("id1"), Json(""), Json(" "), Json(), Json(7), Json("name")});
        if (rng() % 5 == 0) item["verification"] = pick({Json("ok"), Json("missing"), Json("pending")});
        items.push_back(rng() % 10 ? item : Json(3));
      }
      record["items"] = rng() % 10 ? items : pick({Json(), Json("x"), Json::object()});
    }
    // Records the persist check refuses are skipped; only the accepted ones are checked against
    // the engine's structure check.
    if (!mc::validate_scope_for_persist(record).empty()) continue;
    ++accepted;
    const auto structure = qiv_rule_runner_v3_5_auto::_validate_match_scope_structure(Json{{"match_scope", record}});
    EXPECT_FALSE(structure.error.has_value()) << record.dump() << " " << structure.error.value_or("");
  }
  // Makes sure the generator produces enough accepted records for the check above to mean
  // something.
  EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace qiv::test

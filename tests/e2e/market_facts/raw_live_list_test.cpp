// One live read through the site page gives the games and the reply as served; the
// half-time rows of that reply include the closed row the games leave out.
#include <gtest/gtest.h>

#include "qiv_rule_runner_v3_3/game_list.hpp"
#include "qiv_rule_runner_v3_5_auto/raw_live_list.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "support/site_page.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
namespace core = qiv_single_bet_test_v1_5;

class RawLiveList : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = &shared_site_page();
    if (!core::site_session().complete()) {
      ASSERT_TRUE(page_->learn_until_complete());
    }
  }
  SimProcess& sim() { return page_->site->sim(); }
  e::LiveListWithRaw fetch() { return e::fetch_live_games_with_raw(*page_->ws, &page_->pending); }

  SitePage* page_ = nullptr;
};

Json row(const std::string& gid, const std::string& clock, const std::string& open) {
  return Json{{"GID", gid},       {"GIDM", "9" + gid}, {"LEAGUE", "英格兰超级联赛"}, {"TEAM_H", "主队" + gid},
              {"TEAM_C", "客队"}, {"DATETIME", "12-31 03:00p"}, {"IS_RB", "Y"}, {"ISMASTER", "Y"},
              {"GOPEN", open},    {"RETIMESET", clock}, {"SCORE_H", "1"}, {"SCORE_C", "0"}};
}

TEST_F(RawLiveList, OneReadGivesGamesRawTextAndTheClosedHalftimeRow) {
  sim().control_post("/state", Json{{"games", Json::array({row("1", "MTIME^HT", "N"), row("2", "1H^30", "Y"),
                                                            row("3", " mtime^ht ", "Y")})}});
  sim().clear_log();
  const e::LiveListWithRaw list = fetch();
  int reads = 0;
  // The engine's reads carry "chgSortTS"; the site page's own poll never sends it.
  for (const Json& r : sim().requests())
    reads += r["form"].value("p", "") == "get_game_list" && r["form"].contains("chgSortTS");
  EXPECT_EQ(reads, 1);
  ASSERT_EQ(list.games.size(), 2u);
  EXPECT_EQ(list.games[0].gid, "2");
  EXPECT_EQ(list.games[1].gid, "3");
  EXPECT_NE(list.raw.find("<RETIMESET>MTIME^HT</RETIMESET>"), std::string::npos);
  const auto rows = e::halftime_score_games_from_raw(list.raw);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].gid, "1");
  EXPECT_EQ(rows[0].minute, 45);
  EXPECT_EQ(rows[0].score_h, 1);
  EXPECT_EQ(rows[1].gid, "3");
  EXPECT_EQ(rows[1].clock, "mtime^ht");
  EXPECT_EQ(rows[1].minute, std::nullopt);
}

// Faults match "&chgSortTS=", a field only the engine's own list read sends: the page's
// own game-list request (at load) must not take them.
TEST_F(RawLiveList, TheRawTextIsTheReplyByteForByte) {
  const std::string served =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<serverresponse>\r\n <totalDataCount>1</totalDataCount>"
      "<ec><game><GID>7</GID><TEAM_H>甲 &amp; 乙</TEAM_H><TEAM_C>丙</TEAM_C><IS_RB>Y</IS_RB><ISMASTER>Y</ISMASTER>"
      "<GOPEN>Y</GOPEN><RETIMESET>2H^50</RETIMESET></game></ec>\t</serverresponse>\n";
  sim().add_fault(Json{{"kind", "raw"}, {"status", 200}, {"content_type", "text/xml; charset=utf-8"},
                       {"body", served}, {"match", "&chgSortTS="}});
  const e::LiveListWithRaw list = fetch();
  EXPECT_EQ(list.raw, served);
  ASSERT_EQ(list.games.size(), 1u);
  EXPECT_EQ(list.games[0].home, "甲 & 乙");
}

TEST_F(RawLiveList, AnEmptyReplyFailsTheReadButGivesNoRows) {
  sim().add_fault(Json{{"kind", "raw"}, {"status", 200}, {"body", ""}, {"match", "&chgSortTS="}});
  EXPECT_THROW(fetch(), qiv_rule_runner_v3_3::XmlParseError);
  EXPECT_TRUE(e::halftime_score_games_from_raw("").empty());
}

}  // namespace
}  // namespace qiv::test

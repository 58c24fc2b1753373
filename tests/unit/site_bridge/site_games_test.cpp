// The game-list generator that the site simulator, fixtures and benchmarks share.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdio>
#include <set>
#include <string>

namespace {

// Runs the simulator's site_games.py through the shell with the given arguments and returns
// everything it prints to stdout. QIV_PYTHON and QIV_SIM_DIR are supplied when the test is built,
// and an exit status other than 0 fails the test.
std::string run(const std::string& args) {
  std::string cmd = std::string(QIV_PYTHON) + " " + QIV_SIM_DIR + "/site_games.py " + args;
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << cmd;
  return out;
}

TEST(SiteGames, PrintsAGameListReplyInTheSitesLayout) {
  std::string xml = run("--count 300");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str())) << xml.substr(0, 200);
  auto rows = doc.select_nodes("//ec/game");
  // Only rows that are live, master and open (IS_RB, ISMASTER and GOPEN all "Y") are counted.
  // --count sets how many of these there are, and their GIDs must be unique.
  int open_masters = 0;
  std::set<std::string> gids;
  for (auto& r : rows) {
    auto g = r.node();
    bool open_master = std::string(g.child_value("IS_RB")) == "Y" && std::string(g.child_value("ISMASTER")) == "Y" &&
                       std::string(g.child_value("GOPEN")) == "Y";
    if (!open_master) continue;
    ++open_masters;
    EXPECT_TRUE(gids.insert(g.child_value("GID")).second) << "duplicate GID";
    EXPECT_STRNE(g.child_value("TEAM_H"), "");
    EXPECT_STRNE(g.child_value("TEAM_C"), "");
    EXPECT_STRNE(g.child_value("RETIMESET"), "");
    EXPECT_STRNE(g.child_value("RATIO_ROUO"), "");
  }
  EXPECT_EQ(open_masters, 300);
  EXPECT_GT(rows.size(), 300u);  // secondary and closed rows are mixed in
}

// In --prematch mode every row is non-live and carries a RATIO_OUO value.
TEST(SiteGames, PrematchListHasNoLiveRows) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(run("--count 20 --prematch").c_str()));
  for (auto& r : doc.select_nodes("//ec/game")) {
    EXPECT_STREQ(r.node().child_value("IS_RB"), "N");
    EXPECT_STRNE(r.node().child_value("RATIO_OUO"), "");
  }
}

}  // namespace

// The half-time rows read from the live list's raw reply.
#include "qiv_rule_runner_v3_5_auto/raw_live_list.hpp"

#include <gtest/gtest.h>

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;

// Wraps the given ec blocks in the server response with a code element, the shape that
// halftime_score_games_from_raw reads.
std::string reply(const std::string& ecs) { return "<serverresponse><code>617</code>" + ecs + "</serverresponse>"; }

// One game row: the away team is always Away, and any extra elements follow the clock.
std::string row(const std::string& gid, const std::string& home, const std::string& clock,
                const std::string& more = "") {
  return "<game><GID>" + gid + "</GID><TEAM_H>" + home + "</TEAM_H><TEAM_C>Away</TEAM_C><RETIMESET>" + clock +
         "</RETIMESET>" + more + "</game>";
}

// Of the five rows, only gid 1 and gid 3 come out. Gid 2 is in the second half, and the rows
// without a gid or a home team are dropped. The clock marker matches after trimming and ignoring
// case, and the clock is kept trimmed in its own case. IS_RB, ISMASTER and GOPEN do not stop a
// row. Row 3's text scores come out as nulls.
TEST(HalftimeRows, EveryRowAtTheMarkerWhateverItsBettingFlags) {
  const std::string raw = reply(
      "<ec>" +
      row("1", "Home", "MTIME^HT",
          "<GIDM> 9001 </GIDM><LEAGUE>英超</LEAGUE><DATETIME>12-31 03:00p</DATETIME><IS_RB>Y</IS_RB>"
          "<ISMASTER>Y</ISMASTER><GOPEN>N</GOPEN><SCORE_H>1</SCORE_H><SCORE_C>0</SCORE_C>") +
      row("2", "Second half", "2H^47", "<SCORE_H>1</SCORE_H>") + "</ec><ec>" +
      row("3", "Lower case", " mtime^ht ", "<SCORE_H>1.5</SCORE_H><SCORE_C>x</SCORE_C>") +
      row("", "No gid", "MTIME^HT") + row("5", "", "MTIME^HT") + "</ec>");
  const auto rows = e::halftime_score_games_from_raw(raw);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].to_json(), Json::parse(R"({"gid": "1", "gidm": "9001", "home": "Home", "away": "Away",
      "league": "英超", "datetime": "12-31 03:00p", "clock": "MTIME^HT", "minute": 45, "score_h": 1, "score_c": 0})"));
  EXPECT_EQ(rows[1].to_json(), Json::parse(R"({"gid": "3", "gidm": "", "home": "Lower case", "away": "Away",
      "league": "", "datetime": "", "clock": "mtime^ht", "minute": null, "score_h": null, "score_c": null})"));
}

TEST(HalftimeRows, NothingFromBadRepliesOrRowsOutsideEc) {
  const std::string ht = row("1", "Home", "MTIME^HT", "<SCORE_H>1</SCORE_H><SCORE_C>0</SCORE_C>");
  // Empty, blank, truncated and non-XML text all give no rows. So do a half-time row outside any
  // ec, an ec with no server response around it, and a first-half row inside both.
  for (const std::string& raw : {std::string(), std::string("   "), std::string("<serverresponse><ec>"),
                                 std::string("not xml"), reply(ht), "<ec>" + ht + "</ec>",
                                 reply("<ec>" + row("1", "Home", "1H^30") + "</ec>")}) {
    EXPECT_TRUE(e::halftime_score_games_from_raw(raw).empty()) << raw;
  }
}

}  // namespace
}  // namespace qiv::test

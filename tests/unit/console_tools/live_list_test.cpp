// The single-bet tester's live list: which rows it offers and how it shows them.
#include <gtest/gtest.h>

#include "qiv_rule_runner_v3_3/game_list.hpp"
#include "qiv_single_bet_test_v1_5/live_handicap_list.hpp"
#include "qiv_single_bet_test_v1_5/single_bet_tester.hpp"

namespace qiv_single_bet_test_v1_5 {
namespace {

// Builds one <game> element with a fixed league, teams named after the GID, clock 2H^45, score 1-0
// and STRONG C. rb and open fill IS_RB and GOPEN, and extra_tags is added just before the closing
// tag, so each case chooses which handicap members exist. The league text is padded with blanks,
// and row 1's expected value shows they are trimmed.
std::string row(const std::string& gid, const std::string& extra_tags, const std::string& rb = "Y",
                const std::string& open = "Y") {
  return "<game><GID>" + gid + "</GID><LEAGUE> 联赛 </LEAGUE><TEAM_H>主" + gid + "</TEAM_H><TEAM_C>客" + gid +
         "</TEAM_C><IS_RB>" + rb + "</IS_RB><GOPEN>" + open + "</GOPEN><RETIMESET>2H^45</RETIMESET>" +
         "<SCORE_H>1</SCORE_H><SCORE_C>0</SCORE_C><STRONG>C</STRONG>" + extra_tags + "</game>";
}
// A complete handicap line: a ratio together with both the home and the away price.
const std::string kLine = "<RATIO_RE>0/0.5</RATIO_RE><IOR_REH>0.95</IOR_REH><IOR_REC>0.91</IOR_REC>";

TEST(TesterLiveList, KeepsOpenLiveRowsWithAWholeHandicapLine) {
  // Case by case: row 1 is kept because the extra ISMASTER member does not matter. Row 2 is not
  // live (IS_RB N), row 3 is not open (GOPEN N), row 4 has an empty ratio, row 5 lacks IOR_REH,
  // and the next row has an empty GID. Row 6 sits in a second <ec> and is kept. Row 7 is a <game>
  // nested in a top-level <game> outside any <ec>, and it is dropped.
  const std::string body = "<serverresponse><ec>" + row("1", kLine + "<ISMASTER>N</ISMASTER>") +
                           row("2", kLine, "N") + row("3", kLine, "Y", "N") +
                           row("4", "<RATIO_RE></RATIO_RE><IOR_REH>0.95</IOR_REH><IOR_REC>0.91</IOR_REC>") +
                           row("5", "<RATIO_RE>0.5</RATIO_RE><IOR_REC>0.91</IOR_REC>") + row("", kLine) +
                           "</ec><ec>" + row("6", kLine) + "</ec><game>" + row("7", kLine) + "</game></serverresponse>";
  // Only rows 1 and 6 pass every filter, in document order.
  const auto rows = parse_live_games(body);
  ASSERT_EQ(rows.size(), 2u);
  // Field order is gid, league (trimmed), home, away, raw clock, home score, away score, strong
  // side, ratio, home price, away price.
  EXPECT_EQ(rows[0], (LiveHandicapRow{"1", "联赛", "主1", "客1", "2H^45", "1", "0", "C", "0/0.5", "0.95", "0.91"}));
  EXPECT_EQ(rows[1].gid, "6");
  // A well-formed document with no <ec> gives an empty list rather than an error.
  EXPECT_TRUE(parse_live_games("<r/>").empty());
  // An unclosed element is an XML error and throws the rule runner's parse error, not an empty
  // list.
  EXPECT_THROW(parse_live_games("<r><ec>"), qiv_rule_runner_v3_3::XmlParseError);
}

TEST(TesterLiveList, ClockAndHandicapTexts) {
  // A 1H or 2H prefix becomes its half name, a blank, and everything after the first caret, so
  // "1H^" still ends in a blank and "1H^12^x" keeps "^x". MTIME^HT becomes the half-time word
  // alone. An unknown prefix has its carets turned into blanks ("HT^1^2" gives "HT 1 2"), and
  // empty input stays empty.
  const std::pair<const char*, const char*> clocks[] = {
      {"1H^", "上半场 "}, {"2H^45", "下半场 45"}, {"1H^12^x", "上半场 12^x"}, {"MTIME^HT", "半场"}, {"HT^1^2", "HT 1 2"}, {"", ""}};
  for (const auto& [in, out] : clocks) EXPECT_EQ(clock_text(in), out) << in;
  struct Case {
    const char *ratio, *strong, *out;
  } lines[] = {{"0.0", "H", "平手"}, {"0", "C", "平手"}, {"0/0.5", "C", "客让 0/0.5"}, {"0.5", "", "0.5"},
               {"0.00", "H", "主让 0.00"}, {"1", "X", "1"}};
  for (const Case& c : lines) EXPECT_EQ(handicap_text(c.ratio, c.strong), c.out) << c.ratio << c.strong;
}

TEST(TesterLiveList, RowLinesAreNumberedAndConsoleSafe) {
  // The league holds a line break and a bracketed word, to check that a row cannot break the
  // console line or pass for a separate status line.
  LiveHandicapRow r{"77", "联赛\n[成功] 伪造", "A", "B", "MTIME^HT", "0", "2", "H", "0.5", "0.9", "1.0"};
  // The line break becomes a blank. The index is right-aligned to width 2 (" 3."), the score is
  // home-away, and the handicap uses handicap_text with the prices labelled by side.
  EXPECT_EQ(live_row_line(3, r), " 3. GID=77 | 联赛 [成功] 伪造 | A vs B | 半场 | 0-2 | 主让 0.5 | 主 0.9 / 客 1.0");
  // Two digits fill the width exactly, and three digits widen it rather than being cut ("100.").
  EXPECT_EQ(live_row_line(10, r).substr(0, 8), "10. GID=");
  EXPECT_EQ(live_row_line(100, r).substr(0, 9), "100. GID=");
}

TEST(TesterStake, OnlyWholeNumbersAreStakes) {
  // Surrounding blanks, full-width digits and a leading sign are all accepted. Zero and negative
  // values come back as numbers, so any range check happens after read_stake. Decimals, letters,
  // empty text, an inner blank and a value beyond long long (about 9.22e18) all give nullopt.
  const std::pair<const char*, std::optional<long long>> cases[] = {
      {"50", 50}, {" 50 ", 50}, {"５０", 50}, {"+7", 7}, {"-5", -5}, {"0", 0}, {"50.5", std::nullopt},
      {"abc", std::nullopt}, {"", std::nullopt}, {"5 0", std::nullopt}, {"99999999999999999999", std::nullopt}};
  for (const auto& [in, out] : cases) EXPECT_EQ(read_stake(in), out) << in;
}

}  // namespace
}  // namespace qiv_single_bet_test_v1_5

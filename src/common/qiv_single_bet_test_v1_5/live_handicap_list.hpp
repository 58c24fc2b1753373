#pragma once
// The single-bet tester's own view of the live list: the open live games that have a
// main handicap line with both odds, kept as the site's texts, and their display.
#include <string>
#include <string_view>
#include <vector>

namespace qiv_single_bet_test_v1_5 {

// One bettable live main-handicap game; every value the trimmed text of its tag.
struct LiveHandicapRow {
  std::string gid;      // GID, never empty
  std::string league;   // LEAGUE
  std::string home;     // TEAM_H, never empty
  std::string away;     // TEAM_C, never empty
  std::string clock;    // RETIMESET ("2H^45", "MTIME^HT")
  std::string score_h;  // SCORE_H
  std::string score_c;  // SCORE_C
  std::string strong;   // STRONG: "H" or "C" gives the handicap
  std::string ratio;    // RATIO_RE, never empty
  std::string odd_h;    // IOR_REH, never empty
  std::string odd_c;    // IOR_REC, never empty
  bool operator==(const LiveHandicapRow&) const = default;
};

// The rows (".//ec/game") with IS_RB and GOPEN "Y" and all of gid, home, away, ratio,
// odd_h and odd_c present, in reply order. ISMASTER is not looked at. Throws
// qiv_rule_runner_v3_3::XmlParseError for a reply that is not well-formed XML.
std::vector<LiveHandicapRow> parse_live_games(std::string_view body);

// "1H^23" -> "上半场 23", "2H^45" -> "下半场 45", "MTIME^HT" -> "半场", else "^" as blanks.
std::string clock_text(std::string_view v);

// "平手" for the level lines "0" and "0.0"; "主让 <ratio>" / "客让 <ratio>" by `strong`;
// else the line as it is.
std::string handicap_text(std::string_view ratio, std::string_view strong);

// One list line: " 1. GID=… | league | home vs away | clock | 0-1 | 主让 0.5 | 主 0.95 / 客 0.91"
// (console-safe: the texts come from the site).
std::string live_row_line(std::size_t number, const LiveHandicapRow& row);

// Prints the framed numbered list ("当前可下注的滚球让球主盘口") to std::cout.
void show_live_games(const std::vector<LiveHandicapRow>& games);

}  // namespace qiv_single_bet_test_v1_5

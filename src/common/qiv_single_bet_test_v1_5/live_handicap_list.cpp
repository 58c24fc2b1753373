/*
 * Turns the live game list reply into bettable handicap rows and formats them for the console.
 * parse_live_games reads each game element through the shared feed row reader, keeps only open
 * live games with every needed tag filled, and copies the site's texts. clock_text and
 * handicap_text turn two fields into Chinese labels, live_row_line builds one line from them, and
 * show_live_games prints the numbered, framed list.
 */
#include "qiv_single_bet_test_v1_5/live_handicap_list.hpp"

#include <iomanip>
#include <iostream>
#include <sstream>

#include "qiv_rule_runner_v3_3/game_list.hpp"
#include "qiv_rule_runner_v3_3/game_row.hpp"
#include "util/console_text.hpp"
#include "util/text.hpp"

namespace qiv_single_bet_test_v1_5 {

namespace feed = qiv_rule_runner_v3_3;
using feed::RowTag;

std::vector<LiveHandicapRow> parse_live_games(std::string_view body) {
  const feed::GameListReply reply = feed::GameListReply::parse(body);
  std::vector<LiveHandicapRow> rows;
  feed::GameRow row;
  for (const pugi::xml_node& g : reply.rows()) {
    row.read(g);
    // Only games flagged both live and open are kept; any other value, an empty one included,
    // drops the game.
    if (row.text(RowTag::IS_RB) != "Y" || row.text(RowTag::GOPEN) != "Y") continue;
    LiveHandicapRow r{std::string(row.text(RowTag::GID)),     std::string(row.text(RowTag::LEAGUE)),
                      std::string(row.text(RowTag::TEAM_H)),  std::string(row.text(RowTag::TEAM_C)),
                      std::string(row.text(RowTag::RETIMESET)), std::string(row.text(RowTag::SCORE_H)),
                      std::string(row.text(RowTag::SCORE_C)), std::string(row.text(RowTag::STRONG)),
                      std::string(row.text(RowTag::RATIO_RE)), std::string(row.text(RowTag::IOR_REH)),
                      std::string(row.text(RowTag::IOR_REC))};
    // A game missing its id, either team, the line or either odd is skipped rather than listed
    // with gaps.
    if (r.gid.empty() || r.home.empty() || r.away.empty()) continue;
    if (r.ratio.empty() || r.odd_h.empty() || r.odd_c.empty()) continue;
    rows.push_back(std::move(r));
  }
  return rows;
}

std::string clock_text(std::string_view v) {
  // Only called after a prefix that contains the caret, so find always succeeds here.
  const auto after_caret = [&] { return std::string(v.substr(v.find('^') + 1)); };
  if (qiv::text::starts_with(v, "1H^")) return "上半场 " + after_caret();
  if (qiv::text::starts_with(v, "2H^")) return "下半场 " + after_caret();
  if (v == "MTIME^HT") return "半场";
  return qiv::text::replace_all(v, "^", " ");
}

std::string handicap_text(std::string_view ratio, std::string_view strong) {
  if (ratio == "0" || ratio == "0.0") return "平手";
  if (strong == "H") return "主让 " + std::string(ratio);
  if (strong == "C") return "客让 " + std::string(ratio);
  return std::string(ratio);
}

std::string live_row_line(std::size_t number, const LiveHandicapRow& row) {
  std::ostringstream line;
  // setw(2) right-aligns the number, so 1 prints as " 1." and lines up with 10 through 99.
  line << std::setw(2) << number << ". GID=" << row.gid << " | " << row.league << " | " << row.home << " vs "
       << row.away << " | " << clock_text(row.clock) << " | " << row.score_h << "-" << row.score_c << " | "
       << handicap_text(row.ratio, row.strong) << " | 主 " << row.odd_h << " / 客 " << row.odd_c;
  return qiv::console_safe(line.str());
}

void show_live_games(const std::vector<LiveHandicapRow>& games) {
  const std::string rule(92, '=');
  std::cout << "\n" << rule << "\n当前可下注的滚球让球主盘口\n" << rule << "\n";
  for (std::size_t i = 0; i < games.size(); ++i) std::cout << live_row_line(i + 1, games[i]) << "\n";
  std::cout << rule << "\n" << std::flush;
}

}  // namespace qiv_single_bet_test_v1_5

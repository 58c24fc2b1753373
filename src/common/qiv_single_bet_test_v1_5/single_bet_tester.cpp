/*
 * Runs the console tester up to the point where money is at stake. It opens the page channel,
 * waits for the session and reads the live handicap list. It then lets the user pick a game by
 * list number or GID and a side H or C, and passes both to single_bet_flow. `read_live_list`
 * builds the list and its gid index, and `choose_game` can replace that same list when the user
 * asks to read it again. Whatever happens after the channel opens, the socket is closed before
 * returning.
 */
#include "qiv_single_bet_test_v1_5/single_bet_tester.hpp"

#include <iostream>
#include <map>
#include <optional>

#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "qiv_single_bet_test_v1_5/page_target.hpp"
#include "qiv_single_bet_test_v1_5/protocol_bodies.hpp"
#include "util/console_io.hpp"
#include "util/console_text.hpp"
#include "util/decimal_text.hpp"
#include "util/text.hpp"

namespace qiv_single_bet_test_v1_5 {
namespace {

namespace text = qiv::text;

// The same rows held twice: `games` in display order for list numbers, and `by_gid` for lookup by
// GID.
struct LiveList {
  std::vector<LiveHandicapRow> games;
  std::map<std::string, LiveHandicapRow> by_gid;  // a later row of the same gid wins
};

LiveList read_live_list(qiv::platform::WebSocket& ws, PendingEventQueue& pending) {
  LiveList list;
  list.games = parse_live_games(page_fetch(ws, &pending, live_list_body()));
  for (const LiveHandicapRow& row : list.games) list.by_gid[row.gid] = row;
  return list;
}

// The chosen game, or nullopt when the user ends the tester.
std::optional<LiveHandicapRow> choose_game(qiv::platform::WebSocket& ws, PendingEventQueue& pending,
                                           std::istream& in, LiveList& list) {
  for (;;) {
    std::string answer = text::strip(qiv::console_prompt(in, "\n请输入列表序号或 GID（输入 R 重新读取，Q 退出）："));
    // A "GID=" prefix is accepted in any case, and the text after the first '=' is trimmed again,
    // so "gid= 7781 " becomes "7781".
    if (text::starts_with(text::upper(answer), "GID=")) answer = text::strip(answer.substr(answer.find('=') + 1));
    const std::string upper = text::upper(answer);
    if (upper == "Q") return std::nullopt;
    if (upper == "R") {
      list = read_live_list(ws, pending);
      show_live_games(list.games);
      continue;
    }
    const auto n = qiv::decimal::parse_integer(answer, qiv::decimal::Digits::kUnicode);
    // A signed number such as "+1" is not taken as a list number and falls through to the GID
    // lookup; Unicode digits are accepted, so a full-width "２" picks the second row.
    const bool digits_only = n && !answer.empty() && answer[0] != '+' && answer[0] != '-';
    // List numbers are 1-based and win over GIDs: with 5 rows, "3" returns games[2], while "0" or
    // "6" are looked up as a GID.
    if (digits_only && *n >= 1 && static_cast<std::size_t>(*n) <= list.games.size()) return list.games[*n - 1];
    if (auto it = list.by_gid.find(answer); it != list.by_gid.end()) return it->second;
    std::cout << "不是有效的列表序号或 GID，请重新输入。\n";
  }
}

}  // namespace

int single_bet_test_main(std::istream& in, std::ostream& out, std::ostream& err) {
  // From here until return, every std::cout line goes to `out`.
  qiv::CoutRedirect redirect(out);
  PageChannel page;
  try {
    page = open_page_channel(get_target());
  } catch (const std::exception& e) {
    // Lines already written reach `out` before the message goes to `err`; no socket exists yet, so
    // returning here needs no close.
    std::cout.flush();
    err << qiv::console_safe(e.what()) << "\n";
    return 1;
  }
  int status = 0;
  try {
    const std::string rule(78, '=');
    std::cout << rule << "\nQIV 单笔自动下注测试器 v1.5\n测试范围：足球 -> 滚球 -> 让球\n"
              << "v1.5 首单失败时最多自动补 1 次。\n" << rule << "\n" << std::flush;
    wait_for_session(*page.ws, page.pending);
    LiveList list = read_live_list(*page.ws, page.pending);
    // An empty list ends the run normally with status 0.
    if (list.games.empty()) {
      std::cout << "当前没有可下注的滚球让球盘口。\n";
    } else {
      show_live_games(list.games);
      if (auto game = choose_game(*page.ws, page.pending, in, list)) {
        std::cout << "\n已选择：" << qiv::console_safe(game->league) << "\n"
                  << qiv::console_safe(game->home + " vs " + game->away) << "\n"
                  << qiv::console_safe(clock_text(game->clock) + " | 比分 " + game->score_h + "-" + game->score_c)
                  << "\n"
                  << qiv::console_safe("当前主盘口：" + handicap_text(game->ratio, game->strong) + " | 主 " +
                                       game->odd_h + " / 客 " + game->odd_c)
                  << "\n";
        std::string side;
        for (;;) {
          side = text::upper(text::strip(qiv::console_prompt(
              in, "\n" + qiv::console_safe("选择下注方向：H=主队 " + game->home + "，C=客队 " + game->away + "：")))); 
          // The answer is upper-cased first, so "h" and "c" are accepted too.
          if (side == "H" || side == "C") break;
          std::cout << "只能输入 H 或 C。\n";
        }
        single_bet_flow(*page.ws, page.pending, in, *game, side);
      }
    }
  } catch (const qiv::ConsoleStopped&) {
    // A stop request is not a failure: status stays 0.
    std::cout << "\n已停止。\n";
  } catch (const std::exception& e) {
    std::cout.flush();
    err << qiv::console_safe(e.what()) << "\n";
    status = 1;
  }
  try {
    // The close sits in its own try, so a failure while closing never changes the status already
    // decided.
    page.ws->close();
  } catch (...) {
  }
  std::cout.flush();
  return status;
}

std::optional<long long> read_stake(const std::string& answer) {
  return qiv::decimal::parse_integer(text::strip(answer), qiv::decimal::Digits::kUnicode);
}

}  // namespace qiv_single_bet_test_v1_5

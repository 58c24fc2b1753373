// qiv_single_bet_test_v1_5: the console single-bet tester, started by hand.
//
// Carries one real live handicap bet on the site page of the browser whose DevTools
// target list CDP_URL names (default http://127.0.0.1:9222/json, a phone browser
// forwarded with adb): game, side, stake and "BET" are typed on standard input.
// Exit status 0 for a normal end, a cancel or Ctrl+C, 1 after a failure (its message
// on standard error).
#include <iostream>

#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "qiv_single_bet_test_v1_5/single_bet_tester.hpp"
#include "util/console_io.hpp"
#include "util/settings.hpp"

int main() {
  qiv::install_console_stop();
  if (auto url = qiv::settings::env("CDP_URL"); url && !url->empty()) qiv_single_bet_test_v1_5::set_CDP_URL(*url);
  return qiv_single_bet_test_v1_5::single_bet_test_main(std::cin, std::cout, std::cerr);
}

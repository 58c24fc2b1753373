// qiv_rule_runner_v3_3: the engine module's console rule runner, started by hand.
//
// Reads the rules and state documents of the current account (QIV_PC_ACCOUNT_KEY and
// the folder settings), asks on standard input whether real orders are armed ("ARM"),
// then watches the site page of the browser whose DevTools target list CDP_URL names
// (default http://127.0.0.1:9222/json, a phone browser forwarded with adb) every 5 s
// until Ctrl+C. Exit status 0 after Ctrl+C or when no rule is valid, 1 after a
// failure (its message on standard error).
#include <iostream>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_rule_runner_v3_3/console_runner.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "util/console_io.hpp"
#include "util/settings.hpp"

int main() {
  try {
    qiv_app_paths::load();
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  qiv::install_console_stop();
  if (auto url = qiv::settings::env("CDP_URL"); url && !url->empty()) qiv_single_bet_test_v1_5::set_CDP_URL(*url);
  return qiv_rule_runner_v3_3::rule_runner_main(std::cin, std::cout, std::cerr);
}

// qiv_phone_auto: the engine's standalone loop against the site page of Chrome on an
// Android phone (adb forward of 127.0.0.1:9222), for development and tests. It bets
// from its first pass (there is no arming step), so it is neither packaged nor started
// by scripts/run.sh. No arguments. Ctrl+C stops it ("\n已停止。", exit 0); a failure
// prints one line on standard error and exits 1.
#include <iostream>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_rule_runner_v3_5_auto/module.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/standalone_loop.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "util/console_io.hpp"
#include "util/user_interrupt.hpp"
#include "util/console_text.hpp"
#include "util/settings.hpp"

int main() {
  try {
    qiv_app_paths::load();
    if (auto url = qiv::settings::env("CDP_URL"); url && !url->empty()) qiv_single_bet_test_v1_5::set_CDP_URL(*url);
    qiv_rule_runner_v3_5_auto::load();
    qiv::install_user_interrupt();
    qiv_rule_runner_v3_5_auto::standalone_main();
    return 0;
  } catch (const qiv::UserInterrupt&) {
    std::cout << "\n已停止。" << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << qiv::console_safe(e.what()) << std::endl;
    return 1;
  }
}

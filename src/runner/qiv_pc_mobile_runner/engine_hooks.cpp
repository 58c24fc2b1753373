/*
 * Installs the runner's behaviour into the engine's slots. The DevTools list address is set, and
 * the pop-up probe, pop-up answer, navigation click and login submit forward to the runner's own
 * slots. The three market reads are replaced by guarded versions. The values the slots held before
 * are kept in file-level globals, so a guarded read runs the page check and then calls the
 * engine's original read instead of the slot, which now holds itself. Until
 * install_runner_engine_hooks has run, the saved values are empty and every guarded read throws
 * EngineHookMissing.
 */
#include "qiv_pc_mobile_runner/engine_hooks.hpp"

#include "qiv_pc_chrome_identity/constants.hpp"
#include "qiv_pc_mobile_runner/runner_slots.hpp"
#include "qiv_rule_runner_v3_5_auto/browser_recovery.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"

namespace qiv_pc_mobile_runner {

namespace {

namespace engine = qiv_rule_runner_v3_5_auto;
namespace base = qiv_rule_runner_v3_3;

// Filled only by install_runner_engine_hooks with the value each slot held before; empty until
// then.
std::function<engine::TrySubmitLoginFn> g_mobile_try_submit_login;
std::function<base::FetchGamesFn> g_engine_fetch_live;
std::function<base::FetchGamesFn> g_engine_fetch_prematch;
std::function<base::TodayWagersFn> g_engine_today_wagers;

template <class Read>
auto saved_read(const std::function<Read>& read, const char* name, qiv::platform::WebSocket& ws,
                qiv_single_bet_test_v1_5::PendingEventQueue* pending) {
  // Turns an uninstalled hook into a named engine error; calling the empty std::function would
  // throw std::bad_function_call instead.
  if (!read) throw engine::EngineHookMissing(std::string(name) + " 未保存（Runner引擎挂钩尚未安装）。");
  return read(ws, pending);
}

}  // namespace

std::string PC_CDP_URL() { return std::string(qiv_pc_chrome_identity::PC_CDP_BASE) + "/json"; }

const std::function<engine::TrySubmitLoginFn>& _mobile_try_submit_login() { return g_mobile_try_submit_login; }
const std::function<base::FetchGamesFn>& _pc_engine_fetch_live_games() { return g_engine_fetch_live; }
const std::function<base::FetchGamesFn>& _pc_engine_fetch_prematch_games() { return g_engine_fetch_prematch; }
const std::function<base::TodayWagersFn>& _pc_engine_today_wagers() { return g_engine_today_wagers; }

std::vector<base::GameRecord> pc_guarded_fetch_live_games(qiv::platform::WebSocket& ws,
                                                          qiv_single_bet_test_v1_5::PendingEventQueue* pending) {
  // Any error from the page check propagates before the engine read touches the page.
  runner_slots().pc_normal_page_check.get()(ws, pending);
  return saved_read(g_engine_fetch_live, "_pc_engine_fetch_live_games", ws, pending);
}

std::vector<base::GameRecord> pc_guarded_fetch_prematch_games(qiv::platform::WebSocket& ws,
                                                              qiv_single_bet_test_v1_5::PendingEventQueue* pending) {
  runner_slots().pc_normal_page_check.get()(ws, pending);
  return saved_read(g_engine_fetch_prematch, "_pc_engine_fetch_prematch_games", ws, pending);
}

std::vector<qiv_single_bet_test_v1_5::WagerRecord> pc_guarded_today_wagers(
    qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending) {
  try {
    return saved_read(g_engine_today_wagers, "_pc_engine_today_wagers", ws, pending);
  } catch (const engine::BrowserRecoveryNeeded&) {
    throw;
  } catch (const std::exception&) {
    // A failed read of today's wagers may be a lost page or login: then the page check
    // raises the recovery (and an order being proven stays "ATTEMPTING" for the
    // reconciliation after it); a healthy page leaves the read's own error.
    runner_slots().pc_normal_page_check.get()(ws, pending);
    throw;
  }
}

void install_runner_engine_hooks() {
  auto& slots = runner_slots();
  engine::set_CDP_JSON_URL(PC_CDP_URL());
  qiv_single_bet_test_v1_5::set_CDP_URL(PC_CDP_URL());
  // Each lambda captures the slot registry by reference and reads the runner slot at every call,
  // so a later change to a runner slot takes effect without reinstalling.
  engine::_exact_qiv_no_popup_visible().set(
      [&slots](auto& ws, auto* pending) { return slots.pc_popup_visible.get()(ws, pending); });
  engine::_handle_login_popup().set(
      [&slots](auto& ws, auto* pending) { return slots.pc_popup_no.get()(ws, pending); });
  engine::_click_nav_exact().set([&slots](auto& ws, auto* pending, const auto& texts) {
    return slots.pc_click_nav.get()(ws, pending, texts);
  });
  // set() hands back the replaced value: the engine's own login submit and reads are
  // kept before anything can call the new values (the guarded reads call the saved ones).
  g_mobile_try_submit_login = engine::_try_submit_login().set(
      [&slots](auto& ws, auto* pending) { return slots.pc_try_submit_login.get()(ws, pending); });
  // Each statement saves the old read and installs the guarded one in one step; the guarded
  // function calls the saved global, so it never recurses into the slot.
  g_engine_fetch_live = base::fetch_live_games_slot().set(pc_guarded_fetch_live_games);
  g_engine_fetch_prematch = base::fetch_prematch_games_slot().set(pc_guarded_fetch_prematch_games);
  g_engine_today_wagers = base::today_wagers_slot().set(pc_guarded_today_wagers);
}

}  // namespace qiv_pc_mobile_runner

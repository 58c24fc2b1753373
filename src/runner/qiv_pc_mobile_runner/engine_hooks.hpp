#pragma once
// What the runner writes into the shared engine at start: its own DevTools list address,
// its website login and pop-up answers, and the guarded market reads (page check first,
// then the engine's own read). Every caller in the runner process then reaches the
// runner's behaviour through the engine's slots.
#include <functional>
#include <string>

#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"

namespace qiv_pc_mobile_runner {

// "http://127.0.0.1:9333/json": the dedicated Chrome's target list.
std::string PC_CDP_URL();

// Writes, in this order: CDP_JSON_URL and CDP_URL; the pop-up probe, the pop-up answer
// and the navigation click; the login submit; the guarded live and pre-match reads and
// today's wagers. The replaced login submit and reads are kept (below). Runs once, at
// start.
void install_runner_engine_hooks();

// The values saved by the installation (empty before it).
const std::function<qiv_rule_runner_v3_5_auto::TrySubmitLoginFn>& _mobile_try_submit_login();
const std::function<qiv_rule_runner_v3_3::FetchGamesFn>& _pc_engine_fetch_live_games();
const std::function<qiv_rule_runner_v3_3::FetchGamesFn>& _pc_engine_fetch_prematch_games();
const std::function<qiv_rule_runner_v3_3::TodayWagersFn>& _pc_engine_today_wagers();

// The page check, then the saved read (never the slot itself).
std::vector<qiv_rule_runner_v3_3::GameRecord> pc_guarded_fetch_live_games(
    qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending);
std::vector<qiv_rule_runner_v3_3::GameRecord> pc_guarded_fetch_prematch_games(
    qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending);

// The saved read of today's wagers; when it fails, the page check decides whether the
// page needs recovery (BrowserRecoveryNeeded), otherwise the read's error stands.
std::vector<qiv_single_bet_test_v1_5::WagerRecord> pc_guarded_today_wagers(
    qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending);

}  // namespace qiv_pc_mobile_runner

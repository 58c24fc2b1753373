#pragma once
// The runner's replaceable parts. The steps of the runner's road that belong to parts
// built apart (login automation, login classifier and wait, session recovery, the auto
// cycle, the runner self-test) are reached through these slots. Every slot starts with
// its production operation; tests install fakes (ScopedHook) and put them back.
// runner_start_up() (runner_main.hpp) points the engine's login and page slots here.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qiv_api_auth/session.hpp"
#include "qiv_pc_mobile_runner/page_socket.hpp"
#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "qiv_rule_runner_v3_5_auto/auto_cycle.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_rule_runner_v3_5_auto/raw_live_list.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "util/hook_slot.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

using qiv::Json;
using qiv::platform::WebSocket;
using qiv_rule_runner_v3_3::GameRecord;
using qiv_single_bet_test_v1_5::PendingEventQueue;

// The bound page: its socket (null until the first session recovery) and its queue.
struct PageSession {
  std::shared_ptr<PageSocket> ws;
  PendingEventQueue pending;
};

// The monitor-only notices the engine has printed: (rule id, reason).
using WarnedSet = qiv_rule_runner_v3_5_auto::WarnedSet;

struct DataChannelOutcome {
  PageSession session;
  bool recovered = false;
};

// Confirms the saved cloud session; throws QivApiError.
using RequireSavedFn = std::shared_ptr<const qiv_api_auth::AuthSession>();

using SmokeFn = int();
using CloudCheck = std::function<RequireSavedFn>;
using MakeCloudCheckFn = CloudCheck();
using LoadVerifiedFn = Json();
using MigrateStateFn = void(Json& state);
using RecoverSessionFn = PageSession(std::shared_ptr<PageSocket> old_ws, Json& state, const std::string& reason);
using PageCheckFn = Json(WebSocket& ws, PendingEventQueue* pending);
using ConsumeFlagFn = bool();
using LiveReadFn = qiv_rule_runner_v3_5_auto::LiveListWithRaw(WebSocket& ws, PendingEventQueue* pending);
using DataChannelFailureFn = DataChannelOutcome(PageSession session, Json& state, const std::exception& error,
                                                int consecutive_failures);
using CaptureUnstartedFn = void(Json& state, const std::vector<GameRecord>& prematch_games, const Json& rules);
using DiagnoseLiveRuleFn = void(const Json& rule, const std::vector<GameRecord>& live_games, const std::string& raw,
                                Json& state);
// Returns the cycle's summary (the runner ignores it); the live games get the cycle's
// market facts in place.
using AutoCycleFn = Json(WebSocket& ws, PendingEventQueue* pending, Json& state, const Json& rules,
                        std::vector<GameRecord>& live_games, const std::vector<GameRecord>& prematch_games,
                        const Json& verified, WarnedSet* warned);

struct RunnerSlots {
  RunnerSlots();
  // run_compiled_release_smoke: the built-in self-test (self_test/release_smoke).
  qiv::HookSlot<SmokeFn> run_compiled_release_smoke;
  // Creates the AuthManager (unguarded) and returns its require_saved.
  qiv::HookSlot<MakeCloudCheckFn> make_cloud_check;
  qiv::HookSlot<LoadVerifiedFn> load_verified;             // default: the engine's load_verified
  qiv::HookSlot<MigrateStateFn> migrate_old_explicit_reject_locks;  // default: the engine's migration
  qiv::HookSlot<RecoverSessionFn> recover_pc_auto_session;  // default: recovery/orchestrator
  qiv::HookSlot<PageCheckFn> pc_normal_page_check;          // default: generation check, then fails
  qiv::HookSlot<ConsumeFlagFn> pc_consume_browser_recovery_request;  // default: removes the flag file
  qiv::HookSlot<LiveReadFn> fetch_live_games_with_raw;      // default: the engine's live read
  qiv::HookSlot<DataChannelFailureFn> handle_pc_data_channel_failure;  // default: recovery/data_channel
  qiv::HookSlot<CaptureUnstartedFn> capture_unstarted_scope_snapshots;  // default: the engine's snapshot capture
  qiv::HookSlot<DiagnoseLiveRuleFn> diagnose_live_rule;     // default: the engine's status lines
  qiv::HookSlot<AutoCycleFn> run_engine_auto_cycle;         // default: the engine's auto cycle
  // The website login automation written into the engine's slots at start.
  // (they start with login/login_submission and login/quick_login_popup.)
  qiv::HookSlot<qiv_rule_runner_v3_5_auto::TrySubmitLoginFn> pc_try_submit_login;
  qiv::HookSlot<qiv_rule_runner_v3_5_auto::PageProbeFn> pc_popup_visible;
  qiv::HookSlot<qiv_rule_runner_v3_5_auto::PageProbeFn> pc_popup_no;
  qiv::HookSlot<qiv_rule_runner_v3_5_auto::ClickNavFn> pc_click_nav;
};

RunnerSlots& runner_slots();

// Puts every slot back to its default (tests).
void reset_runner_slots();

}  // namespace qiv_pc_mobile_runner

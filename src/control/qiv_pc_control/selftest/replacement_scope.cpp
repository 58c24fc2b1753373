/*
 * Supplies the out-of-line parts of ReplacementScope and the table that points the process-wide
 * hooks the hand-off self-test touches at the HandoffWorld or at its forbidden trap. Each replace
 * call records the binding it found and queues an undo step, so the destructor can put every
 * binding back after install_replacement_table has run, in the reverse of install order.
 */
#include "qiv_pc_control/selftest/replacement_scope.hpp"

#include "platform/websocket.hpp"
#include "qiv_api_auth/transport.hpp"
#include "qiv_pc_chrome_identity/app_window.hpp"
#include "qiv_pc_chrome_identity/devtools_http.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_chrome_identity/process_identity.hpp"
#include "qiv_pc_control/account/login_dialog.hpp"
#include "qiv_pc_control/embedded_browser/owned_browser.hpp"
#include "qiv_pc_control/entry.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch.hpp"

namespace qiv_pc_control::selftest {
namespace ci = qiv_pc_chrome_identity;
using qiv::Json;

// Runs the undo steps newest first, so a slot replaced twice ends with the binding found before
// its first replacement.
ReplacementScope::~ReplacementScope() {
  for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) (*undo)();
}

void ReplacementScope::replace_default_clock(std::shared_ptr<qiv::Clock> clock) {
  // set_default_clock hands back the clock it displaced; holding that shared pointer keeps it
  // alive until the undo step reinstalls it.
  const std::shared_ptr<qiv::Clock> before = qiv::set_default_clock(std::move(clock));
  // The check compares addresses, so only the very clock object found counts as restored, not an
  // equal one.
  world_->restored.push_back({"util/clock", "default_clock", [before] { return &qiv::default_clock() == before.get(); }});
  undo_.push_back([before] { qiv::set_default_clock(before); });
}

void install_replacement_table(ReplacementScope& scope, const std::shared_ptr<HandoffWorld>& world) {
  // Each replacement lambda captures the world by shared pointer, so the world lives on for as
  // long as any slot still holds one of them.
  scope.replace<ci::ProcessApiPtr()>("qiv_pc_chrome_identity", "native_process_api", ci::native_process_api_slot(),
                                     [world] { return world->process_api(); });
  scope.forbid("embedded_browser", "browser_starter", browser_starter_slot());
  scope.replace_default_clock(world->clock);
  scope.replace<ci::FetchCdpJsonFn>("qiv_pc_chrome_identity", "fetch_cdp_json", ci::fetch_cdp_json_slot(),
                                    [world](const std::string& path, double) { return world->cdp_json(path); });
  scope.replace<std::optional<Json>()>("qiv_pc_chrome_identity", "read_identity_marker",
                                       ci::read_identity_marker_slot(),
                                       [world]() -> std::optional<Json> { return world->read_marker(); });
  scope.replace<ci::WriteIdentityMarkerFn>("qiv_pc_chrome_identity", "write_identity_marker",
                                           ci::write_identity_marker_slot(),
                                           [world](const Json& identity, const ci::MarkerUpdate&) {
                                             // The MarkerUpdate argument is dropped; only the
                                             // identity reaches the world.
                                             return world->write_marker(identity);
                                           });
  scope.replace<ci::WindowApiPtr()>("qiv_pc_chrome_identity", "native_window_api", ci::native_window_api_slot(),
                                    [world] { return world->window_api(); });
  scope.forbid("qiv_api_auth", "default_transport", qiv_api_auth::default_transport_slot());
  scope.forbid("platform", "websocket_connect", qiv::platform::websocket_connect_slot());
  scope.forbid("qiv_pc_control", "browser_opener", browser_opener_slot());
  scope.forbid("qiv_pc_control", "root_window_factory", root_window_factory_slot());
  scope.forbid("qiv_rule_runner_v3_5_auto", "execute_market", qiv_rule_runner_v3_5_auto::execute_market());
  scope.forbid("qiv_rule_runner_v3_5_auto", "_try_submit_login", qiv_rule_runner_v3_5_auto::_try_submit_login());
  scope.forbid("qiv_single_bet_test_v1_5", "page_fetch", qiv_single_bet_test_v1_5::page_fetch_slot());
  scope.forbid("qiv_single_bet_test_v1_5", "cdp_call", qiv_single_bet_test_v1_5::cdp_call_slot());
}

}  // namespace qiv_pc_control::selftest

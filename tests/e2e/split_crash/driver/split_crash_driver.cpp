// What the runner does with one arbitration winner, as a program of its own that a
// test can kill at any moment: bind the site page and learn its session, settle the
// attempts left in flight, claim the winner's group lock, execute the order.
//
// Everything comes from the environment: SPLIT_DRIVER_PAGE_WS (the page's WebSocket
// URL), SPLIT_DRIVER_RULES and SPLIT_DRIVER_STATE (the two documents),
// SPLIT_DRIVER_RULE_ID and SPLIT_DRIVER_GID (the winner); the engine's other folders
// are the packaged layout of the test that starts it. Prints "[driver] recovered=<n>"
// after the settling and "[driver] done" after the execution; status 0 then, 2 when a
// variable is missing, 1 after a failure (its message on standard error).
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_3/site_operations.hpp"
#include "qiv_rule_runner_v3_5_auto/cross_rule_arbitration.hpp"
#include "qiv_rule_runner_v3_5_auto/cross_rule_locks.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_rule_runner_v3_5_auto/event_ledger.hpp"
#include "qiv_rule_runner_v3_5_auto/module.hpp"
#include "support/site_page.hpp"
#include "util/json_value.hpp"

namespace {

namespace e = qiv_rule_runner_v3_5_auto;
namespace b = qiv_rule_runner_v3_3;
using qiv::Json;

int run(const std::string& ws_url, const std::string& rules_path, const std::string& state_path,
        const std::string& rule_id, const std::string& gid) {
  e::load();
  b::set_RULES_PATH(rules_path);
  b::set_STATE_PATH(state_path);
  auto ws = qiv::platform::websocket_connect(ws_url, 10.0, 0.2);
  qiv_single_bet_test_v1_5::PendingEventQueue pending;
  qiv_single_bet_test_v1_5::cdp_call(*ws, "Network.enable", Json::object(), &pending);
  if (!qiv::test::learn_site_session(*ws, pending, std::chrono::seconds(30)))
    throw std::runtime_error("the site session was not learned from the page");

  Json state = b::load_state(b::STATE_PATH());
  const int recovered = e::reconcile_incomplete_attempts().get()(*ws, &pending, state);
  std::cout << "[driver] recovered=" << recovered << std::endl;

  Json rule;
  for (const Json& r : b::load_rules())
    if (qiv::json::member_text(r, "id") == rule_id) rule = r;
  if (!rule.is_object()) throw std::runtime_error("no rule " + rule_id);
  const b::GameRecord* game = nullptr;
  const std::vector<b::GameRecord> games = b::fetch_live_games(*ws, &pending);
  game = b::find_game(games, Json(gid));
  if (!game) throw std::runtime_error("no game " + gid);

  const std::string group = e::cross_rule_group_key(*game, rule);
  const std::string event_key = e::event_state_key(state, rule, Json(gid));
  if (!e::claim_cross_rule_lock(state, Json(group), Json(rule_id), Json(event_key))) {
    std::cout << "[driver] claim refused" << std::endl;
    return 0;
  }
  const Json context{{"enabled", true}, {"group_key", group}, {"owner_rule_id", rule_id}, {"rule_event_key", event_key}};
  e::execute_market().get()(*ws, &pending, state, *game, rule, Json::object(), &context);
  std::cout << "[driver] done" << std::endl;
  return 0;
}

}  // namespace

int main() {
  const char* names[] = {"SPLIT_DRIVER_PAGE_WS", "SPLIT_DRIVER_RULES", "SPLIT_DRIVER_STATE", "SPLIT_DRIVER_RULE_ID",
                         "SPLIT_DRIVER_GID"};
  std::string values[5];
  for (int i = 0; i < 5; ++i) {
    const char* value = std::getenv(names[i]);
    if (!value || !*value) {
      std::cerr << names[i] << " is not set\n";
      return 2;
    }
    values[i] = value;
  }
  try {
    return run(values[0], values[1], values[2], values[3], values[4]);
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
}

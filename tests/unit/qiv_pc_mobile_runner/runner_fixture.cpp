/*
 * Sets up and tears down the RunnerMain fixture so each test drives runner_main against fakes and
 * reads back its printed lines. SetUp clears the runner slots, the target-binding state and any
 * pending console stop, and deletes the rules and state documents. It installs a fake clock as the
 * default and routes std::cout through a TimestampedRuntimeStream stamped "S" into out_. Every
 * runner slot is filled with a lambda that counts calls and consults the fixture's queues and
 * fault hooks, which tests fill before calling runner_main. TearDown restores cout and the clock
 * and clears the same global state, so no test sees another's leftovers.
 */
#include "runner_fixture.hpp"

#include <filesystem>
#include <iostream>

#include "qiv_api_auth/errors.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/exit_protocol.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "util/console_io.hpp"
#include "util/json_file.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
namespace fs = std::filesystem;

// Both live and pre-match total "O" markets are reported as verified, so the live_rule helper
// ("total", "O") matches a verified market in every test.
const Json kVerified = Json::parse(R"({"live_total": {"O": {"verified": true}}, "prematch_total": {"O": {"verified": true}}})");

}  // namespace

void RunnerMain::SetUp() {
  r::reset_runner_slots();
  r::_reset_target_binding_state();
  r::set_runner_exit_reason(r::RUNNER_EXITED);
  // A stop requested by the page check in the previous test would otherwise end this test's loop
  // at once.
  reset_console_stop();
  fs::remove(qiv_rule_runner_v3_3::RULES_PATH());
  fs::remove(qiv_rule_runner_v3_3::STATE_PATH());
  clock_ = std::make_shared<FakeClock>();
  previous_clock_ = set_default_clock(clock_);
  stream_ = std::make_unique<r::TimestampedRuntimeStream>(&out_, [] { return std::string("S"); });
  // The old buffer is kept so TearDown can put it back before stream_ is destroyed; std::cout must
  // never point at a freed buffer.
  previous_cout_ = std::cout.rdbuf(stream_.get());

  auto& slots = r::runner_slots();
  // Each require_saved call counts itself, pops one queued failure and runs it (the queued
  // callables throw), and only on an empty queue returns a session for username_. Example: three
  // queued failures make calls 1–3 throw and call 4 succeed.
  slots.make_cloud_check.set([this] {
    return std::function<r::RequireSavedFn>([this] {
      ++cloud_checks_;
      if (!cloud_failures_.empty()) {
        auto fail = cloud_failures_.front();
        cloud_failures_.pop_front();
        fail();
      }
      auto session = std::make_shared<qiv_api_auth::AuthSession>();
      session->username = username_;
      return std::shared_ptr<const qiv_api_auth::AuthSession>(session);
    });
  });
  slots.load_verified.set([] { return kVerified; });
  // The old socket is ignored; each recovery records its reason and returns a new fake page bound
  // to recover_target_, kept in sockets_ so tests can check later whether it was closed.
  slots.recover_pc_auto_session.set([this](std::shared_ptr<r::PageSocket>, Json&, const std::string& reason) {
    recover_reasons_.push_back(reason);
    auto ws = fake_page();
    r::_bind_page_target_generation(*ws, recover_target_);
    sockets_.push_back(ws);
    return r::PageSession{ws, {}};
  });
  // The interrupt check comes first so a stop requested on the previous pass ends the loop here;
  // the generation check runs before page_fault_, so a stale socket throws before any fault hook.
  slots.pc_normal_page_check.set([this](platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue*) {
    r::throw_if_user_interrupted();  // as the page check's CDP calls do
    ++page_checks_;
    if (page_checks_ >= stop_at_pass_) request_console_stop();
    r::require_current_page_target_generation(&ws);
    if (page_fault_) page_fault_(page_checks_);
    return Json::object();
  });
  slots.pc_consume_browser_recovery_request.set([] { return false; });
  slots.fetch_live_games_with_raw.set([this](platform::WebSocket&, qiv_single_bet_test_v1_5::PendingEventQueue*) {
    ++live_reads_;
    if (live_fault_) live_fault_(live_reads_);
    return qiv_rule_runner_v3_5_auto::LiveListWithRaw{};
  });
  slots.run_engine_auto_cycle.set([this](auto&&...) {
    ++cycles_;
    return Json::object();
  });
  // This slot belongs to the rule engine, not runner_slots, so TearDown resets it separately; each
  // read records the fake unix time for the spacing test.
  qiv_rule_runner_v3_3::fetch_prematch_games_slot().set(
      [this](platform::WebSocket&, qiv_single_bet_test_v1_5::PendingEventQueue*) {
        prematch_read_times_.push_back(clock_->unix_seconds());
        return std::vector<qiv_rule_runner_v3_3::GameRecord>{};
      });
}

void RunnerMain::TearDown() {
  std::cout.rdbuf(previous_cout_);
  set_default_clock(previous_clock_);
  reset_console_stop();
  r::reset_runner_slots();
  r::_reset_target_binding_state();
  qiv_rule_runner_v3_3::fetch_prematch_games_slot().reset();
  fs::remove(qiv_rule_runner_v3_3::RULES_PATH());
  fs::remove(qiv_rule_runner_v3_3::STATE_PATH());
}

// Only a "[S] " at the very start is stripped; lines without it, such as blank lines, are kept
// unchanged.
std::vector<std::string> RunnerMain::lines() const {
  std::vector<std::string> out;
  std::istringstream in(out_.str());
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("[S] ", 0) == 0) line.erase(0, 4);
    out.push_back(line);
  }
  return out;
}

bool RunnerMain::printed(const std::string& line) const {
  for (const auto& l : lines())
    if (l == line) return true;
  return false;
}

// Searches the raw capture, stamps and newlines included, so a part may span lines.
bool RunnerMain::printed_containing(const std::string& part) const {
  return out_.str().find(part) != std::string::npos;
}

}  // namespace qiv::test

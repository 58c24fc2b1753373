/*
 * Installs counting, failing guards into the engine's five order slots and keeps their counts in
 * one shared map. FundingCallCounts holds a shared_ptr to a map of four fixed counters, so the
 * copy captured by each guard and the one returned to the caller see the same numbers. Callers
 * record the slots with record_order_slots on a SlotPatches before installing the guards, so the
 * restore removes them.
 */
#include "qiv_pc_mobile_runner/self_test/no_bet_guards.hpp"

#include <functional>
#include <stdexcept>

#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"

namespace qiv_pc_mobile_runner {

namespace {

namespace engine = qiv_rule_runner_v3_5_auto;

// A guard with the slot's own signature.
template <class R, class... A>
std::function<R(A...)> guard(FundingCallCounts counts, std::string counter, std::function<R(A...)>*) {
  // Takes the slot's argument types and ignores them; mutable because add is non-const on the
  // captured copy.
  return [counts, counter](A...) mutable -> R {
    counts.add(counter);
    throw std::runtime_error(std::string(REAL_BET_PATH_MESSAGE));
  };
}

template <class Signature>
void install_guard(qiv::HookSlot<Signature>& slot, const FundingCallCounts& counts, const std::string& counter) {
  // The null pointer of the slot's function type only lets the compiler deduce R and A; it is
  // never dereferenced.
  slot.set(guard(counts, counter, static_cast<typename qiv::HookSlot<Signature>::Fn*>(nullptr)));
}

}  // namespace

// Four counters start at 0.
FundingCallCounts::FundingCallCounts()
    : counts_(std::make_shared<std::map<std::string, long long>>(std::map<std::string, long long>{
          {"execute_market", 0}, {"FT_order_view", 0}, {"FT_bet", 0}, {"submit", 0}})) {}

long long FundingCallCounts::at(const std::string& name) const { return counts_->at(name); }

long long FundingCallCounts::total() const {
  long long sum = 0;
  for (const auto& [name, count] : *counts_) sum += count;
  return sum;
}

// map::at throws std::out_of_range for a name outside the four instead of adding a counter.
void FundingCallCounts::add(const std::string& name) { ++counts_->at(name); }

qiv::Json FundingCallCounts::to_json() const {
  qiv::Json out = qiv::Json::object();
  for (const auto& [name, count] : *counts_) out[name] = count;
  return out;
}

FundingCallCounts _release_smoke_no_bet_guards() {
  FundingCallCounts counts;
  install_guard(engine::execute_market(), counts, "execute_market");
  install_guard(engine::quote(), counts, "FT_order_view");
  install_guard(engine::order_view_body(), counts, "FT_order_view");
  install_guard(engine::submit_once(), counts, "submit");
  install_guard(engine::bet_body(), counts, "FT_bet");
  return counts;
}

void record_order_slots(SlotPatches& patches) {
  // Stores each slot's current value back through patches, which keeps it for the restore.
  patches.patch(engine::execute_market(), engine::execute_market().get());
  patches.patch(engine::quote(), engine::quote().get());
  patches.patch(engine::order_view_body(), engine::order_view_body().get());
  patches.patch(engine::submit_once(), engine::submit_once().get());
  patches.patch(engine::bet_body(), engine::bet_body().get());
}

}  // namespace qiv_pc_mobile_runner

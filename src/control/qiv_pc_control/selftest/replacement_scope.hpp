#pragma once
// The scoped replacement of the process-wide entry points that the hand-off self-test
// substitutes: each replacement records (owner, name, the binding found) in the
// world's `restored` list before it installs its own, and the scope puts every binding
// back in the reverse order when it ends, normally or by an error. Whether the very
// binding found is back afterwards is asked through the record (identity, not equal
// behaviour).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qiv_pc_control/selftest/handoff_world.hpp"
#include "util/clock.hpp"
#include "util/hook_slot.hpp"

namespace qiv_pc_control::selftest {

class ReplacementScope {
 public:
  explicit ReplacementScope(std::shared_ptr<HandoffWorld> world) : world_(std::move(world)) {}
  ~ReplacementScope();
  ReplacementScope(const ReplacementScope&) = delete;
  ReplacementScope& operator=(const ReplacementScope&) = delete;

  template <class Signature>
  void replace(const std::string& owner, const std::string& name, qiv::HookSlot<Signature>& slot,
               std::function<Signature> replacement) {
    const typename qiv::HookSlot<Signature>::Binding before = slot.binding();
    world_->restored.push_back({owner, name, [&slot, before] { return slot.binding() == before; }});
    undo_.push_back([&slot, before] { slot.exchange(before); });
    slot.exchange(std::make_shared<const std::function<Signature>>(std::move(replacement)));
  }

  // Binds the entry point to the world's `forbidden`.
  template <class R, class... A>
  void forbid(const std::string& owner, const std::string& name, qiv::HookSlot<R(A...)>& slot) {
    std::shared_ptr<HandoffWorld> world = world_;
    replace<R(A...)>(owner, name, slot, [world](A...) -> R { world->forbidden(); });
  }

  // The process-wide clock (monotonic, wall clock and sleep alike).
  void replace_default_clock(std::shared_ptr<qiv::Clock> clock);

 private:
  std::shared_ptr<HandoffWorld> world_;
  std::vector<std::function<void()>> undo_;
};

// Installs the whole replacement table in its order: the process facts and handles,
// the browser starter, the clock, the DevTools reader, the marker read and write, the
// window operations, then every forbidden entry point (vendor transport, WebSocket
// connect, default-browser opener, root window, order execution, login submission,
// in-page request, page CDP call).
void install_replacement_table(ReplacementScope& scope, const std::shared_ptr<HandoffWorld>& world);

}  // namespace qiv_pc_control::selftest

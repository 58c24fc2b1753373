#pragma once
// The substitutions of one self-test run: each replaces what a slot holds and records
// how to put the previous value back. They are put back last first, when asked or when
// the record list ends, so also when a check fails.
#include <functional>
#include <utility>
#include <vector>

#include "util/hook_slot.hpp"

namespace qiv_pc_mobile_runner {

class SlotPatches {
 public:
  SlotPatches() = default;
  ~SlotPatches() { restore(); }
  SlotPatches(const SlotPatches&) = delete;
  SlotPatches& operator=(const SlotPatches&) = delete;

  // A function slot: stores `value`, keeps what it held.
  template <class Signature>
  void patch(qiv::HookSlot<Signature>& slot, typename qiv::HookSlot<Signature>::Fn value) {
    auto previous = slot.set(std::move(value));
    restores_.push_back([&slot, previous = std::move(previous)]() mutable { slot.set(std::move(previous)); });
  }

  // Any other slot: `replace` stores the new value and returns a function that stores
  // the previous one back.
  void patch_with(const std::function<std::function<void()>()>& replace) { restores_.push_back(replace()); }

  std::size_t size() const { return restores_.size(); }

  // Puts every previous value back, last first; the list is empty afterwards. A restore
  // that fails does not stop the others.
  void restore() noexcept {
    while (!restores_.empty()) {
      auto restore_one = std::move(restores_.back());
      restores_.pop_back();
      try {
        restore_one();
      } catch (...) {
      }
    }
  }

 private:
  std::vector<std::function<void()>> restores_;
};

}  // namespace qiv_pc_mobile_runner

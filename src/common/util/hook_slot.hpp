#pragma once
// A replaceable function value ("hook slot"): modules call through the slot's current
// value, so a replacement installed at start-up (or by a self-test) reaches every
// caller's next call. Reading and replacing are safe across threads; a call runs on
// a copy of the value taken at the time of the call.
#include <functional>
#include <mutex>
#include <utility>

namespace qiv {

template <class Signature>
class HookSlot {
 public:
  using Fn = std::function<Signature>;

  explicit HookSlot(Fn initial) : initial_(initial), current_(std::move(initial)) {}

  Fn get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
  }
  // Installs `fn` and returns the value it replaces.
  Fn set(Fn fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(current_, fn);
    return fn;
  }
  void reset() { set(initial_); }
  const Fn& initial() const { return initial_; }

 private:
  const Fn initial_;
  mutable std::mutex mutex_;
  Fn current_;
};

// Replaces a slot's value for one scope (tests, self-test modes).
template <class Signature>
class ScopedHook {
 public:
  ScopedHook(HookSlot<Signature>& slot, typename HookSlot<Signature>::Fn fn)
      : slot_(slot), previous_(slot.set(std::move(fn))) {}
  ~ScopedHook() { slot_.set(std::move(previous_)); }
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;

 private:
  HookSlot<Signature>& slot_;
  typename HookSlot<Signature>::Fn previous_;
};

}  // namespace qiv

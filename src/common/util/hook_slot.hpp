#pragma once
// A replaceable function value ("hook slot"): modules call through the slot's current
// value, so a replacement installed at start-up (or by a self-test) reaches every
// caller's next call. Reading and replacing are safe across threads; a call runs on
// a copy of the value taken at the time of the call.
//
// Every installed value is one shared binding, so whoever replaced a slot can tell
// afterwards whether the very binding it found is back (identity, not equal
// behaviour).
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace qiv {

template <class Signature>
class HookSlot {
 public:
  using Fn = std::function<Signature>;
  using Binding = std::shared_ptr<const Fn>;

  explicit HookSlot(Fn initial) : initial_(std::make_shared<const Fn>(std::move(initial))), current_(initial_) {}

  Fn get() const { return *binding(); }
  // Installs `fn` and returns the value it replaces.
  Fn set(Fn fn) { return *exchange(std::make_shared<const Fn>(std::move(fn))); }
  void reset() { exchange(initial_); }
  const Fn& initial() const { return *initial_; }

  // The binding in place now, and the installation of a binding (a null one counts
  // as the initial value); exchange returns the binding it replaces.
  Binding binding() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
  }
  Binding exchange(Binding next) {
    if (!next) next = initial_;
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(current_, next);
    return next;
  }

 private:
  const Binding initial_;
  mutable std::mutex mutex_;
  Binding current_;
};

// Replaces a slot's value for one scope (tests, self-test modes); the binding that was
// in place comes back itself when the scope ends.
template <class Signature>
class ScopedHook {
 public:
  ScopedHook(HookSlot<Signature>& slot, typename HookSlot<Signature>::Fn fn)
      : slot_(slot), previous_(slot.exchange(std::make_shared<const typename HookSlot<Signature>::Fn>(std::move(fn)))) {}
  ~ScopedHook() { slot_.exchange(std::move(previous_)); }
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;

 private:
  HookSlot<Signature>& slot_;
  typename HookSlot<Signature>::Binding previous_;
};

}  // namespace qiv

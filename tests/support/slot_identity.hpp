#pragma once
// Whether a hook slot holds a given plain function: the value in place now is that
// function's address itself (a wrapper around it does not count). Wiring tests use it
// to prove a slot holds its production operation and not a stand-in.
#include "util/hook_slot.hpp"

namespace qiv::test {

template <class Signature, class F>
bool slot_holds(const HookSlot<Signature>& slot, F* fn) {
  const typename HookSlot<Signature>::Binding now = slot.binding();
  F* const* target = now->template target<F*>();
  return target && *target == fn;
}

}  // namespace qiv::test

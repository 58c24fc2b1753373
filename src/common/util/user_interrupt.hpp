#pragma once
// The user interrupt (Ctrl+C) as the loops that must stop at any wait see it: a
// qiv::UserInterrupt thrown from a check, from an interruptible sleep and, once
// installed, from cdp_call's receive loop.
#include "util/console_io.hpp"

namespace qiv {

// Throws UserInterrupt when the user asked to stop.
void throw_if_user_interrupted();

// Waits `seconds` on qiv::default_clock() in steps of at most 100 ms; throws
// UserInterrupt as soon as the user interrupted (also before the first step).
void interruptible_sleep(double seconds);

// Ctrl+C sets the stop flag; every interruptible sleep and cdp_call's receive loop
// then throw UserInterrupt.
void install_user_interrupt();

}  // namespace qiv

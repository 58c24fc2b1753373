#pragma once
// Ctrl+C in a console program. Windows: a console control handler for CTRL_C_EVENT
// (the handler runs on a thread of its own). Linux: SIGINT, installed without
// SA_RESTART so that a blocking console read returns at once and the program sees
// the interrupt at its next check.
namespace qiv::platform {

// `handler` runs in signal context: it may only store to lock-free atomics. Replaces
// the previous handler.
void on_console_interrupt(void (*handler)());

}  // namespace qiv::platform

#include "platform/console_interrupt.hpp"

#include <signal.h>

namespace qiv::platform {
namespace {

void (*g_handler)() = nullptr;

void on_sigint(int) {
  if (g_handler) g_handler();
}

}  // namespace

void on_console_interrupt(void (*handler)()) {
  g_handler = handler;
  struct sigaction sa{};
  sa.sa_handler = on_sigint;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a waiting read returns with EINTR
  sigaction(SIGINT, &sa, nullptr);
}

}  // namespace qiv::platform

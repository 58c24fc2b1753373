/*
 * Keeps the runner's exit reason in a mutex-guarded global and wraps the main function so that the
 * end block is printed on every way out, whether it returns, is interrupted or fails.
 */
#include "qiv_pc_mobile_runner/exit_protocol.hpp"

#include <iostream>
#include <mutex>

#include "qiv_pc_mobile_runner/errors.hpp"

namespace qiv_pc_mobile_runner {

namespace {

std::mutex g_reason_mutex;
std::string g_reason(RUNNER_EXITED);

}  // namespace

void set_runner_exit_reason(std::string_view reason) {
  std::lock_guard<std::mutex> guard(g_reason_mutex);
  // An empty reason is stored as "UNKNOWN", so the printed line never reads a bare "reason=".
  g_reason = reason.empty() ? "UNKNOWN" : std::string(reason);
}

std::string runner_exit_reason() {
  std::lock_guard<std::mutex> guard(g_reason_mutex);
  return g_reason;
}

void print_runner_end_block(std::string_view reason, int exit_code) {
  std::cout << "[Runner结束]" << '\n' << std::flush;
  std::cout << "reason=" << reason << '\n' << std::flush;
  std::cout << "exit_code=" << exit_code << '\n' << std::flush;
}

int run_main_with_exit_diagnostics(const std::function<std::optional<int>()>& main_fn) {
  // Reset at each run, so a reason left by an earlier run cannot leak into this end block.
  set_runner_exit_reason(RUNNER_EXITED);
  int exit_code = 0;
  try {
    exit_code = main_fn().value_or(0);
  } catch (const UserInterrupt&) {
    set_runner_exit_reason(USER_STOP);
    print_runner_end_block(runner_exit_reason(), 130);
    // The block is printed before rethrowing, so it appears even when the exception ends the
    // process.
    throw;
  } catch (...) {
    set_runner_exit_reason(UNEXPECTED_EXIT);
    print_runner_end_block(runner_exit_reason(), 1);
    throw;
  }
  // A reason that main_fn set itself, such as API_AUTH_BLOCK, survives to here and is printed with
  // its returned code.
  print_runner_end_block(runner_exit_reason(), exit_code);
  return exit_code;
}

}  // namespace qiv_pc_mobile_runner

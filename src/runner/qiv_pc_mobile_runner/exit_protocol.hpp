#pragma once
// How the runner ends: its exit reason, its exit code and the closing end block
// ("[Runner结束]", "reason=…", "exit_code=…") that the control program reads.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qiv_pc_mobile_runner {

// Exit reasons printed after "reason=".
inline constexpr std::string_view RUNNER_EXITED = "RUNNER_EXITED";
inline constexpr std::string_view API_AUTH_BLOCK = "API_AUTH_BLOCK";
inline constexpr std::string_view USER_STOP = "USER_STOP";
inline constexpr std::string_view UNEXPECTED_EXIT = "UNEXPECTED_EXIT";

// Stores `reason` ("UNKNOWN" when empty).
void set_runner_exit_reason(std::string_view reason);
std::string runner_exit_reason();

// The three end-block lines on standard output, each flushed.
void print_runner_end_block(std::string_view reason, int exit_code);

// Runs `main_fn` and prints the end block in every case: its result (0 for none) with
// RUNNER_EXITED or the reason it set; USER_STOP and 130 when a UserInterrupt escapes it;
// UNEXPECTED_EXIT and 1 for any other failure. The interrupt or failure is passed on
// unchanged after the block.
int run_main_with_exit_diagnostics(const std::function<std::optional<int>()>& main_fn);

}  // namespace qiv_pc_mobile_runner

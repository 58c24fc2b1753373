#pragma once
// Why a runner ended, as the runner journal records it, and its exit code as text.
#include <optional>
#include <string>
#include <string_view>

namespace qiv_pc_control {

// Reasons of the window (the runner may report others, taken as they are).
inline constexpr std::string_view RUNNER_REASON_CONTROL_TERMINATE = "CONTROL_TERMINATE";
inline constexpr std::string_view RUNNER_REASON_RUNNER_EXITED = "RUNNER_EXITED";
inline constexpr std::string_view RUNNER_REASON_UNEXPECTED_EXIT = "UNEXPECTED_EXIT";
inline constexpr std::string_view RUNNER_REASON_UNKNOWN = "UNKNOWN";

// The requested reason when not empty; else UNKNOWN without an exit code, RUNNER_EXITED
// for 0, UNEXPECTED_EXIT for any other code.
std::string classify_runner_exit(std::optional<long long> returncode,
                                 const std::optional<std::string>& requested_reason = std::nullopt);

// The exit code as Linux reports it: "UNKNOWN" for none; an exit status (0 or more) in
// decimal; a death by signal N (the code -N, N up to SIGRTMAX) as "信号 N (SIGNAME)",
// for example "信号 9 (SIGKILL)" ("信号 N" alone for a signal without a name).
std::string exit_code_text(std::optional<long long> returncode);

}  // namespace qiv_pc_control

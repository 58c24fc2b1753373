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

// "UNKNOWN" for none; the code in decimal, followed by " (0xHHHHHHHH)" when its low 32
// bits read as unsigned are at least 0x80000000.
std::string windows_exit_code_text(std::optional<long long> returncode);

}  // namespace qiv_pc_control

/*
 * Derives the reason recorded for a runner's end and the text of its exit code; a non-empty
 * requested reason takes precedence over the code.
 */
#include "qiv_pc_control/runner_supervision/exit_classification.hpp"

#include <csignal>
#include <cstring>

namespace qiv_pc_control {

std::string classify_runner_exit(std::optional<long long> returncode, const std::optional<std::string>& requested) {
  if (requested && !requested->empty()) return *requested;
  if (!returncode) return std::string(RUNNER_REASON_UNKNOWN);
  return std::string(*returncode == 0 ? RUNNER_REASON_RUNNER_EXITED : RUNNER_REASON_UNEXPECTED_EXIT);
}

std::string exit_code_text(std::optional<long long> returncode) {
  if (!returncode) return "UNKNOWN";
  // Codes below -SIGRTMAX are not treated as signals and are printed in decimal, for example
  // -1000.
  if (*returncode >= 0 || *returncode < -static_cast<long long>(SIGRTMAX)) return std::to_string(*returncode);
  const int number = static_cast<int>(-*returncode);
  std::string text = "信号 " + std::to_string(number);
  if (const char* name = ::sigabbrev_np(number)) text += " (SIG" + std::string(name) + ")";
  return text;
}

}  // namespace qiv_pc_control

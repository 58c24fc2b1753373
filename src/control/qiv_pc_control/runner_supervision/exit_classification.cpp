#include "qiv_pc_control/runner_supervision/exit_classification.hpp"

#include <cstdint>
#include <cstdio>

namespace qiv_pc_control {

std::string classify_runner_exit(std::optional<long long> returncode, const std::optional<std::string>& requested) {
  if (requested && !requested->empty()) return *requested;
  if (!returncode) return std::string(RUNNER_REASON_UNKNOWN);
  return std::string(*returncode == 0 ? RUNNER_REASON_RUNNER_EXITED : RUNNER_REASON_UNEXPECTED_EXIT);
}

std::string windows_exit_code_text(std::optional<long long> returncode) {
  if (!returncode) return "UNKNOWN";
  const auto low = static_cast<uint32_t>(static_cast<unsigned long long>(*returncode) & 0xFFFFFFFFULL);
  std::string text = std::to_string(*returncode);
  if (low >= 0x80000000U) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", low);
    text += " (0x" + std::string(hex) + ")";
  }
  return text;
}

}  // namespace qiv_pc_control

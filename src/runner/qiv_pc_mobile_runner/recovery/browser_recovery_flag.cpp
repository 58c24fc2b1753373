#include "qiv_pc_mobile_runner/recovery/browser_recovery_flag.hpp"

#include <system_error>

#include "qiv_app_paths/app_paths.hpp"

namespace qiv_pc_mobile_runner {

std::filesystem::path browser_recovery_request_path() {
  return qiv_app_paths::USER_DATA_DIR() / "browser_recovery_request.flag";
}

bool pc_consume_browser_recovery_request() {
  const std::filesystem::path flag = browser_recovery_request_path();
  std::error_code ec;
  // Only a file is the flag: a folder of that name (even an empty one) stays.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(flag, ec))) return false;
  return std::filesystem::remove(flag, ec) && !ec;
}

}  // namespace qiv_pc_mobile_runner

#include "qiv_pc_mobile_runner/recovery/browser_recovery_flag.hpp"

#include <system_error>

#include "qiv_app_paths/app_paths.hpp"

namespace qiv_pc_mobile_runner {

std::filesystem::path browser_recovery_request_path() {
  return qiv_app_paths::USER_DATA_DIR() / "browser_recovery_request.flag";
}

bool pc_consume_browser_recovery_request() {
  std::error_code ec;
  return std::filesystem::remove(browser_recovery_request_path(), ec) && !ec;
}

}  // namespace qiv_pc_mobile_runner

#pragma once
// USER_DATA_DIR / "QIV_PC_RUNNER.lock": held by the live runner of this user data
// folder, so that no second runner bets beside it (the control program looks at it
// before a start).
#include <filesystem>

#include "qiv_app_paths/app_paths.hpp"

namespace qiv_app_paths {

inline std::filesystem::path RUNNER_LOCK_PATH() { return USER_DATA_DIR() / "QIV_PC_RUNNER.lock"; }

}  // namespace qiv_app_paths

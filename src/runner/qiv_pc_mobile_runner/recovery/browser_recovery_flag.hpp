#pragma once
// The control program's browser recovery flag: a file in the user data folder whose
// existence is the whole message (the control program has just re-opened or re-checked the
// dedicated browser). Deleting it consumes it.

#include <filesystem>

namespace qiv_pc_mobile_runner {

// USER_DATA_DIR/browser_recovery_request.flag
std::filesystem::path browser_recovery_request_path();

// True when the flag file existed and was deleted; a missing file, a folder of that name
// or any file-system error gives false (a file that could not be deleted is tried again at
// the next call).
bool pc_consume_browser_recovery_request();

}  // namespace qiv_pc_mobile_runner

/*
 * Places the module's shared files using the program's path provider: the identity marker inside
 * the dedicated profile folder, and both recovery exchange files in the user data folder.
 */
#include "qiv_pc_chrome_identity/constants.hpp"

#include "qiv_app_paths/app_paths.hpp"

namespace qiv_pc_chrome_identity {

Path PROFILE_DIR() { return qiv_app_paths::CHROME_PROFILE_DIR(); }
Path IDENTITY_PATH() { return PROFILE_DIR() / "v3_chrome_identity.json"; }
Path APP_RECOVERY_REQUEST_PATH() { return qiv_app_paths::USER_DATA_DIR() / "app_window_recovery_request.json"; }
Path APP_RECOVERY_RESPONSE_PATH() { return qiv_app_paths::USER_DATA_DIR() / "app_window_recovery_response.json"; }

}  // namespace qiv_pc_chrome_identity

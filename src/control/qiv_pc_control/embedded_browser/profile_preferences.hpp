#pragma once
// The dedicated profile's preferences that the launch sets before the browser starts:
// the browser never offers to keep the site's password. The runner logs in with the
// account sealed in the user data folder; the browser's own store would keep a second
// copy outside that seal, and its offer after every login covers the top of the
// embedded page. Chromium (and Chrome on Windows) reads <profile>/Default/Preferences
// at start: "credentials_enable_service" and "profile.password_manager_enabled" are set
// false there, everything else in the file is kept.
#include <filesystem>

namespace qiv_pc_control {

// False when the file is there but not a JSON object (left alone: the browser keeps its
// own choice) or could not be written.
bool disable_browser_password_saving(const std::filesystem::path& profile);

}  // namespace qiv_pc_control

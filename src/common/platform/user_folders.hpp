#pragma once
// Where the operating system keeps the current user's folders and the running program.
// Windows: the home folder and %LOCALAPPDATA% (falling back to <home>\AppData\Local),
// the image path of the process. Linux: $HOME (else the password database),
// $LOCALAPPDATA, $XDG_DATA_HOME or ~/.local/share, and /proc/self/exe.
#include <filesystem>
#include <string_view>

namespace qiv::platform {

// File name of the runner executable inside the program's "runner" folder.
#ifdef _WIN32
inline constexpr std::string_view RUNNER_EXECUTABLE_NAME = "QIV_PC_RUNNER.exe";
#else
inline constexpr std::string_view RUNNER_EXECUTABLE_NAME = "QIV_PC_RUNNER";
#endif

// The current user's home folder. Throws std::runtime_error when the system cannot
// name it.
std::filesystem::path home_folder();

// The per-user local application-data folder, the base of the packaged user data
// folder. Not created. Throws like home_folder() when it has to fall back to it.
std::filesystem::path local_app_data_folder();

// Full path of the running executable, links resolved. Throws std::runtime_error when
// the system cannot tell.
std::filesystem::path running_executable_path();

}  // namespace qiv::platform

#pragma once
// Folders and logs of one user: betting history, session state and logs are readable by
// that user alone. Linux: folders 0700, logs 0600. Windows: the user's profile folders
// are private already; folders are created and logs opened as they are.
#include <cstdio>
#include <filesystem>

namespace qiv::platform {

// Creates `folder` with any missing parents, each folder created here readable by the
// user alone; existing folders are left as they are. Throws
// std::filesystem::filesystem_error.
void make_private_folder(const std::filesystem::path& folder);

// Tightens `folder` when it exists (nothing is created). Throws
// std::filesystem::filesystem_error when it exists and cannot be changed.
void tighten_private_folder(const std::filesystem::path& folder);

// Opens a log for appending, creating it readable by the user alone (an existing log
// is tightened). nullptr with errno set on failure. The caller closes it.
std::FILE* open_private_log(const std::filesystem::path& file);

}  // namespace qiv::platform

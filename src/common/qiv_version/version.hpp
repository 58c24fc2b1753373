#pragma once
// Single source of truth for the QIV PC client release version.
#include <string_view>

namespace qiv_version {

// The release version.
inline constexpr std::string_view VERSION = "3.7.0";
// Shown in the control program's title and header and in the runner's start banner.
inline constexpr std::string_view DISPLAY_VERSION = "3.7";
// Client identification sent to the vendor's cloud service ("User-Agent" and
// "X-Client-Version") and as the client version of support calls.
inline constexpr std::string_view CLIENT_VERSION = "QIV-PC-Mobile/3.7.0";
// File and product version of both executables' version resource.
inline constexpr std::string_view WINDOWS_FILE_VERSION = "3.7.0.0";

}  // namespace qiv_version

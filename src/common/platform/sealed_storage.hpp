#pragma once
// Sealing small byte strings for the current operating-system user, so that secrets
// at rest can only be opened by the same user.
//
// Windows: the data-protection API in its per-user form (CryptProtectData /
// CryptUnprotectData, no entropy, CRYPTPROTECT_UI_FORBIDDEN, description
// "QIV AutoBet"); the sealed bytes are DPAPI's own blob format and the protection is
// named "Windows-DPAPI-current-user".
// Linux: XChaCha20-Poly1305 (libsodium) under a random 32-byte key kept in a file that
// only the user can read (see linux/sealing_key.hpp).
//
// Failures are reported as nullopt and nothing else: the caller owns the message, and
// no error text can carry any of the bytes.
#include <optional>
#include <string>
#include <string_view>

namespace qiv::platform::sealed_storage {

// Name of the protection actually used, written beside sealed data.
std::string_view protection_name();

// The protection as the windows name it to the user, for example in "只保存在PC版目录，
// <this>；与手机版完全分开。" (Windows: "Windows DPAPI加密").
std::string_view protection_description();

// Sealed form of `plain`, or nullopt when the platform refuses (for example the user's
// key cannot be created or read). Never returns the clear bytes.
std::optional<std::string> seal(std::string_view plain);

// Clear bytes of `sealed`, or nullopt when they cannot be opened: sealed for another
// user or with another key, damaged, truncated, or not a sealed blob at all.
std::optional<std::string> unseal(std::string_view sealed);

}  // namespace qiv::platform::sealed_storage

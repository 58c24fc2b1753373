#pragma once
// The Linux sealing key: 32 random bytes in a file only the user may read (file 0600 in
// a folder 0700 that nobody else can write), created on first seal.
// Location: $QIV_PC_SEALING_KEY_FILE when set (tests), else
// $XDG_CONFIG_HOME/qiv_pc/sealing.key, else ~/.config/qiv_pc/sealing.key.
#include <array>
#include <filesystem>
#include <optional>

namespace qiv::platform::sealing_key {

inline constexpr size_t KEY_BYTES = 32;
using Key = std::array<unsigned char, KEY_BYTES>;

std::filesystem::path key_file_path();

// The user's key; with `create` a missing key file (and its folder) is made first.
// nullopt when the key is missing (and not to be created), cannot be made or read, or
// its file or folder is open to other users.
std::optional<Key> load(bool create);

}  // namespace qiv::platform::sealing_key

#pragma once
// Protected JSON files: a small JSON record sealed for the current user, kept in a
// plain JSON envelope:
//   {"version": 1, "protection": <name>, "description": <text>, "data": <Base64>}
// where "data" is the sealed compact JSON of the record.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "qiv_credentials/credential_error.hpp"
#include "util/json_file.hpp"

namespace qiv_credentials {

using Path = std::filesystem::path;

inline constexpr std::string_view SEAL_FAILED_MESSAGE = "无法用当前 Linux 用户的密钥加密 QIV 登录凭据。";
inline constexpr std::string_view UNSEAL_FAILED_MESSAGE =
    "无法解密已保存的 QIV 登录凭据；如果换了电脑、Linux 用户或其密钥，请重新输入保存。";

struct ProtectedJsonDocument {
  int version = 1;
  std::string protection;  // the platform's sealing (sealed_storage::protection_name())
  std::string description;
  std::string data;  // Base64 of the sealed payload
  qiv::Json to_json() const;
};

// Seals / unseals through the platform; CredentialError with the two messages above
// when the platform refuses.
std::string _protect(std::string_view data);
std::string _unprotect(std::string_view data);

// Atomically persist a JSON object inside one sealed blob: seal first (a refusal
// leaves the disk untouched), then create the folder, write "<name>.tmp" and rename it
// onto `path`. File-system failures throw std::filesystem::filesystem_error.
void _save_protected_json(const Path& path, const qiv::Json& payload, std::string_view description);

// The record of the file at `path`, or nullopt when there is none. Unreadable files
// throw CredentialError: the unsealing message, "<label>损坏：<failure kind>" (with
// the failure attached as the nested exception), or "<label>格式错误。" when the
// payload is not a JSON object. Only "data" of the envelope is read.
std::optional<qiv::Json> _load_protected_json(const Path& path, std::string_view label);

// Name of the failure kind reported for a file that cannot be opened or read.
std::string_view _io_failure_kind(const std::error_code& ec);

// Deletes the file; a missing file is no error; other failures throw
// std::filesystem::filesystem_error.
void _clear_path(const Path& path);

}  // namespace qiv_credentials

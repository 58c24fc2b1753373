/*
 * Seals small JSON records with the platform's sealed storage and keeps them in a clear JSON
 * envelope. Saving checks that every text is UTF-8, dumps the record compactly, seals it, encodes
 * it in Base64 and writes the envelope through a temporary file. Loading reverses these steps in
 * decode_protected_file, where each failing step throws a DecodeFailure named after its failure
 * kind; _load_protected_json turns that, a file-system failure or an allocation failure into a
 * CredentialError made of the label and the kind, with the cause nested. Buffers holding clear
 * record bytes are wiped on every exit, thrown ones included.
 */
#include "qiv_credentials/protected_json.hpp"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <new>
#include <system_error>

#include "platform/sealed_storage.hpp"
#include "util/base64.hpp"
#include "util/json_bounded.hpp"
#include "util/text.hpp"

namespace qiv_credentials {
namespace fs = std::filesystem;
using qiv::Json;

namespace {

// A failure while decoding a protected file; its text is only the failure kind's
// name, so it can travel as the nested cause without carrying file content.
class DecodeFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Wipes a buffer that held clear record bytes.
struct Wipe {
  // Only a reference: a Wipe must be declared after its buffer, so that it is destroyed, and
  // zeroes the bytes, before the string is freed.
  std::string& s;
  ~Wipe() { sodium_memzero(s.data(), s.size()); }
};

// Recurses into object keys and values and array elements; numbers, booleans and null pass.
// Example: {"a":["x",1]} checks "a" and "x" and passes 1.
bool all_text_is_utf8(const Json& v) {
  if (v.is_string()) return qiv::text::is_valid_utf8(v.get_ref<const std::string&>());
  if (v.is_object()) {
    for (const auto& [k, x] : v.items()) {
      if (!qiv::text::is_valid_utf8(k) || !all_text_is_utf8(x)) return false;
    }
  }
  if (v.is_array()) {
    for (const auto& x : v) {
      if (!all_text_is_utf8(x)) return false;
    }
  }
  return true;
}

// Steps of the read that can fail, each with the failure kind the message names.
Json decode_protected_file(const Path& path) {
  // The read is capped at kSmallFileCap; a nullopt read is reported as FileNotFoundError.
  std::optional<std::string> raw = qiv::json::read_file(path, qiv::json::kSmallFileCap);
  if (!raw) throw DecodeFailure("FileNotFoundError");
  if (!qiv::text::is_valid_utf8(*raw)) throw DecodeFailure("UnicodeDecodeError");
  std::optional<Json> envelope = qiv::json::parse_bounded(*raw);
  if (!envelope) throw DecodeFailure("JSONDecodeError");
  if (!envelope->is_object()) throw DecodeFailure("TypeError");
  auto it = envelope->find("data");
  if (it == envelope->end()) throw DecodeFailure("KeyError");
  if (!it->is_string()) throw DecodeFailure("TypeError");
  const std::string& data = it->get_ref<const std::string&>();
  // Any non-ASCII byte in "data" is a ValueError, kept apart from the Base64 failure "Error"
  // below.
  for (unsigned char c : data) {
    if (c >= 0x80) throw DecodeFailure("ValueError");
  }
  std::optional<std::string> sealed = qiv::base64::decode_strict(data);
  if (!sealed) throw DecodeFailure("Error");
  // A refusal here is the unsealing CredentialError itself, which the loader rethrows unchanged
  // instead of wrapping it as damage.
  std::string plain = _unprotect(*sealed);
  Wipe wipe{plain};
  // Sealing carries bytes only, so the unsealed text is checked again before it is parsed.
  if (!qiv::text::is_valid_utf8(plain)) throw DecodeFailure("UnicodeDecodeError");
  std::optional<Json> payload = qiv::json::parse_bounded(plain);
  if (!payload) throw DecodeFailure("JSONDecodeError");
  return std::move(*payload);
}

}  // namespace

std::string_view _io_failure_kind(const std::error_code& ec) {
  // Example: EACCES gives "PermissionError", ENOENT "FileNotFoundError", and any other code
  // "OSError".
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) return "PermissionError";
  if (ec == std::errc::no_such_file_or_directory) return "FileNotFoundError";
  return "OSError";
}

Json ProtectedJsonDocument::to_json() const {
  Json out = Json::object();
  out["version"] = version;
  out["protection"] = protection;
  out["description"] = description;
  out["data"] = data;
  return out;
}

// A refusal from the platform carries no detail; the fixed message replaces it.
std::string _protect(std::string_view data) {
  std::optional<std::string> sealed = qiv::platform::sealed_storage::seal(data);
  if (!sealed) throw CredentialError(std::string(SEAL_FAILED_MESSAGE));
  return std::move(*sealed);
}

std::string _unprotect(std::string_view data) {
  std::optional<std::string> plain = qiv::platform::sealed_storage::unseal(data);
  if (!plain) throw CredentialError(std::string(UNSEAL_FAILED_MESSAGE));
  return std::move(*plain);
}

void _save_protected_json(const Path& path, const Json& payload, std::string_view description) {
  // Records come from the program's own text fields; bytes that are not UTF-8 are a
  // caller's fault, refused before any of them could reach an error text.
  if (!all_text_is_utf8(payload) || !qiv::text::is_valid_utf8(description)) {
    // Thrown before sealing, so nothing is written.
    throw std::invalid_argument("protected record text is not valid UTF-8");
  }
  // Indent -1 gives the compact one-line form that is sealed; the clear envelope uses indent 2.
  std::string plain = qiv::json::dump(payload, -1);
  Wipe wipe{plain};
  const std::string sealed = _protect(plain);
  ProtectedJsonDocument doc;
  doc.protection = std::string(qiv::platform::sealed_storage::protection_name());
  doc.description = std::string(description);
  doc.data = qiv::base64::encode(sealed);
  // The envelope goes first to the temporary path from tmp_appending and is then renamed over
  // `path`.
  qiv::json::write_file_atomic(path, qiv::json::tmp_appending(path), qiv::json::dump(doc.to_json(), 2));
}

std::optional<Json> _load_protected_json(const Path& path, std::string_view label) {
  // No file is no record, not an error.
  if (!fs::exists(path)) return std::nullopt;
  const std::string damaged = std::string(label) + "损坏：";
  Json payload;
  try {
    payload = decode_protected_file(path);
  } catch (const CredentialError&) {
    throw;
  } catch (const DecodeFailure& e) {
    // Example: an envelope without "data" gives the label, "损坏：" and "KeyError", with the
    // DecodeFailure attached as the nested exception.
    std::throw_with_nested(CredentialError(damaged + e.what()));
  } catch (const fs::filesystem_error& e) {
    std::throw_with_nested(CredentialError(damaged + std::string(_io_failure_kind(e.code()))));
  } catch (const std::bad_alloc&) {
    std::throw_with_nested(CredentialError(damaged + "MemoryError"));
  }
  // Valid JSON that is not an object, such as an array or a number, gets the format message
  // without a nested cause.
  if (!payload.is_object()) throw CredentialError(std::string(label) + "格式错误。");
  return payload;
}

void _clear_path(const Path& path) {
  // errno is read right after the failed unlink; ENOENT is tolerated so that clearing a missing
  // file succeeds.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    qiv::json::throw_file_error("无法删除文件", path, errno);
  }
}

}  // namespace qiv_credentials

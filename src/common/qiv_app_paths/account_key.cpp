// Account storage keys: the folder name of one vendor account's rules and state.
#include "qiv_app_paths/app_paths.hpp"
#include "util/sha256.hpp"
#include "util/text.hpp"

namespace qiv_app_paths {

namespace {
// 32 hex digits keep the first 128 bits of the SHA-256 digest. With the prefix, a key is 37
// characters.
constexpr size_t KEY_HEX_DIGITS = 32;
constexpr std::string_view KEY_PREFIX = "acct-";

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
}  // namespace

std::string account_storage_key(std::string_view stable_account_id) {
  const std::string identity = qiv::text::strip(stable_account_id);
  // A blank or whitespace-only identity is refused, so every key stems from a real account id.
  if (identity.empty()) throw InvalidValueError("QIV account identity is required for rule storage");
  std::string material(ACCOUNT_NAMESPACE());
  // A zero byte separates the namespace from the stripped identity inside the hashed text.
  material.push_back('\0');
  material += identity;
  return std::string(KEY_PREFIX) + qiv::sha256_hex(material).substr(0, KEY_HEX_DIGITS);
}

std::string _validated_account_key(std::string_view value) {
  // Input is stripped and lower-cased first. " ACCT-0A1B… " is therefore accepted and returned as
  // "acct-0a1b…". Any other length, prefix or non-hex character throws.
  const std::string key = qiv::text::lower(qiv::text::strip(value));
  bool ok = key.size() == KEY_PREFIX.size() + KEY_HEX_DIGITS && key.compare(0, KEY_PREFIX.size(), KEY_PREFIX) == 0;
  for (size_t i = KEY_PREFIX.size(); ok && i < key.size(); ++i) ok = is_lower_hex(key[i]);
  if (!ok) throw InvalidValueError("QIV account rule namespace is invalid");
  return key;
}

}  // namespace qiv_app_paths

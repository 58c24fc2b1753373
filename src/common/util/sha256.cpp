/*
 * Hashes bytes with libsodium's SHA-256 and writes the 32-byte digest as hex text, high nibble
 * first.
 */
#include "util/sha256.hpp"

#include <sodium.h>

namespace qiv {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof digest);
  for (unsigned char byte : digest) {
    // Byte 0xA5 gives 'a' then '5'.
    out.push_back(HEX[byte >> 4]);
    out.push_back(HEX[byte & 0x0F]);
  }
  return out;
}

}  // namespace qiv

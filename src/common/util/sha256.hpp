#pragma once
// SHA-256 digests as lower-case hexadecimal text (libsodium underneath).
#include <string>
#include <string_view>

namespace qiv {

// The 64 lower-case hex digits of the SHA-256 digest of `bytes`.
std::string sha256_hex(std::string_view bytes);

}  // namespace qiv

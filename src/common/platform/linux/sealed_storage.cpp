// Linux sealing: XChaCha20-Poly1305 under the user's private key file. A sealed blob is
// MAGIC, a random 24-byte nonce, then the ciphertext with its 16-byte tag; MAGIC is
// also bound as associated data so a blob of another format cannot pass.
#include "platform/sealed_storage.hpp"

#include <sodium.h>

#include "platform/linux/sealing_key.hpp"

namespace qiv::platform::sealed_storage {

namespace {
constexpr std::string_view MAGIC = "QIVSEAL1";
constexpr size_t NONCE_BYTES = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t TAG_BYTES = crypto_aead_xchacha20poly1305_ietf_ABYTES;

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

struct KeyGuard {
  sealing_key::Key& key;
  ~KeyGuard() { sodium_memzero(key.data(), key.size()); }
};
}  // namespace

std::string_view protection_name() { return "libsodium-xchacha20poly1305-current-user"; }

std::string_view protection_description() { return "libsodium加密，仅当前系统用户可解密"; }

std::optional<std::string> seal(std::string_view plain) {
  auto key = sealing_key::load(/*create=*/true);
  if (!key) return std::nullopt;
  KeyGuard guard{*key};
  std::string out(MAGIC.size() + NONCE_BYTES + plain.size() + TAG_BYTES, '\0');
  std::copy(MAGIC.begin(), MAGIC.end(), out.begin());
  unsigned char* nonce = bytes(out) + MAGIC.size();
  randombytes_buf(nonce, NONCE_BYTES);
  unsigned long long clen = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + NONCE_BYTES, &clen, bytes(plain), plain.size(),
                                                 bytes(MAGIC), MAGIC.size(), nullptr, nonce,
                                                 key->data()) != 0) {
    return std::nullopt;
  }
  out.resize(MAGIC.size() + NONCE_BYTES + clen);
  return out;
}

std::optional<std::string> unseal(std::string_view sealed) {
  if (sealed.size() < MAGIC.size() + NONCE_BYTES + TAG_BYTES || sealed.substr(0, MAGIC.size()) != MAGIC) {
    return std::nullopt;
  }
  // Without a key there is nothing to open: a key made now could not open old blobs.
  auto key = sealing_key::load(/*create=*/false);
  if (!key) return std::nullopt;
  KeyGuard guard{*key};
  const unsigned char* nonce = bytes(sealed) + MAGIC.size();
  const unsigned char* cipher = nonce + NONCE_BYTES;
  size_t clen = sealed.size() - MAGIC.size() - NONCE_BYTES;
  std::string out(clen - TAG_BYTES, '\0');
  unsigned long long mlen = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(bytes(out), &mlen, nullptr, cipher, clen, bytes(MAGIC),
                                                 MAGIC.size(), nonce, key->data()) != 0) {
    return std::nullopt;
  }
  out.resize(mlen);
  return out;
}

}  // namespace qiv::platform::sealed_storage

/*
 * Standard Base64 with '=' padding. `VALUES` is a compile-time reverse table giving each byte its
 * 6-bit value, or -1 outside the alphabet. `encode` packs each three bytes into four characters
 * and pads the tail. `decode_strict` refuses a bad length, extra padding or any stray character.
 * `decode_lenient` skips every non-alphabet byte, '=' and line breaks included, and never fails.
 */
#include "util/base64.hpp"

#include <array>
#include <cstdint>

namespace qiv::base64 {

namespace {
constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> make_values() {
  std::array<int8_t, 256> v{};
  // Bytes outside the alphabet, '=' among them, stay -1.
  for (auto& x : v) x = -1;
  for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(ALPHABET[i])] = static_cast<int8_t>(i);
  return v;
}
constexpr auto VALUES = make_values();
}  // namespace

std::string encode(std::string_view bytes) {
  std::string out;
  // Four bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
    out += ALPHABET[(n >> 6) & 63];
    out += ALPHABET[n & 63];
  }
  // Worked tail: "M" (0x4D) gives n 0x4D0000 and "TQ=="; "Ma" gives 0x4D6100 and "TWE=".
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
    out += rest == 2 ? ALPHABET[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t data_len = text.size();
  while (data_len > 0 && text[data_len - 1] == '=') --data_len;
  // "TQ===" fails the length test, and "T===" fails here with three pads; an '=' inside the data
  // is refused by the table.
  if (text.size() - data_len > 2) return std::nullopt;
  std::string out;
  out.reserve(data_len / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  // Each character adds 6 bits and each full 8 bits emit a byte; the 2 or 4 bits left after the
  // last character are dropped.
  for (size_t i = 0; i < data_len; ++i) {
    int v = VALUES[static_cast<unsigned char>(text[i])];
    if (v < 0) return std::nullopt;
    // The unmasked accumulator may wrap, which is well defined for unsigned; only its low 14 bits
    // are ever read.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Length is a multiple of four with at most two "=", so the data characters leave
  // 0, 2 or 3 in the last group: exactly the padding that group needs.
  return out;
}

std::string decode_lenient(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = VALUES[static_cast<unsigned char>(c)];
    // Skipping instead of failing means "TQ==\n" and "T Q" both decode to "M".
    if (v < 0) continue;
    // The mask keeps only the last four characters' bits, all that the next byte needs.
    acc = ((acc << 6) | static_cast<uint32_t>(v)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace qiv::base64

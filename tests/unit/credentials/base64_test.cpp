/*
 * Checks the base64 helper in both directions. Encoding is compared with the standard test vectors
 * and a binary value, and strict decoding is checked as its exact inverse, including over sampled
 * prefixes of all 256 byte values. Strict decoding must also refuse any text that is not made of
 * whole four-character groups with correct padding. The last check shows that the unused low bits
 * of a final padded group are accepted without checking.
 */
#include "util/base64.hpp"

#include <gtest/gtest.h>

namespace qiv {
namespace {

TEST(Base64, EncodesTheStandardVectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [plain, coded] : vectors) {
    EXPECT_EQ(base64::encode(plain), coded);
    EXPECT_EQ(base64::decode_strict(coded), plain) << coded;
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Step 37 gives lengths 0, 37, … 222 (the next value, 259, passes 256). Since 37 leaves
  // remainder 1 when divided by 3, these lengths cycle through all three padding cases.
  for (size_t n = 0; n <= all.size(); n += 37) {
    EXPECT_EQ(base64::decode_strict(base64::encode(all.substr(0, n))), all.substr(0, n));
  }
  // Encoding all 256 byte values must use only the standard alphabet and '=', with no URL-safe
  // characters and no line breaks.
  EXPECT_EQ(base64::encode(all).find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
}

TEST(Base64, StrictDecodingRefusesAnythingButWholePaddedGroups) {
  // The refused texts cover missing padding, too much padding, padding after a full group, blanks
  // or line ends anywhere, the URL-safe characters '-' and '_', padding in the middle, and
  // characters after the padding.
  const char* refused[] = {
      "Zg",       "Zg=",      "Z",        "Z===",     "Zm9v=",      "Zm9v==",   "Zg===",
      "====",     "==",       "Zm9 v",    "Zm9v\n",   " Zm9v",      "Zm9v ",    "Zm9v\r\n",
      "Zm\n9v",   "Z=g=",     "Zm-_",     "Zm9vYg=a", "Zm9vYg=\n",  "Zm9v\tYmFy", "Zm9v.mFy",
  };
  for (const char* text : refused) EXPECT_EQ(base64::decode_strict(text), std::nullopt) << "[" << text << "]";
  // Bits beyond the last byte are not checked.
  EXPECT_EQ(base64::decode_strict("QR=="), "A");
}

}  // namespace
}  // namespace qiv

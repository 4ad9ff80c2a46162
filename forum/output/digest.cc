/*
 * Hashes text with OpenSSL's one-shot EVP call and spells the result in hex.
 */
#include "forum/output/digest.h"

#include <openssl/evp.h>

#include <algorithm>

namespace forum2md {

std::array<unsigned char, 32> sha256Of(std::string_view text) {
  std::array<unsigned char, 32> digest{};
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr);
  return digest;
}

std::string hexDigestOf(std::string_view text, size_t digits) {
  static const char kHex[] = "0123456789abcdef";
  std::array<unsigned char, 32> d = sha256Of(text);
  std::string out;
  for (unsigned char b : d) {
    // High half first: byte 0xba becomes "ba".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  // Without the min, asking for 100 digits would pad the 64 with zero bytes.
  out.resize(std::min(digits, out.size()));
  return out;
}

}  // namespace forum2md

/*
 * Computes MD5 through OpenSSL's EVP digest interface and renders the 16 digest bytes as
 * lower-case hex; the algorithm object is fetched once and reused.
 */
#include "sip/MD5String.h"

#include <openssl/evp.h>

#include "platform/Exception.h"

namespace vox {

namespace {

constexpr size_t kMD5Bytes = 16;

// The MD5 implementation, looked up once; it is safe to share between threads.
const EVP_MD* MD5Algorithm() {
  static const EVP_MD* const algorithm = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    // If the fetch finds no provider, the built-in EVP_md5 is used instead.
    return fetched != nullptr ? fetched : EVP_md5();
  }();
  return algorithm;
}

}  // namespace

std::string MD5String(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, MD5Algorithm(), nullptr) != 1 ||
      length != kMD5Bytes) {
    throw Exception("MD5 is not available");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(2 * kMD5Bytes, '0');
  for (size_t i = 0; i < kMD5Bytes; ++i) {
    // High nibble first: a byte 0x3a gives "3a".
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace vox

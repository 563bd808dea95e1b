// The lower-case hex SHA-256 of some bytes, as an update manifest states it.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace tide::test {

inline std::string sha256_hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < len; ++i) {
    static const char* k = "0123456789abcdef";
    hex += k[md[i] >> 4];
    hex += k[md[i] & 15];
  }
  return hex;
}

}  // namespace tide::test

// md5_hex.h - the MD5 digest of a text in lower-case hex, as the factory
// login and the encryption chip's challenge carry it.
#pragma once

#include <openssl/evp.h>

#include <cstdio>
#include <string>

namespace camsim {

inline std::string Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char byte[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

}  // namespace camsim

// The UID key module: recovers a UID that the factory server signed with its
// private RSA key, using the station's public key. The only code of the
// station that uses wolfSSL; the program loads it locally at run time
// (production/uidfetch.h) so none of wolfSSL's symbols can stand in for
// libssl's in the process.
//
// The PEM armour is read here and only the DER key goes to wolfSSL: its own
// PEM reader writes through freed memory on some damaged armour.
#include <wolfssl/options.h>
// clang-format off: the compatibility headers need the options first.
#include <wolfssl/openssl/rsa.h>
#include <wolfssl/ssl.h>
// clang-format on

#include <string>
#include <string_view>

#include "common/base64.h"
#include "uidkey_api.h"

namespace {

constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";

bool IsBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// The DER bytes of the first "PUBLIC KEY" block of `pem`; empty when there is
// none or its body is anything but whole, padded Base64 broken by blanks.
std::string ArmouredDer(std::string_view pem) {
    const size_t begin = pem.find(kBegin);
    if (begin == std::string_view::npos) {
        return {};
    }
    const size_t bodyStart = begin + kBegin.size();
    const size_t end = pem.find(kEnd, bodyStart);
    if (end == std::string_view::npos) {
        return {};
    }
    std::string text;
    size_t padding = 0;
    for (const char c : pem.substr(bodyStart, end - bodyStart)) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            continue;
        }
        if (c == '=') {
            ++padding;
        } else if (!IsBase64Character(c) || padding > 0) {
            return {};
        }
        text.push_back(c);
    }
    if (text.empty() || text.size() % 4 != 0 || padding > 2) {
        return {};
    }
    return Base64Decode(text);
}

}  // namespace

extern "C" int QvUidKeyRecover(const char* pem, int pemLength, const unsigned char* block,
                               int blockLength, unsigned char* out, int outSize) {
    if (pem == nullptr || pemLength <= 0 || block == nullptr || blockLength <= 0 ||
        out == nullptr) {
        return kUidKeyFailed;
    }
    const std::string der = ArmouredDer(std::string_view(pem, static_cast<size_t>(pemLength)));
    if (der.empty()) {
        return kUidKeyNoKey;
    }
    WOLFSSL_RSA* rsa = wolfSSL_RSA_new();
    if (rsa == nullptr) {
        return kUidKeyNoKey;
    }
    if (wolfSSL_RSA_LoadDer_ex(rsa, reinterpret_cast<const unsigned char*>(der.data()),
                               static_cast<int>(der.size()),
                               WOLFSSL_RSA_LOAD_PUBLIC) != WOLFSSL_SUCCESS) {
        wolfSSL_RSA_free(rsa);
        return kUidKeyNoKey;
    }
    int result = kUidKeyFailed;
    if (wolfSSL_RSA_size(rsa) <= outSize) {
        const int n = wolfSSL_RSA_public_decrypt(blockLength, block, out, rsa, RSA_PKCS1_PADDING);
        result = n >= 0 ? n : kUidKeyFailed;
    }
    wolfSSL_RSA_free(rsa);
    return result;
}

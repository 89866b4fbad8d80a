// The UID key module: recovers a UID that the factory server signed with its
// private RSA key, using the station's public key. The only code of the
// station that uses wolfSSL; the program loads it locally at run time
// (production/uidfetch.h) so none of wolfSSL's symbols can stand in for
// libssl's in the process.
#include <wolfssl/options.h>
// clang-format off: the compatibility headers need the options first.
#include <wolfssl/openssl/bio.h>
#include <wolfssl/openssl/pem.h>
#include <wolfssl/openssl/rsa.h>
// clang-format on

#include "uidkey_api.h"

extern "C" int QvUidKeyRecover(const char* pem, int pemLength, const unsigned char* block,
                               int blockLength, unsigned char* out, int outSize) {
    if (pem == nullptr || pemLength <= 0 || block == nullptr || blockLength <= 0 ||
        out == nullptr) {
        return kUidKeyFailed;
    }
    WOLFSSL_BIO* bio = wolfSSL_BIO_new_mem_buf(pem, pemLength);
    if (bio == nullptr) {
        return kUidKeyNoKey;
    }
    WOLFSSL_RSA* rsa = wolfSSL_PEM_read_bio_RSA_PUBKEY(bio, nullptr, nullptr, nullptr);
    if (rsa == nullptr) {
        wolfSSL_BIO_free(bio);
        return kUidKeyNoKey;
    }
    int result = kUidKeyFailed;
    if (wolfSSL_RSA_size(rsa) <= outSize) {
        const int n = wolfSSL_RSA_public_decrypt(blockLength, block, out, rsa, RSA_PKCS1_PADDING);
        result = n >= 0 ? n : kUidKeyFailed;
    }
    wolfSSL_RSA_free(rsa);
    wolfSSL_BIO_free(bio);
    return result;
}

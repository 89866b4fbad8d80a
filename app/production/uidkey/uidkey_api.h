// uidkey_api.h - the one function of the UID key module (libqvuidkey.so).
//
// QvUidKeyRecover(pem, pemLength, block, blockLength, out, outSize):
// reads an RSA public key in PEM form ("PUBLIC KEY") from the text and
// recovers the data of `block` that was signed with the matching private
// key (PKCS#1 v1.5, block type 1). Returns the number of bytes written to
// `out`, kUidKeyNoKey when the text holds no readable key, kUidKeyFailed
// when the block does not verify or `out` is smaller than the key. Writes
// nothing to any stream; reentrant.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum { kUidKeyFailed = -1, kUidKeyNoKey = -2 };

typedef int (*QvUidKeyRecoverFn)(const char* pem, int pemLength, const unsigned char* block,
                                 int blockLength, unsigned char* out, int outSize);

int QvUidKeyRecover(const char* pem, int pemLength, const unsigned char* block, int blockLength,
                    unsigned char* out, int outSize);

#ifdef __cplusplus
}
#endif

#define QV_UIDKEY_MODULE "libqvuidkey.so"
#define QV_UIDKEY_SYMBOL "QvUidKeyRecover"

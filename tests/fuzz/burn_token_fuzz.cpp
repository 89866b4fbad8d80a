// UID tokens through the UID key module's recovery with a fixed test key:
// the first byte chooses Base64 text ('b', decoded as the station decodes
// tokens) or raw bytes (anything else). No crash, no leak; the result is
// the key-less or failed code, or a count no larger than the output.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../../app/production/uidkey/uidkey_api.h"
#include "common/base64.h"

namespace {

// The public half of a key pair made for these seeds (the private half was
// thrown away after signing them).
constexpr char kTestKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAuAeOd9SMPegn/TBrbpya\n"
    "8p8gK6tLQNEpQkCODZXGEEdnqNOCB2cio6AkYnvM4B7hnAJ4hR3JBgzjoM8oogIn\n"
    "RHfqvbGxDUxu3cFcLa6tB+28hctNT8+z4kzWgW7e177+gGRqRKVMghvmuGwJnAT6\n"
    "a90ODeC9GmEs0vCFYs7mpnSTR0nZm9TsqVQxB6nv4s3HA77ejyDyGG1Y/9A69hEy\n"
    "y4BmzZSCKSRiQGUZ+c7CGFaI8lHofQ8OyNFh6XXjOT582QI+AxaKsG07omCHkyzM\n"
    "1u/nfMkS5YnaBHx/Q90s10p2WLv6fobIElsQDOFd2Heg3TTr4iXwt0umUTOjJjws\n"
    "BwIDAQAB\n"
    "-----END PUBLIC KEY-----\n";

void Check(int result, int outSize) {
    if (result != kUidKeyFailed && (result < 0 || result > outSize)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    unsigned char block[512] = {};
    int length = 0;
    if (data[0] == 'b') {
        if (size - 1 > 511) {
            return 0;  // the station refuses such tokens before decoding
        }
        const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
        length = Base64Decode(text.c_str(), block, sizeof block);
    } else {
        length = static_cast<int>(size - 1 < sizeof block ? size - 1 : sizeof block);
        for (int i = 0; i < length; ++i) {
            block[i] = data[1 + i];
        }
    }
    unsigned char out[512] = {};
    if (length > 0) {
        Check(QvUidKeyRecover(kTestKey, sizeof kTestKey - 1, block, length, out, sizeof out),
              sizeof out);
    }
    // The input as a key: nothing but a key-less answer or a failure.
    const int asKey = QvUidKeyRecover(reinterpret_cast<const char*>(data), static_cast<int>(size),
                                      block, length > 0 ? length : 1, out, sizeof out);
    if (asKey != kUidKeyNoKey && asKey != kUidKeyFailed && (asKey < 0 || asKey > 512)) {
        std::abort();
    }
    return 0;
}

// OpenSSL behind the small interface of crypto.h.
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace pl::crypto {
namespace {

// OpenSSL frees a thread's state (its error queue, above all) when the
// thread ends, through a key that its own clean-up at process exit deletes:
// a worker still on its way out while the process ends would keep that
// state for good. The process ends without OpenSSL's clean-up, and OpenSSL
// hears so at load time, before anything else starts it. (thread.cpp's call
// of ReleaseThreadState links this file, and so this line, into every
// program that starts pl threads.)
[[maybe_unused]] const bool g_noCleanupAtExit =
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

// Lets the early returns of AesGcmSeal and AesGcmOpen release the context on their own;
// EVP_CIPHER_CTX_free also wipes the key schedule it holds.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Reinterprets without copying, so the pointer lives only as long as the view's storage and is not
// NUL-terminated; pass the length along with it.
const unsigned char* Bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The OpenSSL calls here take lengths as int. A larger size_t would be truncated or turn negative
// in the cast, so callers test before casting.
bool FitsInt(size_t n) {
    return n <= static_cast<size_t>(INT_MAX);
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet: 'A' gives 0, 'a' 26, '0' 52. '=' also gives -1, so the decoder has to
// handle padding before it calls this.
int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace

bool RandomBytes(void* out, size_t n) {
    return FitsInt(n) && RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(n)) == 1;
}

// `key` must point to kKeySize bytes and `nonce` to kNonceSize bytes; neither length can be
// checked here. A nonce must not repeat under one key, because GCM then loses both secrecy and
// integrity. `sealed` is assigned only at the end, so a failure leaves it as it was.
bool AesGcmSeal(const unsigned char* key, const unsigned char* nonce, std::string_view aad,
                std::string_view plain, std::string& sealed) {
    if (!FitsInt(plain.size()) || !FitsInt(aad.size())) {
        return false;
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    // The order matters: the cipher is chosen first, then the nonce length is set, and only then
    // are key and nonce loaded, since the nonce is read using that length.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize),
                            nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key, nonce) != 1) {
        return false;
    }
    int len = 0;
    // A null output pointer tells OpenSSL that this is additional data: authenticated but not
    // encrypted. It has to go in before any of the text.
    if (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, Bytes(aad),
                                          static_cast<int>(aad.size())) != 1) {
        return false;
    }
    // GCM does not pad, so 5 bytes of text give 21 bytes: ciphertext at 0 to 4 and the tag at 5 to
    // 20. Empty text gives the tag alone.
    std::string out(plain.size() + kTagSize, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    if (!plain.empty()) {
        if (EVP_EncryptUpdate(ctx.get(), dst, &len, Bytes(plain), static_cast<int>(plain.size())) !=
            1) {
            return false;
        }
        written = len;
    }
    // Adds no bytes in GCM but completes the tag, which can be read only after this call.
    if (EVP_EncryptFinal_ex(ctx.get(), dst + written, &len) != 1) {
        return false;
    }
    written += len;
    if (static_cast<size_t>(written) != plain.size() ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            dst + written) != 1) {
        return false;
    }
    sealed = std::move(out);
    return true;
}

bool AesGcmOpen(const unsigned char* key, const unsigned char* nonce, std::string_view aad,
                std::string_view sealed, std::string& plain) {
    // The minimum size must be checked before the subtraction below, which would otherwise wrap
    // around. Exactly kTagSize bytes is valid input and stands for an empty text.
    if (sealed.size() < kTagSize || !FitsInt(sealed.size()) || !FitsInt(aad.size())) {
        return false;
    }
    const size_t n = sealed.size() - kTagSize;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize),
                            nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key, nonce) != 1) {
        return false;
    }
    int len = 0;
    if (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, Bytes(aad),
                                          static_cast<int>(aad.size())) != 1) {
        return false;
    }
    // Holds decrypted but still unverified bytes until the final call succeeds, so nothing from it
    // may reach `plain` earlier.
    std::string out(n, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    if (n > 0) {
        if (EVP_DecryptUpdate(ctx.get(), dst, &len, Bytes(sealed), static_cast<int>(n)) != 1) {
            return false;
        }
        written = len;
    }
    // Copied because the control call takes a non-const pointer, while the view offers only const
    // data.
    std::string tag(sealed.substr(n));
    // The expected tag must be set before the final call, which does the comparison. On a mismatch
    // the decrypted bytes are wiped, not just freed.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                            tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), dst + written, &len) != 1) {
        OPENSSL_cleanse(out.data(), out.size());
        return false;
    }
    plain = std::move(out);
    return true;
}

bool Pbkdf2Sha256(std::string_view password, std::string_view salt, uint32_t iterations,
                  size_t outLen, std::string& out) {
    // Both the iteration count and the sizes are passed on as int; zero iterations are refused.
    if (iterations == 0 || iterations > static_cast<uint32_t>(INT_MAX) ||
        !FitsInt(password.size()) || !FitsInt(salt.size()) || !FitsInt(outLen)) {
        return false;
    }
    std::string result(outLen, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), Bytes(salt),
                          static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                          static_cast<int>(outLen),
                          reinterpret_cast<unsigned char*>(result.data())) != 1) {
        return false;
    }
    out = std::move(result);
    return true;
}

// `digest` must have room for 32 bytes. EVP_Digest takes a size_t length, so no FitsInt test is
// needed.
bool Sha256(std::string_view bytes, unsigned char* digest) {
    unsigned int len = 0;
    return EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr) == 1 &&
           len == 32;
}

// Defined only here, so users of crypto.h handle a pointer and need no OpenSSL header.
struct CbcContext {
    EVP_CIPHER_CTX* ctx;
};

CbcContext* NewCbcContext(unsigned long* error) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) {
        // Takes the oldest entry off this thread's error queue; on success `error` is left
        // untouched.
        if (error != nullptr) {
            *error = ERR_get_error();
        }
        return nullptr;
    }
    return new CbcContext{ctx};
}

void FreeCbcContext(CbcContext* ctx) {
    if (ctx != nullptr) {
        EVP_CIPHER_CTX_free(ctx->ctx);
        delete ctx;
    }
}

bool Aes256Cbc(CbcContext* c, bool encrypt, const unsigned char* key, const unsigned char* iv,
               std::string_view in, std::string& out) {
    // One block more than the input: PKCS#7 always adds 1 to 16 bytes.
    if (c == nullptr || !FitsInt(in.size() + 16)) {
        return false;
    }
    EVP_CIPHER_CTX* ctx = c->ctx;
    // The reset drops whatever an earlier call left, even one that failed midway, so one context
    // can serve many texts in either direction. `key` must hold 32 bytes and `iv` 16.
    if (EVP_CIPHER_CTX_reset(ctx) != 1 ||
        EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1) {
        return false;
    }
    std::string result(in.size() + 16, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(result.data());
    int len = 0;
    int written = 0;
    if (!in.empty()) {
        if (EVP_CipherUpdate(ctx, dst, &len, Bytes(in), static_cast<int>(in.size())) != 1) {
            return false;
        }
        written = len;
    }
    // When encrypting, this writes the padded last block; when decrypting, it checks and strips
    // the padding, and fails if that is malformed or the input is not whole blocks.
    if (EVP_CipherFinal_ex(ctx, dst + written, &len) != 1) {
        OPENSSL_cleanse(result.data(), result.size());
        return false;
    }
    // Cuts the spare room: 20 bytes encrypt to 16 from the update plus 16 from the final call, so
    // 32 of the 36 reserved remain.
    result.resize(static_cast<size_t>(written + len));
    out = std::move(result);
    return true;
}

// Only the contents are compared in constant time; a difference in length returns at once. Empty
// views skip CRYPTO_memcmp, as their data pointers may be null.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Packs three bytes into 24 bits and cuts them into four sextets: "Man" is 0x4D616E,
        // giving 19, 22, 5, 46, or "TWFu". The unsigned char casts prevent sign extension of bytes
        // from 0x80 up.
        uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                     static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes are left, with the missing ones taken as zero: "M" becomes "TQ==" and
        // "Ma" becomes "TWE=".
        uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) {
            v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        out += kAlphabet[v >> 18];
        out += kAlphabet[v >> 12 & 63];
        out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// Empty text is valid and decodes to an empty string, not nullopt.
std::optional<std::string> Base64DecodeStrict(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int s[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // Padding counts only in the last two places of the last group; any other '=' falls
            // through to Sextet and is rejected.
            if (c == '=' && last && k >= 2) {
                s[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) {
                return std::nullopt;  // a character after padding
            }
            s[k] = Sextet(c);
            if (s[k] < 0) {
                return std::nullopt;
            }
        }
        uint32_t v = static_cast<uint32_t>(s[0]) << 18 | static_cast<uint32_t>(s[1]) << 12 |
                     static_cast<uint32_t>(s[2]) << 6 | static_cast<uint32_t>(s[3]);
        // Each '=' drops one byte: "TWE=" gives 0x4D6100 with one pad, so "Ma" is kept and the
        // last zero byte is not.
        out += static_cast<char>(v >> 16);
        if (pad < 2) {
            out += static_cast<char>(v >> 8 & 0xFF);
        }
        if (pad < 1) {
            out += static_cast<char>(v & 0xFF);
        }
    }
    return out;
}

// Acts on the calling thread only, so each thread must call it for itself, after its last use of
// OpenSSL.
void ReleaseThreadState() {
    OPENSSL_thread_stop();
}

}  // namespace pl::crypto

// crypto.h - the few cryptographic primitives plcore needs, over OpenSSL.
//
// Internal to plcore: dataprotect.cpp, secrets.cpp, cipher.cpp and thread.cpp
// call these, and crypto.cpp is the only source of the layer that includes
// OpenSSL. Every function is reentrant and returns false (or nullopt) on any
// failure, leaving nothing half-written that the caller could mistake for a
// result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pl::crypto {

constexpr size_t kKeySize = 32;    // AES-256
constexpr size_t kNonceSize = 12;  // GCM's standard nonce
constexpr size_t kTagSize = 16;

// Fills `out` with `n` bytes from the system's random source.
bool RandomBytes(void* out, size_t n);

// AES-256-GCM: `sealed` becomes ciphertext followed by the tag.
bool AesGcmSeal(const unsigned char* key, const unsigned char* nonce, std::string_view aad,
                std::string_view plain, std::string& sealed);
// Reverse of AesGcmSeal; false when the tag does not verify.
bool AesGcmOpen(const unsigned char* key, const unsigned char* nonce, std::string_view aad,
                std::string_view sealed, std::string& plain);

// PBKDF2-HMAC-SHA256 of `password` into `outLen` bytes.
bool Pbkdf2Sha256(std::string_view password, std::string_view salt, uint32_t iterations,
                  size_t outLen, std::string& out);

// Constant-time comparison of two byte strings of any length.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

// SHA-256 of `bytes` into 32 bytes.
bool Sha256(std::string_view bytes, unsigned char* digest);

// An OpenSSL cipher context, owned by the caller (pl/cipher.h wraps it).
struct CbcContext;
// nullptr when OpenSSL gives no context; `error` gets its error code.
CbcContext* NewCbcContext(unsigned long* error);
void FreeCbcContext(CbcContext* ctx);
// AES-256-CBC with PKCS#7 padding over the whole text, starting from `iv`.
bool Aes256Cbc(CbcContext* ctx, bool encrypt, const unsigned char* key, const unsigned char* iv,
               std::string_view in, std::string& out);

// Standard Base64 (RFC 4648 section 4) with padding.
std::string Base64Encode(std::string_view bytes);
// Strict decoder: only the alphabet, length a multiple of four, '=' only as
// padding at the end; anything else gives nullopt.
std::optional<std::string> Base64DecodeStrict(std::string_view text);

// Frees what OpenSSL keeps for the calling thread (its error queue, above
// all). A worker calls it before it reports its end, so a waiter that then
// ends the process leaves nothing of the thread's behind.
void ReleaseThreadState();

}  // namespace pl::crypto

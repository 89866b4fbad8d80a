// pl/cipher.h - SHA-256 and AES-256-CBC for code written against the
// CryptoAPI AES provider (the station's serial-number log).
//
// Who calls it: the production records (their cipher object lives for the
// process and is used under its owner's lock). An Aes256Cbc object belongs
// to one thread at a time; Sha256 is reentrant.
//
// Promises:
//  (1) Encrypt/Decrypt run AES-256-CBC with PKCS#7 padding over the whole
//      text, each call starting afresh from the given IV, so equal texts give
//      equal ciphertexts (the CryptoAPI's one final-block call per text).
//  (2) A failure returns false and leaves `out` untouched; a wrong key or
//      broken padding makes Decrypt fail, never return garbage as a result.
//  (3) Create returns nullptr when the library gives no cipher context, with
//      its error code: the caller decides what to tell the operator.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace pl {

inline constexpr std::size_t kSha256Size = 32;
inline constexpr std::size_t kAes256KeySize = 32;
inline constexpr std::size_t kAesBlockSize = 16;

// SHA-256 of the bytes into `digest` (kSha256Size bytes); false on failure.
bool Sha256(std::string_view bytes, unsigned char* digest);

class Aes256Cbc {
  public:
    // nullptr when no cipher context can be had; `error` (when given) gets
    // the library's error code, never 0.
    static std::unique_ptr<Aes256Cbc> Create(unsigned long* error = nullptr);
    ~Aes256Cbc();
    Aes256Cbc(const Aes256Cbc&) = delete;
    Aes256Cbc& operator=(const Aes256Cbc&) = delete;

    // key: kAes256KeySize bytes, iv: kAesBlockSize bytes.
    bool Encrypt(const unsigned char* key, const unsigned char* iv, std::string_view plain,
                 std::string& out);
    bool Decrypt(const unsigned char* key, const unsigned char* iv, std::string_view cipher,
                 std::string& out);

  private:
    struct Impl;
    explicit Aes256Cbc(Impl* impl);
    Impl* impl_;
};

namespace test {
// The next `count` calls of Aes256Cbc::Create fail as if the library had no
// context to give (error code ENOMEM). 0 ends the fault.
void FailCipherContexts(int count);
}  // namespace test

}  // namespace pl

// production/aescipher.h - CAesCipher, the serial-number log's cipher.
//
// Who calls it: SnLog::WriteLine only, under the log's mutex; the instance
// is created there on first use and lives to the end of the process.
//
// The cipher, exactly (every reader of the logs depends on it): the key is
// the SHA-256 digest of the passphrase bytes (no terminator), the IV the
// first 16 bytes of that same digest; AES-256-CBC with PKCS#7 padding; each
// text is encrypted on its own from that IV, so equal texts give equal
// lines. No salt, no iteration. The fixed IV is weak (equal serial numbers
// are visible as equal lines) and kept because the readers need it.
//
// When the crypto library gives no cipher context the instance still
// exists, IsUsable() is false, Encrypt fails, and TakeFailureNotice() is
// true exactly once so that the caller tells the operator once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pl/cipher.h"

class CAesCipher {
  public:
    static CAesCipher* GetInstance();
    // The instance when it exists, without creating it.
    static CAesCipher* PeekInstance();
    ~CAesCipher();
    CAesCipher(const CAesCipher&) = delete;
    CAesCipher& operator=(const CAesCipher&) = delete;

    bool IsUsable() const { return m_cipher != nullptr; }
    // The library's error code when no context could be had.
    unsigned long ErrorCode() const { return m_error; }
    bool TakeFailureNotice();

    // Derives key and IV from the passphrase (see above).
    bool SetKey(std::string_view passphrase);
    // The standard Base64 text of the ciphertext; false (out untouched) when
    // the cipher is unusable, no key is set or encryption fails.
    bool Encrypt(std::string_view bytes, std::string& base64);

  private:
    CAesCipher();

    std::unique_ptr<pl::Aes256Cbc> m_cipher;
    unsigned long m_error = 0;
    bool m_noticeTaken = false;
    bool m_hasKey = false;
    unsigned char m_key[pl::kSha256Size] = {};
};

namespace qvproduction::test {
// Destroys the process's cipher, so the next use creates it again.
void ResetAesCipher();
}  // namespace qvproduction::test

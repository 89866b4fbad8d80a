// CAesCipher (see production/aescipher.h).
#include "production/aescipher.h"

#include <string.h>

#include <atomic>

#include "common/base64.h"
#include "pl/sync.h"

namespace {

// Publishes one process-wide cipher and encrypts text with a key hashed from a passphrase. Readers
// load the pointer without a lock, while creation and the test reset hold the creation lock.
// SetKey must succeed before Encrypt can.
std::atomic<CAesCipher*> g_cipher{nullptr};

// Allocated and never deleted, so the mutex stays valid during static destruction at exit.
pl::Mutex& CipherCreationLock() {
    static auto* lock = new pl::Mutex();
    return *lock;
}

}  // namespace

CAesCipher* CAesCipher::GetInstance() {
    if (CAesCipher* c = g_cipher.load(std::memory_order_acquire)) {
        return c;
    }
    pl::Lock<pl::Mutex> lock(CipherCreationLock());
    // Loaded again under the lock, because another thread may have stored an instance since the
    // first look.
    CAesCipher* c = g_cipher.load(std::memory_order_acquire);
    if (c == nullptr) {
        c = new CAesCipher();
        g_cipher.store(c, std::memory_order_release);
    }
    return c;
}

CAesCipher* CAesCipher::PeekInstance() {
    return g_cipher.load(std::memory_order_acquire);
}

CAesCipher::CAesCipher() {
    m_cipher = pl::Aes256Cbc::Create(&m_error);
}

CAesCipher::~CAesCipher() {
    // A plain memset before destruction could be optimised away, leaving the key in memory.
    explicit_bzero(m_key, sizeof m_key);
}

bool CAesCipher::TakeFailureNotice() {
    if (IsUsable() || m_noticeTaken) {
        return false;
    }
    m_noticeTaken = true;
    return true;
}

bool CAesCipher::SetKey(std::string_view passphrase) {
    // A failed digest also drops an earlier key, so Encrypt then refuses.
    m_hasKey = pl::Sha256(passphrase, m_key);
    return m_hasKey;
}

bool CAesCipher::Encrypt(std::string_view bytes, std::string& base64) {
    std::string cipherText;
    // The IV is the first block of the key digest.
    if (!IsUsable() || !m_hasKey || !m_cipher->Encrypt(m_key, m_key, bytes, cipherText)) {
        return false;
    }
    base64 = Base64Encode(cipherText);
    return true;
}

namespace qvproduction::test {
void ResetAesCipher() {
    pl::Lock<pl::Mutex> lock(CipherCreationLock());
    delete g_cipher.exchange(nullptr);
}
}  // namespace qvproduction::test

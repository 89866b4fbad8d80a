// The program-wide camera credential (see common/httpauth.h).
#include "common/httpauth.h"

#include <openssl/crypto.h>

#include "pl/sync.h"

namespace {

// Never destroyed: a request on a thread that outlives static destruction
// still finds the lock.
pl::CriticalSection& CredentialLock() {
    static auto* lock = new pl::CriticalSection();
    return *lock;
}

std::string& Credential() {
    static auto* text = new std::string();
    return *text;
}

}  // namespace

void SetHttpAuthorization(const char* text) {
    std::string next = text != nullptr ? std::string(text) : std::string();
    pl::Lock<pl::CriticalSection> lock(CredentialLock());
    Credential().swap(next);
    if (!next.empty()) {
        OPENSSL_cleanse(next.data(), next.size());  // `next` now holds the old text
    }
}

std::string GetHttpAuthorization() {
    pl::Lock<pl::CriticalSection> lock(CredentialLock());
    return Credential();
}

// SHA-256 and AES-256-CBC (see pl/cipher.h), over the layer's OpenSSL
// wrapper in crypto.cpp.
#include "pl/cipher.h"

#include <atomic>
#include <cerrno>

#include "crypto.h"

namespace pl {
namespace {

std::atomic<int> g_failContexts{0};

// Takes one injected failure, when any is left.
bool TakeInjectedFailure() {
    int left = g_failContexts.load();
    // A failed exchange reloads left, so racing threads each take a different failure and the
    // count never drops below zero: with 2 left, three calls give true twice and false once.
    while (left > 0) {
        if (g_failContexts.compare_exchange_weak(left, left - 1)) {
            return true;
        }
    }
    return false;
}

}  // namespace

struct Aes256Cbc::Impl {
    crypto::CbcContext* ctx;
};

bool Sha256(std::string_view bytes, unsigned char* digest) {
    return crypto::Sha256(bytes, digest);
}

std::unique_ptr<Aes256Cbc> Aes256Cbc::Create(unsigned long* error) {
    unsigned long code = 0;
    // An injected failure skips the wrapper, so code stays 0 and the caller is told ENOMEM.
    crypto::CbcContext* ctx = TakeInjectedFailure() ? nullptr : crypto::NewCbcContext(&code);
    if (ctx == nullptr) {
        if (error != nullptr) {
            *error = code != 0 ? code : static_cast<unsigned long>(ENOMEM);
        }
        return nullptr;
    }
    return std::unique_ptr<Aes256Cbc>(new Aes256Cbc(new Impl{ctx}));
}

Aes256Cbc::Aes256Cbc(Impl* impl) : impl_(impl) {}

Aes256Cbc::~Aes256Cbc() {
    // The context goes first, because its pointer is read out of impl_.
    crypto::FreeCbcContext(impl_->ctx);
    delete impl_;
}

bool Aes256Cbc::Encrypt(const unsigned char* key, const unsigned char* iv, std::string_view plain,
                        std::string& out) {
    // Encrypt and Decrypt work on the same context; only the flag tells them apart.
    return crypto::Aes256Cbc(impl_->ctx, true, key, iv, plain, out);
}

bool Aes256Cbc::Decrypt(const unsigned char* key, const unsigned char* iv, std::string_view cipher,
                        std::string& out) {
    return crypto::Aes256Cbc(impl_->ctx, false, key, iv, cipher, out);
}

namespace test {
void FailCipherContexts(int count) {
    // Replaces what was left instead of adding to it; zero or a negative count ends the injection.
    g_failContexts.store(count > 0 ? count : 0);
}
}  // namespace test

}  // namespace pl

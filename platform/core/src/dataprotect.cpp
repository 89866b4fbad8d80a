// Protected values under a per-account key (see pl/dataprotect.h).
#include "pl/dataprotect.h"

#include <fcntl.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "crypto.h"

namespace pl {
namespace {

constexpr std::string_view kPrefix = "DP1:";
// Bound into every tag, so a value sealed for another purpose never opens here.
constexpr std::string_view kAad = "quorvex-dataprotect-v1";

using Key = std::array<unsigned char, crypto::kKeySize>;

std::mutex g_keyPathMutex;  // guards the two values below
std::string g_keyPathOverride;
std::optional<std::pair<std::string, Key>> g_cached;  // key path and its key

std::string DefaultKeyPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg) + "/quorvex/datakey";
    }
    const char* home = std::getenv("HOME");
    std::string base;
    if (home != nullptr && home[0] == '/') {
        base = home;
    } else {
        struct passwd pw {};
        struct passwd* found = nullptr;
        char buf[4096];
        if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr) {
            base = found->pw_dir;
        }
    }
    if (base.empty()) {
        return {};
    }
    return base + "/.config/quorvex/datakey";
}

std::string KeyPathLocked() {
    return g_keyPathOverride.empty() ? DefaultKeyPath() : g_keyPathOverride;
}

// mkdir -p with mode 0700 for the folders it creates.
bool MakeFolders(const std::string& folder) {
    if (folder.empty()) {
        return true;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) {
        return false;
    }
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

enum class KeyRead { Ok, Missing, Bad };

KeyRead ReadKeyFile(const std::string& path, Key& key) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? KeyRead::Missing : KeyRead::Bad;
    }
    struct stat st {};
    KeyRead result = KeyRead::Bad;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<size_t>(st.st_size) == key.size()) {
        // A key readable by others is tightened; one we cannot tighten is
        // refused rather than used.
        bool modeOk = (st.st_mode & 077) == 0 || ::fchmod(fd, 0600) == 0;
        ssize_t n = modeOk ? ::read(fd, key.data(), key.size()) : -1;
        if (n == static_cast<ssize_t>(key.size())) {
            result = KeyRead::Ok;
        }
    }
    ::close(fd);
    return result;
}

// Creates the key file whole: a temporary file in the same folder is filled
// and linked to the final name, which fails when another process won.
bool CreateKeyFile(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    if (!MakeFolders(folder)) {
        return false;
    }
    Key key;
    unsigned char suffix[8];
    if (!crypto::RandomBytes(key.data(), key.size()) ||
        !crypto::RandomBytes(suffix, sizeof suffix)) {
        return false;
    }
    char name[64];
    std::snprintf(name, sizeof name, ".tmp.%d.%02x%02x%02x%02x", static_cast<int>(::getpid()),
                  suffix[0], suffix[1], suffix[2], suffix[3]);
    std::string temp = path + name;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok =
        ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    explicit_bzero(key.data(), key.size());  // a plain memset here may be dropped
    if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        ok = false;
    }
    ::unlink(temp.c_str());
    if (ok) {
        // Make the new name itself durable before any value sealed under
        // the key is stored: a key lost at a power cut would leave those
        // values unreadable for good.
        const std::string dirName = slash == std::string::npos ? std::string(".")
                                    : slash == 0               ? std::string("/")
                                                               : folder;
        int dir = ::open(dirName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return ok;
}

// The key of the current key path; creates it when `create` is set.
std::optional<Key> GetKey(bool create) {
    std::lock_guard<std::mutex> lock(g_keyPathMutex);
    std::string path = KeyPathLocked();
    if (path.empty()) {
        std::fprintf(stderr, "pl: no home folder for the data protection key\n");
        return std::nullopt;
    }
    if (g_cached && g_cached->first == path) {
        return g_cached->second;
    }
    Key key;
    KeyRead r = ReadKeyFile(path, key);
    if (r == KeyRead::Missing && create) {
        if (!CreateKeyFile(path)) {
            std::fprintf(stderr, "pl: cannot create the data protection key %s: %s\n", path.c_str(),
                         std::strerror(errno));
            return std::nullopt;
        }
        r = ReadKeyFile(path, key);
    }
    if (r != KeyRead::Ok) {
        if (r == KeyRead::Bad) {
            std::fprintf(stderr, "pl: the data protection key %s is unusable\n", path.c_str());
        }
        return std::nullopt;
    }
    g_cached.emplace(path, key);
    return key;
}

}  // namespace

bool IsProtectedData(std::string_view stored) {
    return stored.substr(0, kPrefix.size()) == kPrefix;
}

std::string ProtectData(std::string_view plain) {
    std::optional<Key> key = GetKey(true);
    if (!key) {
        return {};
    }
    unsigned char nonce[crypto::kNonceSize];
    std::string sealed;
    if (!crypto::RandomBytes(nonce, sizeof nonce) ||
        !crypto::AesGcmSeal(key->data(), nonce, kAad, plain, sealed)) {
        return {};
    }
    std::string blob(reinterpret_cast<const char*>(nonce), sizeof nonce);
    blob += sealed;
    return std::string(kPrefix) + crypto::Base64Encode(blob);
}

std::optional<std::string> UnprotectData(std::string_view stored) {
    if (!IsProtectedData(stored)) {
        return std::string(stored);
    }
    std::optional<std::string> blob = crypto::Base64DecodeStrict(stored.substr(kPrefix.size()));
    if (!blob || blob->size() < crypto::kNonceSize + crypto::kTagSize) {
        return std::nullopt;
    }
    std::optional<Key> key = GetKey(false);
    if (!key) {
        return std::nullopt;
    }
    std::string plain;
    const auto* nonce = reinterpret_cast<const unsigned char*>(blob->data());
    if (!crypto::AesGcmOpen(key->data(), nonce, kAad,
                            std::string_view(*blob).substr(crypto::kNonceSize), plain)) {
        return std::nullopt;
    }
    return plain;
}

std::string DataKeyPath() {
    std::lock_guard<std::mutex> lock(g_keyPathMutex);
    return KeyPathLocked();
}

void SetDataKeyPath(std::string nativePath) {
    std::lock_guard<std::mutex> lock(g_keyPathMutex);
    g_keyPathOverride = std::move(nativePath);
    g_cached.reset();
}

}  // namespace pl

// The station's secrets file (see pl/secrets.h).
#include "pl/secrets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "crypto.h"
#include "pl/inidoc.h"
#include "pl/path.h"
#include "pl/profile.h"

namespace pl {
namespace {

constexpr char kSection[] = "Secrets";
constexpr char kFileName[] = "station-secrets.ini";
constexpr std::string_view kHashScheme = "pbkdf2-sha256";
constexpr size_t kMaxFileSize = 1 << 20;

std::mutex g_secretsPathMutex;
std::string g_pathOverride;

enum class Load { Ok, Missing, Refused };

// Reads the checked file into `text` (see promise 1 of pl/secrets.h).
Load LoadFile(const std::string& path, std::string& text) {
    const std::string native = NativePath(path);
    // Without waiting: a FIFO in the file's place is refused below instead of
    // blocking the open until a writer comes.
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return Load::Missing;
        }
        std::fprintf(stderr, "pl: cannot read the secrets file %s: %s\n", native.c_str(),
                     std::strerror(errno));
        return Load::Refused;
    }
    struct stat st {};
    const char* why = nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
    } else if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        why = "it belongs to another user";
    } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0) {
        why = "its mode lets others read it and cannot be tightened to 0600";
    } else if (static_cast<size_t>(st.st_size) > kMaxFileSize) {
        why = "it is too large";
    }
    if (why != nullptr) {
        std::fprintf(stderr, "pl: the secrets file %s is refused: %s\n", native.c_str(), why);
        ::close(fd);
        return Load::Refused;
    }
    // Read straight into one buffer of the file's size: no copy of the
    // secrets stays behind in a stack buffer or in a smaller buffer that a
    // growing string let go (the caller wipes `text`).
    WipeSecret(text);
    text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // a read error or a file that shrank: keep what is there
        }
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    ::close(fd);
    return Load::Ok;
}

bool ParseIterations(std::string_view text, uint32_t& out) {
    if (text.empty() || text.size() > 9) {
        return false;
    }
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    out = v;
    return v > 0;
}

// The text an INI line must hold for `value` to read back exactly: the
// reader trims blanks around a value and takes off one pair of matching
// quotes, so a value with a blank at either end, or in quotes of its own,
// is written inside one more pair of quotes.
std::string StoredForm(std::string_view value) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const bool blankEnd = !value.empty() && (blank(value.front()) || blank(value.back()));
    const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                        value.back() == value.front();
    if (!blankEnd && !quoted) {
        return std::string(value);
    }
    std::string stored;
    stored.reserve(value.size() + 2);
    stored.append(1, '"').append(value).append(1, '"');
    return stored;
}

}  // namespace

void WipeSecret(std::string& secret) {
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

std::string SecretsFilePath() {
    std::lock_guard<std::mutex> lock(g_secretsPathMutex);
    if (!g_pathOverride.empty()) {
        return g_pathOverride;
    }
    return GetModuleDir() + "\\" + kFileName;
}

void SetSecretsFilePath(std::string cp936Path) {
    std::lock_guard<std::mutex> lock(g_secretsPathMutex);
    g_pathOverride = std::move(cp936Path);
}

namespace detail {

std::optional<std::string> SecretFromText(std::string_view iniText, std::string_view name) {
    // The copy holds every secret of the file: wiped before it is freed.
    IniDocument doc{std::string(iniText)};
    std::optional<std::string_view> value = doc.Value(kSection, name);
    std::optional<std::string> result;
    if (value) {
        result.emplace(*value);
    }
    doc.Wipe();
    return result;
}

VerifyResult VerifyAgainst(std::string_view stored, std::string_view candidate,
                           uint32_t maxIterations) {
    // scheme $ iterations $ salt $ hash
    std::string_view parts[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t end = i < 3 ? stored.find('$', start) : stored.size();
        if (end == std::string_view::npos) {
            return VerifyResult::Missing;
        }
        parts[i] = stored.substr(start, end - start);
        start = end + 1;
    }
    uint32_t iterations = 0;
    if (parts[0] != kHashScheme || parts[3].find('$') != std::string_view::npos ||
        !ParseIterations(parts[1], iterations) || iterations > maxIterations) {
        return VerifyResult::Missing;
    }
    std::optional<std::string> salt = crypto::Base64DecodeStrict(parts[2]);
    std::optional<std::string> hash = crypto::Base64DecodeStrict(parts[3]);
    if (!salt || !hash || salt->empty() || hash->size() < 16 || hash->size() > 64) {
        return VerifyResult::Missing;
    }
    std::string computed;
    if (!crypto::Pbkdf2Sha256(candidate, *salt, iterations, hash->size(), computed)) {
        return VerifyResult::Missing;
    }
    return crypto::ConstantTimeEqual(computed, *hash) ? VerifyResult::Match
                                                      : VerifyResult::Mismatch;
}

}  // namespace detail

std::optional<std::string> Secret(std::string_view name) {
    const std::string path = SecretsFilePath();
    std::string text;
    Load load = LoadFile(path, text);
    if (load == Load::Missing) {
        std::fprintf(stderr, "pl: the secrets file %s is missing (secret \"%.*s\" needed)\n",
                     NativePath(path).c_str(), static_cast<int>(name.size()), name.data());
    }
    if (load != Load::Ok) {
        return std::nullopt;
    }
    std::optional<std::string> value = detail::SecretFromText(text, name);
    WipeSecret(text);
    if (!value) {
        std::fprintf(stderr, "pl: secret \"%.*s\" is missing in %s\n",
                     static_cast<int>(name.size()), name.data(), NativePath(path).c_str());
    }
    return value;
}

VerifyResult VerifySecret(std::string_view name, std::string_view candidate) {
    std::optional<std::string> stored = Secret(name);
    if (!stored) {
        return VerifyResult::Missing;
    }
    VerifyResult result = detail::VerifyAgainst(*stored, candidate);
    WipeSecret(*stored);
    if (result == VerifyResult::Missing) {
        std::fprintf(stderr, "pl: secret \"%.*s\" is not a %s hash\n",
                     static_cast<int>(name.size()), name.data(), kHashScheme.data());
    }
    return result;
}

std::string HashSecret(std::string_view plain, uint32_t iterations) {
    unsigned char salt[16];
    std::string hash;
    if (iterations == 0 || !crypto::RandomBytes(salt, sizeof salt) ||
        !crypto::Pbkdf2Sha256(plain, std::string_view(reinterpret_cast<char*>(salt), sizeof salt),
                              iterations, 32, hash)) {
        return {};
    }
    return std::string(kHashScheme) + "$" + std::to_string(iterations) + "$" +
           crypto::Base64Encode(std::string_view(reinterpret_cast<char*>(salt), sizeof salt)) +
           "$" + crypto::Base64Encode(hash);
}

bool SetSecret(std::string_view name, std::string_view value) {
    if (!IniDocument::IsValidKeyName(name) || !IniDocument::IsValidValue(value) || name.empty()) {
        return false;
    }
    const std::string path = SecretsFilePath();
    const std::string native = NativePath(path);
    // Create the file 0600 first: the profile engine keeps an existing
    // file's mode when it replaces it.
    int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        return false;
    }
    std::string text;
    const bool readable = LoadFile(path, text) == Load::Ok;
    WipeSecret(text);
    if (!readable) {
        return false;
    }
    std::string stored = StoredForm(value);
    const bool ok = WriteProfileString(path, kSection, name, stored);
    WipeSecret(stored);
    return ok && ::chmod(native.c_str(), 0600) == 0;
}

}  // namespace pl

// The profile functions: a per-path cache of parsed documents in front of
// the file system, and the atomic replacement of a file for every write.
//
// Reads take the cache mutex only to look up and store entries; parsing and
// file reading run outside it. Writes take the process-wide INI lock (a
// recursive pl::CriticalSection), read the file afresh, edit, write a
// temporary file, fsync, rename, and put the new document into the cache.
// Every write bumps a generation counter; a reader that started loading
// before a write does not store its (possibly older) document.
#include "pl/profile.h"
#include "fdwrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "pl/path.h"
#include "pl/str.h"
#include "pl/sync.h"

namespace pl {
namespace {

// Larger files are not INI files of the station (its largest hold tens of
// kilobytes); reading them whole into memory on every change would only
// hurt, and the line table of a document takes up to 36 bytes per byte of
// file (a file of blank lines).
constexpr off_t kMaxFileSize = 4 * 1024 * 1024;

struct StatKey {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const StatKey&) const = default;
};

StatKey KeyOf(const struct stat& st) {
    return StatKey{
        st.st_dev, st.st_ino, st.st_size,
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

struct Entry {
    StatKey key;
    std::shared_ptr<const IniDocument> doc;
    std::string native;
};

struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Cache {
    std::mutex mu;
    std::unordered_map<std::string, Entry, PathHash, std::equal_to<>> entries;
    std::uint64_t generation = 0;  // bumped by every write, under mu
};

Cache& TheCache() {
    static Cache* cache = new Cache;  // never destroyed: threads may read at exit
    return *cache;
}

CriticalSection& WriteLock() {
    static CriticalSection* lock = new CriticalSection;
    return *lock;
}

const std::shared_ptr<const IniDocument>& EmptyDocument() {
    static const auto* empty =
        new std::shared_ptr<const IniDocument>(std::make_shared<const IniDocument>());
    return *empty;
}

// Reads the whole file; false when it cannot be opened or read. The open
// does not wait: a FIFO in the file's place would otherwise block it until a
// writer came (a write would hold the INI lock all that time); it is refused
// as not a regular file like any other special file.
bool ReadWhole(const std::string& native, std::string& text, StatKey& key) {
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileSize;
    if (ok) {
        key = KeyOf(st);
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < text.size()) {
            ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                // Unreadable after all (an I/O error): a write must never
                // replace the file with the part read so far.
                ok = false;
                break;
            }
            if (n == 0) {
                break;  // the file shrank meanwhile: keep what is there
            }
            got += static_cast<std::size_t>(n);
        }
        text.resize(ok ? got : 0);
    }
    ::close(fd);
    return ok;
}

// The file a write must replace: the end of the symbolic-link chain, so the
// link itself survives the rename.
std::string ResolveLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        std::string target(PATH_MAX, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
            return path;
        }
        target.resize(static_cast<std::size_t>(n));
        if (target[0] != '/') {
            std::size_t slash = path.rfind('/');
            target =
                (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
        path = std::move(target);
    }
    return path;
}

mode_t DefaultFileMode() {
    // The umask cannot be read without changing it (racy with other threads),
    // except from /proc.
    static const mode_t mode = [] {
        mode_t mask = 022;
        if (FILE* f = std::fopen("/proc/self/status", "re")) {
            char line[256];
            while (std::fgets(line, sizeof(line), f) != nullptr) {
                unsigned value = 0;
                if (std::sscanf(line, "Umask: %o", &value) == 1) {
                    mask = static_cast<mode_t>(value);
                    break;
                }
            }
            std::fclose(f);
        }
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// Replaces `target` by a file holding `text`; on success `key` describes the
// new file. On failure the old file is untouched and no temporary is left.
bool ReplaceFile(const std::string& target, std::string_view text, StatKey& key) {
    std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : target.substr(0, slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // Built by appending: g++ 12 warns falsely (-Wrestrict) on a chain of operator+.
    std::string temp;
    temp.reserve(folder.size() + base.size() + 10);
    temp.append(folder).append("/.").append(base).append(".XXXXXX");
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not owner (no privilege): the file becomes ours, as any rewrite would.
        }
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        ::fchmod(fd, DefaultFileMode());
    }
    struct stat st {};
    bool ok = detail::WriteWhole(fd, text.data(), text.size()) && ::fsync(fd) == 0 &&
              ::fstat(fd, &st) == 0;
    if (::close(fd) != 0) {
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    key = KeyOf(st);
    // Make the rename itself durable.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::shared_ptr<const IniDocument> Load(std::string_view path) {
    if (path.empty()) {
        return EmptyDocument();
    }
    Cache& cache = TheCache();
    std::string native;
    std::uint64_t generation;
    {
        std::lock_guard<std::mutex> lk(cache.mu);
        generation = cache.generation;
        auto it = cache.entries.find(path);
        if (it != cache.entries.end()) {
            native = it->second.native;
            struct stat st {};
            // stat under the mutex keeps the entry alive; it is one system call.
            if (::stat(native.c_str(), &st) == 0 && KeyOf(st) == it->second.key) {
                return it->second.doc;
            }
        }
    }
    if (native.empty()) {
        native = NativePath(path);
    }
    std::string text;
    StatKey key;
    if (!ReadWhole(native, text, key)) {
        // The cached native name may be stale (a file of another letter case).
        std::string again = NativePath(path);
        if (again == native || !ReadWhole(again, text, key)) {
            return EmptyDocument();
        }
        native = std::move(again);
    }
    auto doc = std::make_shared<const IniDocument>(std::move(text));
    std::lock_guard<std::mutex> lk(cache.mu);
    if (cache.generation == generation) {
        if (cache.entries.size() >= 256) {
            cache.entries.clear();  // more files than a station has: start over
        }
        cache.entries.insert_or_assign(std::string(path), Entry{key, doc, std::move(native)});
    }
    return doc;
}

// Under the write lock: the file's current document, read from disk (not the
// cache: another process may have rewritten it within one timestamp tick).
bool LoadForWrite(const std::string& native, IniDocument& doc, StatKey& key, bool& exists) {
    std::string text;
    exists = ReadWhole(native, text, key);
    if (!exists) {
        struct stat st {};
        if (::stat(native.c_str(), &st) == 0) {
            return false;  // there, but not readable as a file: never overwrite it
        }
        text.clear();
    }
    // A UTF-16 file (by its byte-order mark) reads as empty; a line in the
    // local code page added to it would leave two encodings in one file.
    const std::string_view head(text.data(), text.size() < 2 ? text.size() : 2);
    if (head == "\xFF\xFE" || head == "\xFE\xFF") {
        return false;
    }
    doc = IniDocument(std::move(text));
    return true;
}

}  // namespace

std::shared_ptr<const IniDocument> LoadProfile(std::string_view path) {
    return Load(path);
}

namespace detail {

bool UpdateProfileImpl(std::string_view path, const std::function<bool(IniDocument&)>& edit) {
    if (path.empty()) {
        return false;
    }
    Lock<CriticalSection> lock(WriteLock());
    const std::string native = NativePath(path);
    const std::string target = ResolveLinks(native);
    IniDocument doc;
    StatKey oldKey;
    bool exists = false;
    if (!LoadForWrite(target, doc, oldKey, exists)) {
        return false;
    }
    const std::string before = doc.Text();
    if (!edit(doc)) {
        return false;
    }
    if (doc.Text() == before) {
        return true;  // nothing to change (and no empty file to create)
    }
    StatKey newKey;
    if (!ReplaceFile(target, doc.Text(), newKey)) {
        return false;
    }
    auto fresh = std::make_shared<const IniDocument>(std::move(doc));
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lk(cache.mu);
    ++cache.generation;
    // Every path that showed the old file (links, other spellings) loads again.
    if (exists) {
        std::erase_if(cache.entries, [&](const auto& item) {
            return item.second.key.dev == oldKey.dev && item.second.key.ino == oldKey.ino;
        });
    }
    cache.entries.insert_or_assign(std::string(path), Entry{newKey, std::move(fresh), native});
    return true;
}

}  // namespace detail

DWORD GetPrivateProfileString(const char* section, const char* key, const char* def, char* out,
                              DWORD size, const char* path) {
    if (out == nullptr || size == 0) {
        return 0;
    }
    return Load(path != nullptr ? path : "")->GetString(section, key, def, out, size);
}

UINT GetPrivateProfileInt(const char* section, const char* key, int def, const char* path) {
    if (section == nullptr || key == nullptr) {
        return static_cast<UINT>(def);
    }
    return Load(path != nullptr ? path : "")->GetInt(section, key, def);
}

DWORD GetPrivateProfileSection(const char* section, char* out, DWORD size, const char* path) {
    if (out == nullptr || size == 0) {
        return 0;
    }
    return Load(path != nullptr ? path : "")
        ->GetSection(section != nullptr ? section : "", out, size);
}

DWORD GetPrivateProfileSectionNames(char* out, DWORD size, const char* path) {
    if (out == nullptr || size == 0) {
        return 0;
    }
    return Load(path != nullptr ? path : "")->GetSectionNames(out, size);
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* path) {
    if (section == nullptr) {
        // All three null asks Windows to flush its cache; there is nothing to flush.
        return key == nullptr && value == nullptr ? TRUE : FALSE;
    }
    if (path == nullptr) {
        return FALSE;
    }
    if (key != nullptr && value != nullptr &&
        (!IniDocument::IsValidSectionName(section) || !IniDocument::IsValidKeyName(key) ||
         !IniDocument::IsValidValue(value))) {
        return FALSE;
    }
    bool ok = detail::UpdateProfileImpl(path, [&](IniDocument& doc) {
        if (key == nullptr) {
            doc.DeleteSection(section);
            return true;
        }
        if (value == nullptr) {
            doc.DeleteKey(section, key);
            return true;
        }
        return doc.Set(section, key, value);
    });
    return ok ? TRUE : FALSE;
}

std::string ProfileString(std::string_view path, std::string_view section, std::string_view key,
                          std::string_view def, std::size_t bufSize) {
    return Load(path)->String(section, key, def, bufSize);
}

int ProfileInt(std::string_view path, std::string_view section, std::string_view key, int def) {
    return Load(path)->Int(section, key, def);
}

std::vector<std::string> ProfileSectionLines(std::string_view path, std::string_view section,
                                             std::size_t bufSize) {
    std::vector<std::string> lines = Load(path)->SectionLines(section);
    // Keep what GetPrivateProfileSection would fit into bufSize bytes.
    std::size_t used = 1;  // the final NUL
    std::size_t keep = 0;
    for (; keep < lines.size(); ++keep) {
        used += lines[keep].size() + 1;
        if (used > bufSize) {
            break;
        }
    }
    lines.resize(keep);
    return lines;
}

std::vector<std::string> ProfileSectionNames(std::string_view path) {
    std::vector<std::string> out;
    for (std::string_view name : Load(path)->SectionNames()) {
        out.emplace_back(name);
    }
    return out;
}

bool WriteProfileString(std::string_view path, std::string_view section, std::string_view key,
                        std::string_view value) {
    if (!IniDocument::IsValidSectionName(section) || !IniDocument::IsValidKeyName(key) ||
        !IniDocument::IsValidValue(value)) {
        return false;
    }
    return detail::UpdateProfileImpl(
        path, [&](IniDocument& doc) { return doc.Set(section, key, value); });
}

bool ProfileBoolTrue(std::string_view text) {
    return str::EqualsNoCase(text, "true");
}

bool ProfileBoolExact(std::string_view text) {
    return text == "true";
}

namespace test {
void ClearProfileCache() {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lk(cache.mu);
    ++cache.generation;
    cache.entries.clear();
}
}  // namespace test

}  // namespace pl

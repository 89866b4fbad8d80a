// Program folder and path translation (see pl/path.h).
#include "pl/path.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "pl/codepage.h"

namespace pl {
namespace {

// Finds the running program's path and translates between CP936 paths, with either kind of slash,
// and native UTF-8 ones. The executable's link is read, converted and cached under a mutex, which
// also guards the override that a test can put in its place. GetModuleDir cuts the file name off
// that path, and NativePath turns a CP936 path into the spelling found on disk. CP936 text is
// walked by whole characters, because the second byte of a two-byte character can equal a
// backslash.
constexpr std::string_view kDeleted = " (deleted)";

std::mutex g_overrideMutex;
std::string g_override;  // CP936 path set by a test
std::string g_cached;    // CP936 path of /proc/self/exe, read once

// Looks at a single byte, so `i` must be the start of a character.
bool IsSeparatorAt(std::string_view s, size_t i) {
    return s[i] == '\\' || s[i] == '/';
}

bool IsAscii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

std::string ToUtf8(std::string_view cp936) {
    return IsAscii(cp936) ? std::string(cp936) : cp::Convert(cp936, cp::ACP, cp::UTF8);
}

std::string ReadExeLink() {
    std::string buf(PATH_MAX, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) {
            return {};
        }
        // readlink cuts a long target without an error, so a result that fills the buffer may be
        // incomplete and is read again with twice the room.
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            break;
        }
        buf.resize(buf.size() * 2);
    }
    // Linux adds this suffix once the running file has been removed or replaced; "/opt/a/prog
    // (deleted)" becomes "/opt/a/prog", which still gives the right folder.
    if (buf.size() > kDeleted.size() &&
        std::string_view(buf).substr(buf.size() - kDeleted.size()) == kDeleted) {
        buf.resize(buf.size() - kDeleted.size());
    }
    return buf;
}

bool AsciiEqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `folder` that equals `name` without regard to ASCII case; the
// smallest such name when there are several, so the choice is stable.
std::string FindNoCase(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return {};
    }
    std::string best;
    while (struct dirent* e = ::readdir(dir)) {
        std::string_view entry = e->d_name;
        // The order is by bytes, so "Data" wins over "data" whatever order readdir delivers them
        // in.
        if (AsciiEqualsNoCase(entry, name) && (best.empty() || entry < best)) {
            best = entry;
        }
    }
    ::closedir(dir);
    return best;
}

}  // namespace

std::string GetModuleFileName() {
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    if (!g_override.empty()) {
        return g_override;
    }
    // A failed read leaves the cache empty, so the next call tries again.
    if (g_cached.empty()) {
        g_cached = cp::Convert(ReadExeLink(), cp::UTF8, cp::ACP);
    }
    return g_cached;
}

std::string GetModuleFileName(const void* addrInModule) {
    Dl_info info{};
    // An address that belongs to no loaded object gives the program's own path, and only on this
    // way does a test's override apply.
    if (addrInModule == nullptr || ::dladdr(addrInModule, &info) == 0 ||
        info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        return GetModuleFileName();
    }
    // The main program's entry may carry the name it was started by; resolve
    // it so the result is absolute like the executable's.
    char resolved[PATH_MAX];
    if (::realpath(info.dli_fname, resolved) == nullptr) {
        return cp::Convert(info.dli_fname, cp::UTF8, cp::ACP);
    }
    return cp::Convert(resolved, cp::UTF8, cp::ACP);
}

size_t LastSeparator(std::string_view cp936Path) {
    size_t last = std::string_view::npos;
    for (size_t i = 0; i < cp936Path.size(); i += cp::CharLength(cp936Path, i)) {
        if (IsSeparatorAt(cp936Path, i)) {
            last = i;
        }
    }
    return last;
}

std::string GetModuleDir() {
    std::string file = GetModuleFileName();
    size_t sep = LastSeparator(file);
    if (sep == std::string::npos) {
        return {};
    }
    // "/opt/a/prog" gives "/opt/a", but "/prog" keeps its slash and gives "/", since an empty
    // result means the folder is unknown.
    return file.substr(0, sep == 0 ? 1 : sep);
}

std::string NativePath(std::string_view cp936Path) {
    if (cp936Path.empty()) {
        return {};
    }
    // Split at separators that begin a character.
    const bool absolute = IsSeparatorAt(cp936Path, 0);
    std::vector<std::string> parts;
    std::string current;
    bool trailing = false;
    for (size_t i = 0; i < cp936Path.size();) {
        size_t len = cp::CharLength(cp936Path, i);
        // Repeated separators add no empty part: "a//b/" gives the parts a and b, and `trailing`
        // keeps the final slash.
        if (len == 1 && IsSeparatorAt(cp936Path, i)) {
            if (!current.empty()) {
                parts.push_back(ToUtf8(current));
                current.clear();
            }
            trailing = true;
        } else {
            current.append(cp936Path.substr(i, len));
            trailing = false;
        }
        i += len;
    }
    if (!current.empty()) {
        parts.push_back(ToUtf8(current));
    }

    auto join = [&](const std::vector<std::string>& ps) {
        std::string out = absolute ? "/" : "";
        for (size_t k = 0; k < ps.size(); ++k) {
            if (k > 0) {
                out += '/';
            }
            out += ps[k];
        }
        // A path of separators alone has no parts and stays "/" instead of becoming "//".
        if (trailing && !ps.empty()) {
            out += '/';
        }
        return out;
    };
    std::string direct = join(parts);
    // An exact match wins, so folders are searched only when the path as written does not exist.
    if (parts.empty() || Exists(direct)) {
        return direct;
    }

    // Resolve missing components without regard to case, as Windows would.
    std::string folder = absolute ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) {
        const std::string& part = parts[k];
        std::string candidate = folder + part;
        if (part != "." && part != ".." && !Exists(candidate)) {
            std::string match = FindNoCase(folder, part);
            if (match.empty()) {
                break;  // nothing further can exist below a missing folder
            }
            parts[k] = match;
            candidate = folder + match;
        }
        // `folder` is either empty or ends in a slash, so the next part can simply be appended.
        folder = candidate + "/";
    }
    // Parts corrected before the break are kept: when only /data exists, "/Data/New/x" becomes
    // "/data/New/x", so a new entry lands in the existing folder.
    return join(parts);
}

// Only the encoding changes; slashes stay as they are.
std::string FromNativePath(std::string_view nativePath) {
    return IsAscii(nativePath) ? std::string(nativePath)
                               : cp::Convert(nativePath, cp::UTF8, cp::ACP);
}

// Reads the link itself, so neither the cache nor a test's override affects the answer. `message`
// is written only on failure.
bool CheckModulePath(std::string* message) {
    std::string utf8 = ReadExeLink();
    if (utf8.empty()) {
        if (message != nullptr) {
            *message = "无法读取程序路径 (/proc/self/exe)。";
        }
        return false;
    }
    // A character that CP936 lacks does not survive the way there and back, so any difference
    // means the path cannot be expressed in it.
    std::string back = cp::Convert(cp::Convert(utf8, cp::UTF8, cp::ACP), cp::ACP, cp::UTF8);
    if (back != utf8) {
        if (message != nullptr) {
            *message =
                "程序所在文件夹的名称含有GBK无法表示的字符，请将程序放到其他文件夹后再启动。";
        }
        return false;
    }
    return true;
}

bool IsSafeFileNamePart(std::string_view name) {
    for (size_t i = 0; i < name.size(); i += cp::CharLength(name, i)) {
        // "a.b" passes and "a..b" does not; an empty name passes too. Second bytes of two-byte
        // characters are stepped over and never taken for a separator.
        if (cp::CharLength(name, i) == 1 &&
            (IsSeparatorAt(name, i) || name[i] == '\0' ||
             (name[i] == '.' && i + 1 < name.size() && name[i + 1] == '.'))) {
            return false;
        }
    }
    return true;
}

namespace test {
// An empty path removes the override, and GetModuleFileName returns the real program again.
void SetModuleFileName(std::string_view cp936Path) {
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    g_override = std::string(cp936Path);
}
}  // namespace test

}  // namespace pl

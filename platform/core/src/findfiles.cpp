// FindFiles: a folder listing filtered by a Windows wildcard (see pl/file.h).
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>

#include "pl/codepage.h"
#include "pl/file.h"
#include "pl/path.h"
#include "pl/str.h"

namespace pl {
namespace {

// Splits a CP936 text into whole characters (one or two bytes each).
std::vector<std::string_view> Chars(std::string_view s) {
    std::vector<std::string_view> out;
    for (size_t i = 0; i < s.size();) {
        size_t len = cp::CharLength(s, i);
        out.push_back(s.substr(i, len));
        i += len;
    }
    return out;
}

bool CharEqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    if (a.size() == 1) {
        char x = a[0];
        char y = b[0];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        return x == y;
    }
    return a == b;  // a double-byte character is never folded
}

// Wildcard match over characters; '*' is matched greedily with backtracking
// to the last star, which is linear enough for file names.
bool Match(const std::vector<std::string_view>& pat, const std::vector<std::string_view>& name) {
    size_t p = 0;
    size_t n = 0;
    size_t starP = std::string::npos;
    size_t starN = 0;
    while (n < name.size()) {
        if (p < pat.size() && pat[p] == "*") {
            starP = p++;
            starN = n;
        } else if (p < pat.size() && (pat[p] == "?" || CharEqualsNoCase(pat[p], name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == "*") {
        ++p;
    }
    return p == pat.size();
}

// True when the folder lies on a FAT (vfat/msdos) file system, whose entries
// carry the DOS attributes.
bool OnFat(int dirFd) {
    struct statfs fs {};
    return ::fstatfs(dirFd, &fs) == 0 && fs.f_type == MSDOS_SUPER_MAGIC;
}

// The DOS hidden attribute of an entry of a FAT folder. The entry is opened
// without following a link and without blocking; any failure reads as not
// hidden.
bool FatHidden(int dirFd, const char* name) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    __u32 attributes = 0;
    const bool hidden =
        ::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes) == 0 && (attributes & ATTR_HIDDEN) != 0;
    ::close(fd);
    return hidden;
}

}  // namespace

std::vector<FindData> FindFiles(std::string_view pattern) {
    std::vector<FindData> found;
    size_t sep = std::string_view::npos;
    for (size_t i = 0; i < pattern.size(); i += cp::CharLength(pattern, i)) {
        if (pattern[i] == '\\' || pattern[i] == '/') {
            sep = i;
        }
    }
    std::string folder = sep == std::string_view::npos ? std::string(".")
                         : sep == 0                    ? std::string("/")
                                                       : NativePath(pattern.substr(0, sep));
    std::string_view mask = sep == std::string_view::npos ? pattern : pattern.substr(sep + 1);
    if (mask == "*.*") {
        mask = "*";  // Windows lists every name for "*.*", dotted or not
    }
    if (mask.empty()) {
        return found;
    }
    const std::vector<std::string_view> pat = Chars(mask);

    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return found;
    }
    const bool fat = OnFat(::dirfd(dir));
    while (struct dirent* e = ::readdir(dir)) {
        std::string_view native = e->d_name;
        // A backslash is a separator to every path call here, so a name
        // holding one ("..\..\x" made on a Linux disk) could never be opened
        // by the name listed and, joined to its folder, would lead out of it.
        if (native == "." || native == ".." || native.find('\\') != std::string_view::npos) {
            continue;
        }
        std::string name = FromNativePath(native);
        if (!Match(pat, Chars(name))) {
            continue;
        }
        FindData fd;
        fd.name = std::move(name);
        fd.isHidden = native[0] == '.' || (fat && FatHidden(::dirfd(dir), e->d_name));
        struct stat st {};
        std::string full = folder + (folder.back() == '/' ? "" : "/") + std::string(native);
        if (::stat(full.c_str(), &st) == 0) {
            fd.isDir = S_ISDIR(st.st_mode);
            fd.size = fd.isDir ? 0 : static_cast<uint64_t>(st.st_size);
        }
        found.push_back(std::move(fd));
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(), [](const FindData& a, const FindData& b) {
        int c = str::CompareNoCase(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return found;
}

}  // namespace pl

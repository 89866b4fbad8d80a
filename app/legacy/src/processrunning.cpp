// IsProcessRunning: whether a process of the machine runs from an executable
// of that file name (see legacy/processrunning.h).
#include "legacy/processrunning.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "pl/str.h"

namespace {

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The executable's file name of process `pid`: the target of its exe link,
// else the first word of its command line (a process of another user, or
// one whose executable is gone); empty when neither can be read. Both are
// read under `procRoot`, the process list being walked.
std::string ExecutableName(const std::string& procRoot, const std::string& pid) {
    const std::string base = procRoot + "/" + pid;
    char target[4096];
    const ssize_t n = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
        std::string path(target, static_cast<size_t>(n));
        constexpr std::string_view kDeleted = " (deleted)";
        if (path.size() > kDeleted.size() &&
            path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
            path.resize(path.size() - kDeleted.size());
        }
        return BaseName(path);
    }
    std::ifstream cmdline(base + "/cmdline", std::ios::binary);
    std::string first;
    std::getline(cmdline, first, '\0');
    return BaseName(first);
}

}  // namespace

bool IsProcessRunning(std::string_view executableName, const char* procRoot) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(procRoot), &::closedir);
    if (dir == nullptr) {
        std::fputs("不能创建进程快照句柄!\n", stdout);
        return false;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string exe = ExecutableName(procRoot, name);
        if (!exe.empty() && pl::str::EqualsNoCase(exe, executableName)) {
            return true;
        }
    }
    return false;
}

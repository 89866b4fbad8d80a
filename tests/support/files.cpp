/*
 * Reads, writes and dumps files byte for byte for tests, opening streams in binary mode so that no
 * line ending is changed. Failures come back as values (nullopt, false or -1) for the test to
 * assert on. The folder walk reads its files through ReadFile and lets unreadable ones add
 * nothing.
 */
#include "qvtest/files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace qvtest {

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

bool WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing first pushes out buffered bytes, so a write error that shows up only then still
    // yields false.
    return static_cast<bool>(out.flush());
}

int FileMode(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return -1;
    }
    return static_cast<int>(st.st_mode & 07777);
}

std::string AllFilesBelow(const std::string& folder) {
    std::string all;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            std::string path = folder + "/" + name;
            struct stat st {};
            // lstat sees a link as a link, so a linked folder is not entered and cannot cause
            // endless recursion.
            if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                all += AllFilesBelow(path);
            } else {
                all += ReadFile(path).value_or("");
            }
        }
        ::closedir(d);
    }
    return all;
}

std::string Hex(std::string_view bytes) {
    std::string out;
    char buf[4];
    // Unsigned, because a negative char would print as "FFFFFFD6" instead of "D6". The longest
    // piece, " D6" with its terminator, just fills buf.
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof(buf), out.empty() ? "%02X" : " %02X", c);
        out += buf;
    }
    return out;
}

}  // namespace qvtest

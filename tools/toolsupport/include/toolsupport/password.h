// toolsupport/password.h - where a command-line tool takes its camera
// password from: never from the command line (it would show in the process
// list and the shell's history), but from a file or an environment variable.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace toolsupport {

// The longest first line a password file may have: a longer one (a wrong
// file named, a device that never ends a line) is refused, not read whole.
inline constexpr size_t kMaxPasswordFileLine = 1024;

// The first line of `file` (a trailing CR dropped, for files written on
// Windows); with no file named, the value of the environment variable
// `envName` ("" when it is not set). False when the file cannot be opened
// or read (a folder, say) or its first line is longer than
// kMaxPasswordFileLine; `password` is then left empty.
inline bool ReadPassword(const std::string& file, const char* envName, std::string& password) {
    password.clear();
    if (file.empty()) {
        const char* env = std::getenv(envName);
        password = env != nullptr ? env : "";
        return true;
    }
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) {
        return false;
    }
    std::string line;
    bool ok = true;
    for (int c; (c = std::getc(in)) != EOF && c != '\n';) {
        if (line.size() >= kMaxPasswordFileLine) {
            ok = false;
            break;
        }
        line.push_back(static_cast<char>(c));
    }
    ok = ok && std::ferror(in) == 0;
    std::fclose(in);
    if (!ok) {
        return false;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    password = std::move(line);
    return true;
}

}  // namespace toolsupport

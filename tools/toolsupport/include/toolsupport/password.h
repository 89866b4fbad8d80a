// toolsupport/password.h - where a command-line tool takes its camera
// password from: never from the command line (it would show in the process
// list and the shell's history), but from a file or an environment variable.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace toolsupport {

// The first line of `file` (a trailing CR dropped, for files written on
// Windows); with no file named, the value of the environment variable
// `envName` ("" when it is not set). False only when the file cannot be
// opened.
inline bool ReadPassword(const std::string& file, const char* envName, std::string& password) {
    if (file.empty()) {
        const char* env = std::getenv(envName);
        password = env != nullptr ? env : "";
        return true;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    return true;
}

}  // namespace toolsupport

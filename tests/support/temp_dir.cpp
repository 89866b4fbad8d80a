/*
 * Creates a uniquely named folder that lives as long as its TempDir object, in shared memory when
 * asked for and writable, else below TMPDIR or /tmp.
 */
#include "qvtest/temp_dir.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qvtest {

TempDir::TempDir(Storage storage) {
    const char* base = std::getenv("TMPDIR");
    std::string folder = base != nullptr && *base != '\0' ? base : "/tmp";
    if (storage == Storage::Memory && ::access("/dev/shm", W_OK | X_OK) == 0) {
        folder = "/dev/shm";
    }
    std::string pattern = folder + "/qvtest-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("qvtest::TempDir: mkdtemp");
        std::abort();
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code, a failed removal cannot throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Path(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

}  // namespace qvtest

// UnprotectData on any stored text, under a fixed key, so seeds made with
// that key reach the decryption and tag check: it must give the plain value,
// a plain older value unchanged, or nullopt; never crash or leak.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pl/dataprotect.h"
#include "qvtest/temp_dir.h"

namespace {
// The seed corpus was made with this key (bytes 0x00..0x1F).
bool InstallFixedKey() {
    static const qvtest::TempDir folder;
    const std::string path = folder.Path("datakey");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    for (int i = 0; i < 32; ++i) {
        std::fputc(i, f);
    }
    std::fclose(f);
    ::chmod(path.c_str(), 0600);
    pl::SetDataKeyPath(path);
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!InstallFixedKey()) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string stored(reinterpret_cast<const char*>(data), size);
    std::optional<std::string> plain = pl::UnprotectData(stored);
    if (!pl::IsProtectedData(stored) && plain != stored) {
        __builtin_trap();  // an older plain value must come back unchanged
    }
    return 0;
}

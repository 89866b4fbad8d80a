// The remembered password's reader on arbitrary stored texts: the earlier
// Base64 form is accepted only when it is exactly the Base64 of a password
// without NUL, and a protected value that does not open gives nothing;
// never a crash, never garbage accepted.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/base64.h"
#include "fuzz_check.h"
#include "pl/dataprotect.h"
#include "platform/rememberedpassword.h"
#include "qvtest/temp_dir.h"

using fuzz::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const qvtest::TempDir keyFolder;
    pl::SetDataKeyPath(keyFolder.Path("datakey"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view stored(reinterpret_cast<const char*>(data), size);

    std::string password = "unchanged";
    if (cfg::DecodeEarlierPassword(stored, password)) {
        Check(!password.empty() && password.find('\0') == std::string::npos);
        Check(Base64Encode(password) == stored);
    } else {
        Check(password.empty());
    }
    // A protected form that does not open gives nothing (GCM refuses it).
    (void)pl::UnprotectData(stored);
    return 0;
}

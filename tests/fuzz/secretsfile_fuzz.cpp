// The secrets-file reader on any text: the INI parse of [Secrets] and the
// parse of a verify-only hash entry (PBKDF2 with a small iteration cap, so
// a fuzzed count cannot stall the run).
#include <cstdint>
#include <optional>
#include <string>

#include "pl/secrets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"Unlock", "RouterPassword", "", "a=b", "[Secrets]"}) {
        std::optional<std::string> value = pl::detail::SecretFromText(text, name);
        if (value) {
            pl::detail::VerifyAgainst(*value, "candidate", 64);
        }
    }
    // The whole input as an entry.
    pl::detail::VerifyAgainst(text, "candidate", 64);
    return 0;
}

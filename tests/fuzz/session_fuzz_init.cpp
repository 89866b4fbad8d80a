// The start-up of the session fuzzers that need nothing beyond what every
// session fuzzer sets up (session_fuzz.h): linked into each of them beside
// its own source.
#include "session_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sessionfuzz::Initialize();
    return 0;
}

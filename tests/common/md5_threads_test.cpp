// Two MD5File calls at once (a voice file in the settings window and the
// session's prompt-sound step) must not disturb each other.
#include <gtest/gtest.h>

#include <thread>

#include "common/md5.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"

namespace {

// Hashes two files of different content and length on two threads, 20 times each, and compares
// every result with a digest worked out beforehand by the string form. State shared between
// MD5File calls could mix the two and give a wrong digest.
TEST(Md5Threads, TwoFilesHashedAtOnce) {
    qvtest::TempDir tmp;
    const std::string a(300000, 'a');
    const std::string b(300001, 'b');
    ASSERT_TRUE(qvtest::WriteFile(tmp.Path("a"), a));
    ASSERT_TRUE(qvtest::WriteFile(tmp.Path("b"), b));
    std::string wantA = Md5HexString(a);
    std::string wantB = Md5HexString(b);
    for (auto& c : wantA) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (auto& c : wantB) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Each thread writes only its own flag, and both are read after the joins, so no lock is
    // needed.
    bool okA = true;
    bool okB = true;
    auto run = [&tmp](const char* name, const std::string& want, bool& ok) {
        for (int i = 0; i < 20; ++i) {
            char hex[33];
            // Once false, ok stays false and the remaining rounds skip the hashing.
            ok = ok && MD5File(tmp.Path(name).c_str(), hex) == 0 && want == hex;
        }
    };
    std::thread ta(run, "a", std::cref(wantA), std::ref(okA));
    std::thread tb(run, "b", std::cref(wantB), std::ref(okB));
    ta.join();
    tb.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
}

}  // namespace

// An iconv descriptor is not thread-safe: conversions on many threads at
// once must give exactly what one thread gives.
#include <gtest/gtest.h>
#include <pl/codepage.h>
#include <pl/str.h>
#include <pl/thread.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(CodePageThreads, ParallelConversionsAgree) {
    std::string gbk;
    for (int i = 0; i < 50; ++i) {
        gbk += "\xD6\xD0\xCE\xC4 \xC9\xE8\xB1\xB8-\xB0\x5C|\x80\xFF" + std::to_string(i);
    }
    const std::string utf8 = pl::cp::Convert(gbk, pl::cp::ACP, pl::cp::UTF8);
    const std::string back = pl::cp::Convert(utf8, pl::cp::UTF8, pl::cp::ACP);
    ASSERT_FALSE(utf8.empty());

    constexpr int kThreads = 8;
    std::atomic<int> mismatches{0};
    std::vector<std::shared_ptr<pl::Thread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(pl::Thread::Begin(
            [&]() -> unsigned {
                for (int i = 0; i < 100; ++i) {
                    if (pl::cp::Convert(gbk, pl::cp::ACP, pl::cp::UTF8) != utf8 ||
                        pl::cp::Convert(utf8, pl::cp::UTF8, pl::cp::ACP) != back) {
                        ++mismatches;
                    }
                }
                return 0;
            },
            false, "convert"));
        ASSERT_NE(threads.back(), nullptr);
    }
    for (auto& t : threads) {
        ASSERT_TRUE(t->Join());
    }
    EXPECT_EQ(mismatches.load(), 0);
}

// A thread not started through pl runs its exit hooks when the system ends
// its thread_local objects, and may do so after this thread's converters
// have gone: a hook that converts text (a window destroyed with its thread)
// must still get the right text, not crash the process.
TEST(CodePageThreads, ExitHookOfAPlainThreadConvertsAfterTheConvertersWent) {
    std::string toUtf8;
    std::string toGbk;
    std::thread plain([&] {
        pl::AtThreadExit([&] {
            toUtf8 = pl::cp::Convert("\xD6\xD0\xCE\xC4", pl::cp::ACP, pl::cp::UTF8);
            toGbk = pl::cp::Convert("\xE4\xB8\xAD\xE6\x96\x87", pl::cp::UTF8, pl::cp::ACP);
        });
        // The converters of this thread come into being after its exit hooks.
        EXPECT_EQ(pl::cp::Convert("\xB0\x5C", pl::cp::ACP, pl::cp::UTF8), "\xE7\x99\xA8");
        EXPECT_EQ(pl::cp::Convert("\xE7\x99\xA8", pl::cp::UTF8, pl::cp::ACP), "\xB0\x5C");
    });
    plain.join();
    EXPECT_EQ(toUtf8, "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(toGbk, "\xD6\xD0\xCE\xC4");
}

}  // namespace

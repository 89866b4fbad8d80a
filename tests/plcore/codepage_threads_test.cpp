// An iconv descriptor is not thread-safe: conversions on many threads at
// once must give exactly what one thread gives.
#include <gtest/gtest.h>
#include <pl/codepage.h>
#include <pl/str.h>
#include <pl/thread.h>

#include <atomic>
#include <string>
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

}  // namespace

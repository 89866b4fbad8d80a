// The INI engine under concurrent use: the sessions of four windows bump
// shared counters in Quorvex.ini while other threads read it. Lost updates
// would miscount produced cameras; a half-written file read by another
// thread would make a setting fall back to its default.
#include <gtest/gtest.h>
#include <pl/profile.h>
#include <pl/sync.h>
#include <pl/thread.h>

#include <atomic>
#include <string>
#include <vector>

#include "qvtest/files.h"
#include "qvtest/temp_dir.h"

namespace {

class ProfileThreads : public ::testing::Test {
  protected:
    // 8000 writes with two fsyncs each take seconds on a disk; the logic under
    // test is the same on a memory file system.
    qvtest::TempDir tmp_{qvtest::TempDir::Storage::Memory};
};

TEST_F(ProfileThreads, ConcurrentIncrementsAreNeverLost) {
    const std::string path = tmp_.Path("Quorvex.ini");
    ASSERT_TRUE(qvtest::WriteFile(path, "[IPCChecParam]\r\nnTotalNum=0\r\n"));
    constexpr int kThreads = 8;
    constexpr int kIncrements = 1000;
    std::atomic<int> failures{0};
    std::vector<std::shared_ptr<pl::Thread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(pl::Thread::Begin(
            [&]() -> unsigned {
                for (int i = 0; i < kIncrements; ++i) {
                    bool ok = pl::UpdateProfile(path, [](pl::IniDocument& doc) {
                        int n = doc.Int("IPCChecParam", "nTotalNum", 0);
                        return doc.Set("IPCChecParam", "nTotalNum", std::to_string(n + 1));
                    });
                    if (!ok) {
                        ++failures;
                    }
                }
                return 0;
            },
            false, "counter"));
        ASSERT_NE(threads.back(), nullptr);
    }
    for (auto& t : threads) {
        ASSERT_TRUE(t->Join());
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(pl::ProfileInt(path, "IPCChecParam", "nTotalNum", -1), kThreads * kIncrements);
    EXPECT_EQ(qvtest::ReadFile(path).value_or(""), "[IPCChecParam]\r\nnTotalNum=8000\r\n");
}

// Every write sets all keys to the same generation number; a reader that
// parses the file from disk (and one that goes through the cache) must always
// find every key, all with one value.
TEST_F(ProfileThreads, ReaderNeverSeesAPartialFile) {
    const std::string path = tmp_.Path("Quorvex.ini");
    constexpr int kKeys = 200;
    auto generation = [](const std::string& value) {
        std::string text = "[Gen]\r\n";
        for (int k = 0; k < kKeys; ++k) {
            text += "key" + std::to_string(k) + "=" + value + "\r\n";
        }
        return pl::IniDocument(text);
    };
    ASSERT_TRUE(pl::UpdateProfile(path, [&](pl::IniDocument& doc) { doc = generation("0"); }));

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    auto check = [&](const pl::IniDocument& doc) {
        auto first = doc.Value("Gen", "key0");
        auto last = doc.Value("Gen", "key" + std::to_string(kKeys - 1));
        auto middle = doc.Value("Gen", "key" + std::to_string(kKeys / 2));
        if (!first || !last || !middle || *first != *last || *first != *middle ||
            doc.KeyNames("Gen").size() != kKeys) {
            ++torn;
        }
        ++reads;
    };
    auto diskReader = pl::Thread::Begin(
        [&]() -> unsigned {
            while (!stop) {
                check(pl::IniDocument(qvtest::ReadFile(path).value_or("")));
            }
            return 0;
        },
        false, "diskreader");
    auto cacheReader = pl::Thread::Begin(
        [&]() -> unsigned {
            while (!stop) {
                check(*pl::LoadProfile(path));
            }
            return 0;
        },
        false, "cachereader");
    ASSERT_NE(diskReader, nullptr);
    ASSERT_NE(cacheReader, nullptr);

    std::vector<std::shared_ptr<pl::Thread>> writers;
    for (int w = 0; w < 2; ++w) {
        writers.push_back(pl::Thread::Begin(
            [&, w]() -> unsigned {
                for (int g = 1; g <= 100; ++g) {
                    const std::string value = std::to_string(w * 1000 + g);
                    pl::UpdateProfile(path, [&](pl::IniDocument& doc) { doc = generation(value); });
                }
                return 0;
            },
            false, "writer"));
    }
    for (auto& w : writers) {
        ASSERT_TRUE(w->Join());
    }
    stop = true;
    ASSERT_TRUE(diskReader->Join());
    ASSERT_TRUE(cacheReader->Join());
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

}  // namespace

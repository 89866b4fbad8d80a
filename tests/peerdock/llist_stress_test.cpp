// Keyed list under 8 threads adding, finding, updating, deleting and
// printing at once: nothing is lost, nothing is torn, and (under TSan) no
// access escapes the list's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "llist.h"

namespace {

// Sets eight threads loose on one list, each working on sixteen keys of its own and all of them
// rewriting one common key. Each thread mirrors its own keys in a private map, changed just when
// the list reports success, so the map says what the list must hold. Mismatches seen while running
// go into an atomic counter. After the join the main thread checks the counter, the mirrored
// values, the size and a walk by index against the maps, then destroys the list.
TEST(KeyedListThreads, EightThreadsKeepTheirOwnEntriesWhole) {
    LList* list = LListInit();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(LListAddStr(list, "shared", "start"));
    constexpr int kThreads = 8;
    constexpr int kRounds = 1500;
    std::vector<std::map<std::string, std::string>> models(kThreads);
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto& model = models[t];
            for (int i = 0; i < kRounds; ++i) {
                // The key comes from i % 16 and the operation from i % 5, so over 80 rounds each
                // key meets every case. Thread 0's t0-0 is added at round 0, skipped at 16,
                // updated with 40 x's at 32, deleted at 48, left alone during the print at 64 and
                // added again at 80.
                std::string key = "t" + std::to_string(t) + "-" + std::to_string(i % 16);
                std::string value = "v" + std::to_string(t) + "." + std::to_string(i);
                switch (i % 5) {
                    case 0:
                    case 1:
                        // The list accepts duplicate keys, which a map cannot mirror, so a key is
                        // added just when absent.
                        if (model.count(key) == 0 &&
                            LListAddStr(list, key.c_str(), value.c_str())) {
                            model[key] = value;
                        }
                        break;
                    case 2:
                        // Growing and shrinking values of a key only this
                        // thread touches.
                        if (model.count(key) != 0) {
                            value += std::string(i % 7 * 10, 'x');
                            if (P2PInfoUpdate(list, key.c_str(), value.c_str())) {
                                model[key] = value;
                            }
                        }
                        break;
                    case 3:
                        if (model.count(key) != 0 && LListDel(list, key.c_str(), key.size())) {
                            model.erase(key);
                        }
                        break;
                    case 4: {
                        char buf[kLListPrintSize] = "";
                        LListPrint(list, buf, sizeof(buf));
                        if (std::strlen(buf) >= sizeof(buf)) {
                            torn.fetch_add(1);
                        }
                        std::string shared = "s" + std::to_string(t);
                        P2PInfoUpdate(list, "shared", shared.c_str());
                        break;
                    }
                }
                // A finder's result is this thread's own latest value.
                auto it = model.find(key);
                // Other threads do not update or delete this key, so its value can still be read
                // after the call returns.
                const char* found = LListGetStr(list, key.c_str());
                if ((it == model.end()) != (found == nullptr) ||
                    (found != nullptr && it->second != found)) {
                    torn.fetch_add(1);
                }
                LListSize(list);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(torn.load(), 0);

    // One for the "shared" entry, which no map holds.
    size_t expected = 1;
    for (int t = 0; t < kThreads; ++t) {
        expected += models[t].size();
        for (const auto& [key, value] : models[t]) {
            const char* found = LListGetStr(list, key.c_str());
            ASSERT_NE(found, nullptr) << key;
            EXPECT_EQ(value, found);
        }
    }
    EXPECT_EQ(static_cast<size_t>(LListSize(list)), expected);
    int walked = 0;
    while (LListAt(list, walked) != nullptr) {
        ++walked;
    }
    EXPECT_EQ(static_cast<size_t>(walked), expected);
    // Which thread wrote last varies, but start and s0 to s7 all begin with s.
    EXPECT_EQ(std::string(LListGetStr(list, "shared")).substr(0, 1), "s");
    LListDestroy(&list);
    EXPECT_EQ(list, nullptr);
}

}  // namespace

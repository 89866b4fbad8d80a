// The four windows number labels at once: every serial handed out exactly
// once, and the stored counter ends at the number handed out.
#include <gtest/gtest.h>

#include <set>

#include "factory_fixture.h"
#include "pl/clock.h"
#include "pl/sync.h"
#include "pl/thread.h"
#include "production/labelnum.h"

namespace factorytest {
namespace {

class LabelSerialThreadsTest : public FactoryTest {};

TEST_F(LabelSerialThreadsTest, FourWindowsNeverShareASerial) {
    clock_.SetWall(std::chrono::system_clock::from_time_t(1741147200));  // 2025-03-05
    SetIni("VORNIPC_PrintInfo", "PrintSN", "202503040077");
    pl::CriticalSection lock;
    std::multiset<std::string> serials;
    std::vector<std::shared_ptr<pl::Thread>> threads;
    for (int w = 0; w < 4; ++w) {
        threads.push_back(pl::Thread::Begin(
            [&, w] {
                qvtest::FakeProductionSession s;
                s.fields.windowIndex = w;
                for (int i = 0; i < 100; ++i) {
                    const std::string serial = NextPrintSn(s);
                    pl::Lock<pl::CriticalSection> hold(lock);
                    serials.insert(serial);
                }
                return 0u;
            },
            false, "Numbering"));
        ASSERT_NE(threads.back(), nullptr);
    }
    for (auto& t : threads) {
        ASSERT_TRUE(t->Join());
    }
    EXPECT_EQ(serials.size(), 400u);
    EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), 400u);
    EXPECT_EQ(*serials.begin(), "202503050001");
    EXPECT_EQ(pl::ProfileString(IniPath(), "VORNIPC_PrintInfo", "PrintSN", ""), "202503050400");
}

}  // namespace
}  // namespace factorytest

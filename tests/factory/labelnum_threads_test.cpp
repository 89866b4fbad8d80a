// The four windows number labels at once: every serial handed out exactly
// once, and the stored counter ends at the number handed out.
#include <gtest/gtest.h>

#include <set>

#include "factory_fixture.h"
#include "pl/clock.h"
#include "pl/str.h"
#include "pl/sync.h"
#include "pl/thread.h"
#include "production/labelnum.h"
#include "qvtest/hooked_clock.h"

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

// One window reads the date just before midnight; before it stores its
// serial another window numbers the new day's first label. The first window
// must neither go back to the old day's "0001" nor make the new day's next
// label repeat the other window's.
TEST_F(LabelSerialThreadsTest, WaitAcrossMidnightRepeatsNoSerial) {
    const auto march5 = std::chrono::system_clock::from_time_t(1741147200);  // 2025-03-05
    const auto march6 = march5 + std::chrono::hours(24);
    qvtest::HookedClock clock(march5);
    pl::SetClock(&clock);
    SetIni("VORNIPC_PrintInfo", "PrintSN", "202503050005");  // 0001 to 0005 printed on the 5th

    std::string other;
    std::shared_ptr<pl::Thread> window2;
    clock.OnNextWall([&] {
        clock.SetWall(march6);
        window2 = pl::Thread::Begin(
            [&] {
                clock.WatchThisThread();
                qvtest::FakeProductionSession s;
                s.fields.windowIndex = 1;
                other = NextPrintSn(s);
                clock.WatchedDone();
                return 0u;
            },
            false, "Numbering");
        ASSERT_NE(window2, nullptr);
        clock.WaitForWatchedToFinishOrPark();
    });
    const std::string first = NextPrintSn(session);
    ASSERT_NE(window2, nullptr);
    ASSERT_TRUE(window2->Join());

    for (int n = 1; n <= 5; ++n) {
        EXPECT_NE(first, pl::str::Format("2025030500%02d", n)) << "a serial the 5th printed";
    }
    EXPECT_EQ(other, "202503060001");
    EXPECT_NE(first, other);
    const std::string next = NextPrintSn(session);
    EXPECT_NE(next, other);
    EXPECT_NE(next, first);
    pl::SetClock(&clock_);
}

}  // namespace
}  // namespace factorytest

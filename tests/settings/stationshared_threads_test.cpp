// The values the four windows share in Quorvex.ini, changed from several
// threads at once: a lost increment miscounts produced cameras, a second
// reset on a new day wipes counts already made, two threads taking one
// settings signal restart two windows, and a reader that saw a half-written
// file would fall back to defaults in the middle of a test.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pl/profile.h"
#include "pl/str.h"
#include "pl/thread.h"
#include "qvtest/files.h"
#include "qvtest/hooked_clock.h"
#include "qvtest/manual_clock.h"
#include "settings/listsections.h"
#include "settings/stationcounters.h"
#include "settings/stationini.h"
#include "settings/windowsignals.h"
#include "station_test.h"

namespace {

using namespace cfg;

class StationShared : public settingstest::StationTest {
  protected:
    // Thousands of atomic file replacements with fsync: the logic under test
    // is the same on a memory file system, and much faster there.
    StationShared() : StationTest(qvtest::TempDir::Storage::Memory) {}

    // Runs body(t) on n threads at once and waits for all of them.
    template <class Body>
    static void RunThreads(int n, Body body) {
        std::atomic<int> ready{0};
        std::vector<std::shared_ptr<pl::Thread>> threads;
        for (int t = 0; t < n; ++t) {
            threads.push_back(pl::Thread::Begin(
                [&, t]() -> unsigned {
                    ready.fetch_add(1);
                    while (ready.load() < n) {
                        std::this_thread::yield();
                    }
                    body(t);
                    return 0;
                },
                false, "shared"));
            ASSERT_NE(threads.back(), nullptr);
        }
        for (auto& thread : threads) {
            ASSERT_TRUE(thread->Join());
        }
    }

    std::string FixtureWith(std::string_view from, std::string_view to) {
        std::string text = qvtest::ReadFile(FixturePath("station.ini")).value_or("");
        EXPECT_EQ(pl::str::Replace(text, from, to), 1);
        return text;
    }
};

TEST_F(StationShared, ConcurrentCountsAreNeverLost) {
    const std::string before = FixtureWith("nTotalNum=12", "nTotalNum=0");
    ASSERT_TRUE(WriteIni(before));
    constexpr int kThreads = 8;
#if defined(__SANITIZE_THREAD__)
    constexpr int kAdds = 250;  // ThreadSanitizer: the same interleavings, in CI's time
#else
    constexpr int kAdds = 1000;
#endif
    std::atomic<int> failures{0};
    RunThreads(kThreads, [&](int) {
        DailyCounts counts;
        for (int i = 0; i < kAdds; ++i) {
            if (!AddToCounter(IPCChecParam::nTotalNum, 1, counts)) {
                ++failures;
            }
        }
    });
    EXPECT_EQ(failures.load(), 0);
    std::string expected = before;
    pl::str::Replace(expected, "nTotalNum=0", "nTotalNum=" + std::to_string(kThreads * kAdds));
    EXPECT_EQ(Ini(), expected);  // every other line unchanged
}

// Four sessions start their tests just after midnight, each then finishing
// one camera: the old day's counts go once, and all four cameras count.
TEST_F(StationShared, NewDayResetsOnceAndKeepsEveryCount) {
    qvtest::ScopedManualClock clock;  // 2024-06-03 09:00 local
    ASSERT_TRUE(
        WriteIni("[IPCChecParam]\r\nsBeginTime=2024-06-03\r\nnTotalNum=5\r\n"
                 "nSuccessNum=3\r\nnFailNum=2\r\n"));
    clock->SetWall(pl::ManualClock::DefaultWall() + std::chrono::hours(15) +
                   std::chrono::seconds(1));  // 2024-06-04 00:00:01
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> failures{0};
        RunThreads(4, [&](int t) {
            DailyCounts counts;
            if (!StartDay(counts) ||
                !AddToCounter(t % 2 == 0 ? IPCChecParam::nSuccessNum : IPCChecParam::nFailNum, 1,
                              counts) ||
                !AddToCounter(IPCChecParam::nTotalNum, 1, counts)) {
                ++failures;
            }
        });
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(Ini(),
                  "[IPCChecParam]\r\nsBeginTime=2024-06-04\r\nnTotalNum=4\r\n"
                  "nSuccessNum=2\r\nnFailNum=2\r\n");
        ASSERT_TRUE(
            WriteIni("[IPCChecParam]\r\nsBeginTime=2024-06-03\r\nnTotalNum=5\r\n"
                     "nSuccessNum=3\r\nnFailNum=2\r\n"));
    }
}

// One session reads the date a moment before midnight; before it takes the
// file another session starts the new day and counts a camera. The first
// must not set the counters back to the old day and wipe that camera.
TEST_F(StationShared, DateReadBeforeMidnightKeepsTheNewDaysCounts) {
    qvtest::HookedClock clock;  // 2024-06-03 09:00 local
    pl::SetClock(&clock);
    ASSERT_TRUE(
        WriteIni("[IPCChecParam]\r\nsBeginTime=2024-06-03\r\nnTotalNum=5\r\n"
                 "nSuccessNum=3\r\nnFailNum=2\r\n"));
    std::shared_ptr<pl::Thread> other;
    bool otherOk = false;
    clock.OnNextWall([&] {
        clock.SetWall(pl::ManualClock::DefaultWall() + std::chrono::hours(15));  // 06-04 00:00
        other = pl::Thread::Begin(
            [&]() -> unsigned {
                clock.WatchThisThread();
                DailyCounts counts;
                otherOk = StartDay(counts) && AddToCounter(IPCChecParam::nTotalNum, 1, counts);
                clock.WatchedDone();
                return 0;
            },
            false, "shared");
        ASSERT_NE(other, nullptr);
        clock.WaitForWatchedToFinishOrPark();
    });
    DailyCounts counts;
    const bool ok = StartDay(counts);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->Join());
    pl::SetClock(nullptr);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(otherOk);
    EXPECT_EQ(Ini(),
              "[IPCChecParam]\r\nsBeginTime=2024-06-04\r\nnTotalNum=1\r\n"
              "nSuccessNum=0\r\nnFailNum=0\r\n");
}

TEST_F(StationShared, OneConnectionThreadTakesTheSettingsSignal) {
    ASSERT_TRUE(UseFixture("station.ini"));
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(SignalSettingsClosed());
        std::atomic<int> taken{0};
        RunThreads(4, [&](int) {
            if (TakeSettingsSignal()) {
                ++taken;
            }
        });
        EXPECT_EQ(taken.load(), 1);
        EXPECT_EQ(ReadSettingsSignal(), 0);
    }
}

// While writers change counters, switches and lists, a reader walking the
// whole key table always finds every section of the station's file.
TEST_F(StationShared, ReaderNeverSeesAMissingSection) {
    ASSERT_TRUE(UseFixture("station.ini"));
    const std::vector<std::string> sections = pl::ProfileSectionNames(IniPath());
    std::atomic<int> writersLeft{3};
    std::atomic<int> missing{0};
    std::atomic<int> walks{0};
    RunThreads(4, [&](int t) {
        if (t == 0) {
            do {
                auto doc = pl::LoadProfile(StationIniPath());
                for (const Key* key : AllKeys()) {
                    if (std::find(sections.begin(), sections.end(), key->section) !=
                            sections.end() &&
                        !doc->HasSection(key->section)) {
                        ++missing;
                    }
                }
                // Through the accessors too: a value of the fixture, not a default.
                if (ReadText(IPCChecParam::sRightstr, kSession) != "型号" ||
                    ReadListItems(Dealer::kList).size() != 2) {
                    ++missing;
                }
                ++walks;
            } while (writersLeft.load() > 0);
            return;
        }
        for (int i = 0; i < 100; ++i) {
            DailyCounts counts;
            if (t == 1) {
                AddToCounter(IPCChecParam::nTotalNum, 1, counts);
            } else if (t == 2) {
                WriteSwitch(IPCChecParam::bPIR, i % 2 == 0);
            } else {
                AppendListEntry(Maker::kList, pl::str::Format("N%03d", i), "新装机商");
            }
        }
        --writersLeft;
    });
    EXPECT_EQ(missing.load(), 0);
    EXPECT_GT(walks.load(), 0);
    EXPECT_EQ(ReadInt(IPCChecParam::nTotalNum, kSession), 112);
    EXPECT_EQ(ReadListItems(Maker::kList).size(), 141u);
    EXPECT_TRUE(Logged().empty());
}

}  // namespace

// The finish tests' fixture: the station harness with stand-in bodies for
// the base configuration's items (device ID, LED, SD card) and the
// capability refresh, scripted finish prompts, and readers of what a
// finish leaves behind (records, counters, the ID file, the label lock).
#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "pl/thread.h"
#include "pl/time.h"
#include "pl/win.h"
#include "qvtest/files.h"
#include "qvtest/station.h"
#include "session/prompts.h"

namespace finishtest {

class FinishTest : public qvtest::StationTest {
  protected:
    // The items pass unless `failDevId` (the device ID then fails once per
    // run while failDevIdRuns > 0).
    void InstallItems(CDevTestSession& s) {
        s.SetStepBody(1, [this](CDevTestSession& session) {
            const bool fail = failDevIdRuns.load() > 0;
            if (fail) {
                --failDevIdRuns;
                session.m_nLastResult = 1;
                session.ListResult("S1-设备ID检测失败", 0);
            }
            session.m_nDevIDResult = fail ? 1 : 0;
            return StepEnd::Done;
        });
        PassLedAndSdCard(s);
        s.SetStepBody(kRunStepCount, [](CDevTestSession&) { return StepEnd::Done; });
    }

    // Runs one camera in window `w` until its test (and any retest) ended.
    void RunCamera(int w, int finishes = 1) {
        Connect(w);
        ASSERT_TRUE(RunUntil([&] { return Finishes(w) >= finishes; }, 60000));
        ASSERT_TRUE(RunUntilIdle(w));
    }

    static bool Has(const std::vector<std::string>& lines, const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    static int Count(const std::vector<std::string>& lines, const std::string& text) {
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }

    std::string Results() {
        return Sql("Recode_TestInfo.db", "SELECT TestResult FROM Record ORDER BY rowid;");
    }

    // The day's ID record file (the only file in SaveIdDir), or "".
    std::string IdFile() {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(Work("SaveIdDir"), ec)) {
            return qvtest::ReadFile(e.path().string()).value_or("");
        }
        return {};
    }

    // Whether another thread can take the label lock now (it is free).
    bool LabelLockFree() {
        auto state = std::make_shared<std::atomic<int>>(0);  // 1: taken and released
        CDevMnger* manager = manager_.get();
        pl::StartWorker("LabelProbe", [state, manager] {
            manager->LockLabelPrint();
            manager->UnlockLabelPrint();
            *state = 1;
        });
        for (int i = 0; i < 5000 && state->load() == 0; ++i) {
            ::usleep(1000);
        }
        return state->load() == 1;
    }

    std::atomic<int> failDevIdRuns{0};
};

}  // namespace finishtest

// A device manager over fakes, with its own program folder (Quorvex.ini)
// and log folder.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "pl/path.h"
#include "pl/sync.h"
#include "pl/time.h"
#include "qvtest/devfakes.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "settings/stationini.h"

class DevMngerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cfg::test::SetProgramFolder(tmp_.path());
        SetLogDir(tmp_.Path("logs"));
    }
    void TearDown() override { cfg::test::SetProgramFolder(""); }

    void Ini(const std::string& text) {
        ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("Quorvex.ini"), text));
    }
    // The day's main log (of the clock installed now).
    std::string Log() const {
        return qvtest::ReadFile(pl::NativePath(GetLogFilePath())).value_or("");
    }
    static int Occurrences(const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++n;
        }
        return n;
    }

    std::unique_ptr<CDevMnger> Make(CModifyChildIpEx* modifier = nullptr) {
        auto manager = std::make_unique<CDevMnger>(DevMngerDeps{&client_, modifier, &ptz_});
        manager->SetCellTag({&cells_[0], &cells_[1], &cells_[2], &cells_[3]});
        return manager;
    }

    // Takes every queued camera through window 0: "cloud@ip" in take order.
    static std::vector<std::string> Drain(CDevMnger& manager) {
        std::vector<std::string> taken;
        while (SDevSearchInfo* r = manager.TakeDevice(0)) {
            taken.push_back(std::string(r->szCloudId) + "@" + r->szIpAddr);
        }
        return taken;
    }

    qvtest::TempDir tmp_;
    devtest::FakeClient client_;
    devtest::FakeCell cells_[4];
    devtest::FakePtz ptz_;
};

// A call into a fake that stays inside for a moment and notes whether its
// object was taken away (`gone`) while it was still inside.
struct LingeringCall {
    void Linger() {
        entered.Set();
        pl::Sleep(300);
        if (gone.load()) {
            calledAfterGone.store(true);
        }
    }
    pl::Event entered{true, false};
    std::atomic<bool> gone{false};
    std::atomic<bool> calledAfterGone{false};
};

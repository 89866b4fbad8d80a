// The main window's retest of failed items on the session level: what it
// runs again, the format rule, the ID-belonging line and which finish ends
// it, by a main-window session against the simulator.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camsim/factory.h"
#include "custom_fixture.h"
#include "finishrecordingflow.h"
#include "legacy_records_sink.h"
#include "production/idbelongexport.h"
#include "session/sessionrun.h"

namespace customtest {
namespace {

// Also keeps what the session does to the main window's boxes and buttons.
class ControlsOutput : public RecordingOutput {
  public:
    // Kept as "text", the control's number, a colon and the text, so an emptied box ends at the
    // colon.
    void SetControlText(Control control, std::string_view text) override {
        Keep("text" + std::to_string(static_cast<int>(control)) + ":" + std::string(text));
    }
    void EnableControl(Control control, bool on) override {
        Keep("enable" + std::to_string(static_cast<int>(control)) + ":" + (on ? "1" : "0"));
    }
    // Returns a copy made under the lock, so the caller can walk it without holding the mutex.
    std::vector<std::string> Controls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return controls_;
    }

  private:
    // Text and enable lines go into one list in call order, which lets a test check how the two
    // kinds follow each other.
    void Keep(std::string line) {
        std::lock_guard<std::mutex> lock(mutex_);
        controls_.push_back(std::move(line));
    }
    std::mutex mutex_;
    std::vector<std::string> controls_;
};

// The tests set the last result and the camera's flags by hand, call RetestFailedItems directly,
// then read the output lines, the flow's finishes and the camera's log.
class MainWindowRetest : public CustomTest {
  protected:
    void SetUp() override {
        CustomTest::SetUp();
        camsim::AddFactoryProfile(camera_);
        main_ = legacytest::MakeMainWindowSession(out_, camera_);
        // Without this the retest takes the camera as lost and ends in a failed finish with 0.
        main_->m_bTestRunning = 1;
        main_->SetMainWindowFlow(&flow_);
        // Cleared last, so requests made during the setup do not count in a test.
        camera_.Log().Clear();
    }
    void TearDown() override {
        // The row function is not tied to one session and may capture locals of the test body that
        // are gone by now, so it must not reach the next test.
        SetMainWindowRetestRows(nullptr);
        // The session holds the address of flow_, which is declared after main_ and so destroyed
        // before it; ending the session here avoids that order.
        main_.reset();
        CustomTest::TearDown();
    }
    bool Has(const std::string& line) { return out_.Count(line) > 0; }
    // Counts the RecordStop requests since the log was last cleared; the tests take one such
    // request as one format.
    int Formats() {
        return static_cast<int>(Bodies("PUT", "/NetSdk/Factory?cmd=RecordStop").size());
    }

    ControlsOutput out_;
    std::unique_ptr<CDevTestSession> main_;
    FinishRecordingFlow flow_;
};

TEST_F(MainWindowRetest, AfterAPassedRunNothingRunsAgain) {
    int rowRuns = 0;
    // Counts its calls and returns true, so an unwanted call shows up in rowRuns.
    SetMainWindowRetestRows([&rowRuns](CDevTestSession&) { return ++rowRuns > 0; });
    main_->m_nLastResult = 0;
    main_->m_sDevSerial = "QVSIM0000000000000002";
    EXPECT_EQ(main_->RetestFailedItems(), 1);
    EXPECT_EQ(rowRuns, 0);
    // The identity boxes are read afresh and no second retest can start.
    const std::vector<std::string> controls = out_.Controls();
    // Must stop the test when it fails, as the range below reads four entries from the start.
    ASSERT_GE(controls.size(), 4u);
    using C = SessionOutput::Control;
    const auto n = [](C c) { return std::to_string(static_cast<int>(c)); };
    EXPECT_EQ(std::vector<std::string>(controls.begin(), controls.begin() + 4),
              (std::vector<std::string>{
                  "text" + n(C::DeviceIdBox) + ":", "text" + n(C::VersionBox) + ":",
                  "enable" + n(C::SettingsButton) + ":0", "enable" + n(C::RetestButton) + ":0"}));
    EXPECT_TRUE(Has("status:\r\n\r\n正在进行失败项测试:"));
    EXPECT_TRUE(Has("result0:测试中..."));
    EXPECT_TRUE(Has("status:没有失败项!"));
    EXPECT_TRUE(Has("channel:没有失败项"));
    EXPECT_EQ(flow_.finishes, std::vector<bool>{true});
    EXPECT_EQ(Formats(), 0);
    EXPECT_EQ(main_->m_bRetesting.load(), 0);
}

TEST_F(MainWindowRetest, FailedItemsRunAgainThroughTheRunsTable) {
    std::vector<bool> results;  // what the rows make of this retest
    // Stands in for the rows: each call takes the front of results as its outcome, where false
    // marks the retest failed.
    SetMainWindowRetestRows([&results](CDevTestSession& s) {
        EXPECT_EQ(s.m_bRetesting.load(), 1);
        if (!results.empty() && !results.front()) {
            s.m_bRetestFailed = 1;
        }
        results.erase(results.begin());
        // True even when an item failed: the failure travels in m_bRetestFailed, while false means
        // the camera was lost.
        return true;
    });
    main_->m_nLastResult = 1;
    results = {false};
    // The return value is not the verdict: a retest that ran through gives 1 even with a failed
    // finish.
    EXPECT_EQ(main_->RetestFailedItems(), 1);
    EXPECT_EQ(flow_.finishes, std::vector<bool>{false});
    // The failed retest leaves the result at 1, which is why the second one below reaches the rows
    // without setting it again.
    EXPECT_EQ(main_->m_nLastResult.load(), 1);

    results = {true};
    main_->m_sDevSerial = "QVSIM0000000000000002";
    EXPECT_EQ(main_->RetestFailedItems(), 1);
    EXPECT_EQ(flow_.finishes, (std::vector<bool>{false, true}));
    EXPECT_TRUE(results.empty());
}

TEST_F(MainWindowRetest, FailedRowsOrNoCameraFail) {
    // A row that fails again keeps the camera failed.
    main_->m_nLastResult = 1;
    SetMainWindowRetestRows([](CDevTestSession& s) {
        s.m_bRetestFailed = 1;
        return true;
    });
    EXPECT_EQ(main_->RetestFailedItems(), 1);
    EXPECT_EQ(flow_.finishes, std::vector<bool>{false});

    // The rows finish a lost camera themselves.
    SetMainWindowRetestRows([](CDevTestSession& s) {
        s.m_bTestRunning = 0;
        return false;
    });
    EXPECT_EQ(main_->RetestFailedItems(), 0);
    // Still the single entry from the first retest: RetestFailedItems adds no finish after the
    // rows return false, or a lost camera would be finished twice.
    EXPECT_EQ(flow_.finishes, std::vector<bool>{false});

    // Lost before the dispatch: the failed finish and 0.
    main_->m_nLastResult = 0;
    main_->m_bTestRunning = 0;
    EXPECT_EQ(main_->RetestFailedItems(), 0);
    EXPECT_EQ(flow_.finishes, (std::vector<bool>{false, false}));
}

TEST_F(MainWindowRetest, FormatsAgainOnlyUnderItsRule) {
    main_->m_nLastResult = 0;
    main_->m_sDevSerial = "QVSIM0000000000000002";
    // A format needs the switch on and a verdict other than passed: -1 (not run) and 1 (failed)
    // format, 0 does not, and with the switch off even a failed verdict does not.
    const struct {
        int formatSwitch;
        int verdict;
        bool formats;
    } cases[] = {{1, -1, true}, {1, 1, true}, {1, 0, false}, {0, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.formatSwitch) + "/" + std::to_string(c.verdict));
        // Without clearing both records, the second case would count two formats and the third
        // would still find the status line of an earlier one.
        camera_.Log().Clear();
        out_.lines.clear();
        main_->m_run.bSDFormat = c.formatSwitch;
        main_->m_nSDFormatResult = c.verdict;
        main_->m_nLastResult = 0;
        EXPECT_EQ(main_->RetestFailedItems(), 1);
        EXPECT_EQ(Formats(), c.formats ? 1 : 0);
        EXPECT_EQ(Has("status:\r\n开始格式化SD卡"), c.formats);
    }
}

TEST_F(MainWindowRetest, IdBelongingLineWithoutDayFileFails) {
    main_->m_nLastResult = 0;
    main_->m_sDevSerial = "QVSIM0000000000000002";
    main_->bRecordIDBelong = 1;
    main_->m_sMakerCode = "M1";
    main_->m_sDealerCode = "D1";
    qvproduction::test::ResetIdBelongExport();  // the window session's day file closed
    // The last run had passed, yet an ID line that cannot be saved turns the retest into 0 and a
    // failed finish.
    EXPECT_EQ(main_->RetestFailedItems(), 0);
    EXPECT_TRUE(Has("status:\r\n保存设备ID归属 失败 "));
    EXPECT_EQ(flow_.finishes, std::vector<bool>{false});
}

// A failed battery chip is tested again: its window opens anew and the
// operator's new answer decides, instead of the last run's verdict.
TEST_F(MainWindowRetest, FailedBatteryChipOpensItsWindowAgain) {
    class AnsweringFlow : public FinishRecordingFlow {
      public:
        bool OpenBatteryWindow() override {
            ++opened;
            session->m_nBatteryChipResult = 0;  // the operator's answer
            return true;
        }
        // Not owned; it must be set before the retest, since OpenBatteryWindow writes through it.
        CDevTestSession* session = nullptr;
        int opened = 0;
    } flow;
    flow.session = main_.get();
    main_->SetMainWindowFlow(&flow);
    WriteIni({"[NewParam]", "bTestBattery=1"});
    main_->bBatteryChip = 1;
    // Starts as failed, so the 0 checked below can come from the answer given in the window. No
    // row function is installed in this test, unlike the others that start from a failed run.
    main_->m_nBatteryChipResult = 1;
    main_->m_nLastResult = 1;
    main_->m_sDevSerial = "QVSIM0000000000000002";
    EXPECT_EQ(main_->RetestFailedItems(), 1);
    EXPECT_EQ(flow.opened, 1);
    EXPECT_EQ(main_->m_nBatteryChipResult.load(), 0);
    EXPECT_EQ(flow.finishes, std::vector<bool>{true});
    // The local flow ends with this test body while the session lives until TearDown, so the
    // session must not keep its address.
    main_->SetMainWindowFlow(&flow_);
}

}  // namespace
}  // namespace customtest

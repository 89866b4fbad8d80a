// qvtest/stationmainwindow.h - the station harness with the main window's
// single-camera flow (LegacyFlow) beside the four preview windows.
//
//   class MyTest : public qvtest::StationMainWindowTest {};
//   TEST_F(MyTest, MainCameraPasses) {
//       ASSERT_TRUE(StartMainFlow());
//       ASSERT_TRUE(RunUntil([&] { return !MainFlow().TestThreadRunning(); }, 60000));
//       EXPECT_EQ(MainFlow().Finishes(), std::vector<bool>{true});
//   }
//
// Everything of StationTest holds. Besides, a fifth camera on 127.0.0.14
// (MainCamera(): the factory profile, device information, Basic
// authorisation, identity VRN10000000005 / QV-SIM5) and a hidden stand-in of
// the main window that holds the flow's controls (status box 1014, result
// 1041, device ID 1029, version 1035, address 1204, PIR text 1227, buttons
// 1060, 1081, 1050, 1053, 1054, texts 1055, 1058, 1305, 1306, note 1178),
// appends the flow's posted status lines, runs its countdown timers 0-2 on
// the GUI thread, records the reloads of the test configuration it is sent,
// and answers as the main window does: the battery window, the Bluetooth
// tool window and its verdict, the G-sensor note, the retest button (1081).
// The flow camera's motion-sensor events: StartPirEvents(MainFlow().Session(), ...).
// MainFlow() makes the flow on first use, after the station's files are
// written (PrepareStation), with the harness's device manager.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "camsim/camera.h"
#include "legacy/legacyflow.h"
#include "qvtest/station.h"

namespace qvtest {

class StationMainWindowTest : public StationTest {
  protected:
    StationMainWindowTest();
    ~StationMainWindowTest() override;
    void SetUp() override;
    void TearDown() override;

    LegacyFlow& MainFlow();
    camsim::Camera& MainCamera() { return mainCamera_; }
    // Starts the flow's test thread for the main camera (its port as the
    // main window's port text); false when the thread was not created.
    bool StartMainFlow(std::string_view deviceType = "IPC");
    // Drives the clock until the flow's test thread has ended.
    bool RunUntilMainIdle(std::uint64_t virtualLimitMs = 60000);
    std::string MainText(int id) const;
    bool MainEnabled(int id) const;
    // The status box's lines (CR LF split; the last empty piece dropped).
    std::vector<std::string> StatusLines() const;
    // wParam of each WM_RELOAD_TEST_CONFIG the stand-in received.
    std::vector<int> Reloads() const;
    pl::ui::Hwnd MainWindowHandle() const;

  private:
    class MainStandIn;
    camsim::Camera mainCamera_;
    std::unique_ptr<MainStandIn> window_;
    std::unique_ptr<LegacyFlow> flow_;
};

}  // namespace qvtest

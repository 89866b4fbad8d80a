// The [MultChannelSettings] switches, the operator panel that overrides
// them, and the panel's buttons that start work on every ticked window.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "devmgr_fixture.h"
#include "pl/sync.h"
#include "pl/thread.h"
#include "pl/time.h"
#include "qvtest/gbk.h"

namespace {

// Checks where the manager takes its switches from and which windows its panel buttons reach.
// Without a panel the switches come from the INI; an attached panel overrides them until it is
// detached, and detaching waits for a getter still running inside it. The button tests set the
// ticks through the INI and the running state on the fake cells, then start work. Pan/tilt work
// runs on threads, so those tests wait for events or calls before they compare.
TEST_F(DevMngerTest, SwitchesComeFromTheIniUntilThePanelAttaches) {
    // The keys count from 1 and the windows from 0, so Dev1_Check is window 0. Dev3_Check,
    // Dev4_Check and the switches for device and test info are left out and read as on.
    Ini("[MultChannelSettings]\r\nDev1_Check=0\r\nDev2_Check=2\r\nShowSucc=0\r\n"
        "MtltPTZMode=2\r\nvideo_compatible=1\r\nbVideoSubStream=1\r\n");
    auto m = Make();
    // A switch is on exactly when the stored value is 1.
    EXPECT_FALSE(m->IsChannelChecked(0));
    EXPECT_FALSE(m->IsChannelChecked(1));
    EXPECT_TRUE(m->IsChannelChecked(2));
    EXPECT_TRUE(m->IsChannelChecked(3));
    EXPECT_FALSE(m->IsShowSucc());
    EXPECT_TRUE(m->IsShowDevInfo());
    EXPECT_TRUE(m->IsShowTestInfo());
    EXPECT_TRUE(m->IsVideoCompatible());
    EXPECT_EQ(m->GetPtzMode(), 0) << "a stored 2 reads as 0";
    EXPECT_FALSE(m->GetPanelOption()) << "no panel, no quick disconnect";
    EXPECT_TRUE(m->IsSubStream());
    const std::string log = Log();
    EXPECT_EQ(Occurrences(log, "0 = GetUserConf测试：0"), 1);
    // The log shows the switch after conversion: the stored 2 of Dev2_Check appears as 0.
    EXPECT_EQ(Occurrences(log, "1 = GetUserConf测试：0"), 1);
    EXPECT_EQ(Occurrences(log, "2 = GetUserConf测试：1"), 1);
    EXPECT_EQ(Occurrences(log, "3 = GetUserConf测试：1"), 1);

    devtest::FakePanel panel;
    // Ticks follow different rules by source: 5 from the panel is on, while a 2 in the INI is off.
    panel.check[0] = 5;  // nonzero: ticked
    panel.check[2] = 0;
    panel.showSucc = 1;
    panel.showDevInfo = 2;  // only 1 is on
    panel.videoCompatible = 0;
    // The panel's mode 2 is passed on as it is, unlike the 2 stored in the INI, which read as 0.
    panel.ptzMode = 2;
    panel.fastDisconnect = 1;
    m->AttachUserCtrl(&panel);
    EXPECT_TRUE(m->IsChannelChecked(0));
    EXPECT_FALSE(m->IsChannelChecked(2));
    EXPECT_TRUE(m->IsShowSucc());
    EXPECT_FALSE(m->IsShowDevInfo());
    EXPECT_FALSE(m->IsVideoCompatible());
    EXPECT_EQ(m->GetPtzMode(), 2);
    EXPECT_TRUE(m->GetPanelOption());
    EXPECT_TRUE(m->IsSubStream()) << "the sub-stream switch is the INI's only";
}

// A panel whose getters stay inside the call for a moment.
class SlowPanel : public devtest::FakePanel {
  public:
    int CheckValue(int window) override {
        call.Linger();
        return devtest::FakePanel::CheckValue(window);
    }
    LingeringCall call;
};

TEST_F(DevMngerTest, DetachWaitsForAGetterStillInsideThePanel) {
    // The panel detaches in its destructor: a connection thread still inside
    // one of its getters afterwards would read a destroyed panel.
    auto m = Make();
    SlowPanel panel;
    m->AttachUserCtrl(&panel);
    std::thread reader([&] { m->IsChannelChecked(0); });
    // The detach must not start before the reader is inside the getter, or the test would pass
    // without any wait having happened.
    ASSERT_EQ(panel.call.entered.Wait(30000), pl::WAIT_OBJECT_0);
    // Has to block until the getter has left. If it returned early, gone would be set during the
    // getter's Sleep(300) and Linger would note the late use.
    m->AttachUserCtrl(nullptr);
    panel.call.gone.store(true);
    reader.join();
    EXPECT_FALSE(panel.call.calledAfterGone.load());
    EXPECT_TRUE(m->IsChannelChecked(0)) << "the INI's switch again";
}

TEST_F(DevMngerTest, PanTiltChecksStartOnlyForTickedWindowsWhoseTestRuns) {
    Ini("[MultChannelSettings]\r\nDev3_Check=0\r\n");
    auto m = Make();
    cells_[0].running = true;
    cells_[1].running = false;
    cells_[2].running = true;  // not ticked
    cells_[3].running = true;
    cells_[0].ip = "10.0.0.10";
    cells_[3].ip = "10.0.0.13";
    EXPECT_STREQ(m->StartPtzSelfCheck(), "云台自检测试完成");
    ASSERT_TRUE(cells_[0].WaitForEvent("PtzDone"));
    ASSERT_TRUE(cells_[3].WaitForEvent("PtzDone"));
    std::vector<std::string> calls = ptz_.Calls();
    // The two windows work on their own threads, so their requests can arrive in either order.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls,
              (std::vector<std::string>{"SelfCheck 10.0.0.10:80", "SelfCheck 10.0.0.13:80"}));
    EXPECT_EQ(cells_[1].Count("PtzDone"), 0);
    EXPECT_EQ(cells_[2].Count("PtzDone"), 0);

    EXPECT_STREQ(m->StartPtzFastCheck(), "云台快速测试完成");
    // The event count runs on from the first round: the second PtzDone of a window belongs to the
    // fast check.
    ASSERT_TRUE(cells_[0].WaitForEvent("PtzDone", 2));
    ASSERT_TRUE(cells_[3].WaitForEvent("PtzDone", 2));
    // Two windows times two rounds make four requests.
    ASSERT_TRUE(ptz_.WaitForCalls(4));

    // Threads are made in window order: the first creation is window 0's.
    pl::test::FailNextThreadCreation(1);
    // Window 0 gets no thread and stays at two PtzDone events, while window 3 reaches its third: a
    // failed creation does not stop the windows after it.
    m->StartPtzSelfCheck();
    ASSERT_TRUE(cells_[3].WaitForEvent("PtzDone", 3));
    EXPECT_EQ(cells_[0].Count("PtzDone"), 2);
    EXPECT_EQ(Occurrences(Log(), "0 = 创建云台测试线程失败"), 1);
}

TEST_F(DevMngerTest, DirectionCommandsShowTheirTextAndSendTheirRequest) {
    Ini("[MultChannelSettings]\r\nDev2_Check=0\r\nDev3_Check=0\r\nDev4_Check=0\r\n");
    auto m = Make();
    cells_[0].running = true;
    cells_[1].running = true;  // not ticked
    const struct {
        int command;
        const char* text;
        const char* request;
    } table[] = {
        {0, "云台向上...", "Up"},    {1, "云台向下...", "Down"}, {2, "云台向左...", "Left"},
        {3, "云台向右...", "Right"}, {4, "云台停止...", "Stop"}, {5, "变倍+...", "ZoomIn"},
        {6, "变倍-...", "ZoomOut"},
    };
    size_t calls = 0;
    std::vector<std::string> expected;
    for (const auto& row : table) {
        SCOPED_TRACE(row.command);
        EXPECT_STREQ(m->StartPtzDirectionTest(row.command), "云台方向测试完成");
        // Waits for the request of this command before sending the next, so that requests and
        // texts are recorded in table order.
        ASSERT_TRUE(ptz_.WaitForCalls(++calls));
        EXPECT_EQ(ptz_.Calls().back(), std::string(row.request) + " 10.0.0.1:80");
        expected.push_back(std::string("Result:") + row.text + ":2");
    }
    m->StartPtzDirectionTest(8);  // does nothing
    // Command 7 shows the closing text and PtzDone but sends no request, so the call count stays
    // at the seven of the table. Commands 0 to 6 give no PtzDone.
    m->StartPtzDirectionTest(7);
    ASSERT_TRUE(cells_[0].WaitForEvent("PtzDone"));
    expected.push_back("Result:云台测试结束...:2");
    expected.push_back("PtzDone");
    EXPECT_EQ(cells_[0].Events(), expected);
    EXPECT_EQ(ptz_.Calls().size(), calls);
    EXPECT_TRUE(cells_[1].Events().empty());
}

TEST_F(DevMngerTest, FactoryResetAndLensSwitchGoToEveryTickedWindow) {
    Ini("[MultChannelSettings]\r\nDev2_Check=0\r\n");
    auto m = Make();
    // Unlike the pan/tilt checks, these two reach a ticked window whose test is not running.
    cells_[3].running = false;  // not needed for these two
    m->StartFactoryResetForChecked();
    m->StartLensSwitchForChecked();
    for (int i : {0, 2, 3}) {
        // Read without waiting, so both calls must have reached the cells, in this order, by the
        // time the start methods return.
        EXPECT_EQ(cells_[i].Events(), (std::vector<std::string>{"FactoryReset", "LensSwitch"}));
    }
    EXPECT_TRUE(cells_[1].Events().empty());
}

}  // namespace

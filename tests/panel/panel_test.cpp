// The operator panel: what it reads from Quorvex.ini when it opens, what
// its handlers write back (and what they leave alone), the pan/tilt and
// record buttons, the QR scan window and the texts the device manager's
// threads queue to it.
#include <gtest/gtest.h>

#include <QImage>
#include <atomic>
#include <cstring>

#include "common/videostate.h"
#include "panelfixture.h"
#include "pl/thread.h"
#include "pl/ui/msg.h"
#include "prompts/qrcodedlg.h"

namespace {

using paneltest::Occurrences;
using paneltest::PanelTest;

// These eight controls are enabled only while the pan/tilt mode is 2, the manual mode. 1348 ("结束")
// is kept out of the list because it stays enabled in the other modes, and a loop expecting it
// greyed would fail.
constexpr int kPtzButtons[] = {1345, 1346, 1083, 1087, 1090, 1095, 1406, 1407};

TEST_F(PanelTest, MissingKeysOpenWithEveryWindowAndSwitchOff) {
    // With an empty file each switch takes the panel's own default for a missing key, so the
    // expectations below fix those defaults.
    CUserCtrlDlg& panel = Open("");
    EXPECT_EQ(ListRows(H(), 1342),
              (std::vector<std::vector<std::string>>{
                  {"窗口1", ""}, {"窗口2", ""}, {"窗口3", ""}, {"窗口4", ""}}));
    EXPECT_EQ(Ticks(), (std::vector<bool>{false, false, false, false}));
    for (int id : {1540, 1383, 1214, 1155, 1191, 1349, 1206}) {
        EXPECT_EQ(Check(H(), id), 0u) << id;
    }
    EXPECT_FALSE(Enabled(H(), 1206)) << "no QR window";
    // The global holds the QR window's handle as a 32-bit number, and 0 stands for no window.
    EXPECT_EQ(g_pQrCodeDlg.load(), 0u);
    EXPECT_FALSE(Visible(H(), 1356)) << "no ownership target";
    EXPECT_EQ(ComboItems(H(), 1530),
              (std::vector<std::string>{"自动自检(多路不同步)", "自动快速(多路不同步)",
                                        "人工触发(多路同步)"}));
    for (int id : kPtzButtons) {
        EXPECT_FALSE(Enabled(H(), id)) << id;
    }
    EXPECT_TRUE(Enabled(H(), 1348)) << "\"结束\" stays enabled";
    // The three upload counts read "0" until SetUploadCounts is called; 1482, 1485 and 1484 take
    // its first, second and third text in that order.
    for (int id : {1482, 1485, 1484}) {
        EXPECT_EQ(Text(H(), id), "0");
    }
    EXPECT_EQ(Text(H(), 1191), "显示/隐藏所有");
    EXPECT_EQ(Text(H(), 1349), "兼容模式(不出图时勾选重启)");

    // The manager answers from the panel now: its own defaults are 1.
    EXPECT_FALSE(manager_.IsChannelChecked(0));
    EXPECT_FALSE(manager_.IsShowSucc());
    EXPECT_FALSE(manager_.IsShowTestInfo());
    EXPECT_FALSE(manager_.IsShowDevInfo());
    EXPECT_FALSE(manager_.GetPanelOption());
    EXPECT_EQ(Occurrences(Log(), "是否快速断开模式，没码流就断链 = 否"), 1);
    (void)panel;
}

TEST_F(PanelTest, StoredSwitchesOpenTheirBoxesAndReachTheManager) {
    // ShowDevInfo is the one show switch stored as 0, so a box 1214 fed from the key of either
    // neighbour would come out ticked and fail.
    Open(
        "[MultChannelSettings]\r\nDev1_Check=1\r\nDev2_Check=1\r\nDev3_Check=1\r\n"
        "Dev4_Check=1\r\nShowSucc=1\r\nShowDevInfo=0\r\nShowTestInfo=1\r\nMtltPTZMode=2\r\n"
        "video_compatible=1\r\nbFastDisconnectMode=1\r\n");
    EXPECT_EQ(Ticks(), (std::vector<bool>{true, true, true, true}));
    // "全选" has no key in this file: it opens ticked because the four window keys are all 1.
    EXPECT_EQ(Check(H(), 1540), 1u);
    EXPECT_EQ(Check(H(), 1383), 1u);
    EXPECT_EQ(Check(H(), 1214), 0u);
    EXPECT_EQ(Check(H(), 1155), 1u);
    EXPECT_EQ(Check(H(), 1349), 1u);
    for (int id : kPtzButtons) {
        EXPECT_TRUE(Enabled(H(), id)) << id;
    }
    EXPECT_TRUE(manager_.IsChannelChecked(3));
    EXPECT_TRUE(manager_.IsShowSucc());
    EXPECT_FALSE(manager_.IsShowDevInfo());
    EXPECT_TRUE(manager_.IsVideoCompatible());
    EXPECT_EQ(manager_.GetPtzMode(), 2);
    EXPECT_TRUE(manager_.GetPanelOption());
    EXPECT_EQ(Occurrences(Log(), "是否快速断开模式，没码流就断链 = 是"), 1);
}

TEST_F(PanelTest, WindowTicksWriteTheirKeysAndSelectAllFollowsOnlyItsOwnClick) {
    Open(
        "[MultChannelSettings]\r\nDev1_Check=1\r\nDev2_Check=1\r\nDev3_Check=1\r\n"
        "Dev4_Check=1\r\n");
    ASSERT_EQ(Check(H(), 1540), 1u);
    // Rows and manager channels count from 0 but the keys count from 1: unticking row 1 writes
    // Dev2_Check=0 and clears channel 1.
    CheckListRow(H(), 1342, 1, false);
    EXPECT_NE(IniText().find("Dev2_Check=0"), std::string::npos);
    EXPECT_EQ(Check(H(), 1540), 0u) << "unticking a row unticks \"全选\"";
    EXPECT_FALSE(manager_.IsChannelChecked(1));
    CheckListRow(H(), 1342, 1, true);
    EXPECT_NE(IniText().find("Dev2_Check=1"), std::string::npos);
    EXPECT_EQ(Check(H(), 1540), 0u) << "all four ticked one by one leave \"全选\" clear";
    EXPECT_TRUE(manager_.IsChannelChecked(1));

    // The box is clear here although all four rows are ticked, so it takes two clicks to switch
    // the rows off: the first ticks the box and leaves the rows on, the second clears both.
    Click(H(), 1540);  // ticks it
    Click(H(), 1540);  // and clears it: every row goes off
    EXPECT_EQ(Ticks(), (std::vector<bool>{false, false, false, false}));
    for (int i = 1; i <= 4; ++i) {
        EXPECT_NE(IniText().find("Dev" + std::to_string(i) + "_Check=0"), std::string::npos) << i;
        EXPECT_FALSE(manager_.IsChannelChecked(i - 1));
    }
    Click(H(), 1540);
    EXPECT_EQ(Ticks(), (std::vector<bool>{true, true, true, true}));
    // Exactly four matches also show that each key was rewritten in place; a line appended beside
    // an old one would raise the count.
    EXPECT_EQ(Occurrences(IniText(), "_Check=1"), 4);
}

TEST_F(PanelTest, ShowBoxesAreWrittenShowAllIsForThisRunOnly) {
    Open("[MultChannelSettings]\r\nShowSucc=0\r\nShowDevInfo=0\r\nShowTestInfo=0\r\n");
    Click(H(), 1383);
    EXPECT_NE(IniText().find("ShowSucc=1"), std::string::npos);
    EXPECT_TRUE(manager_.IsShowSucc());
    Click(H(), 1349);
    EXPECT_NE(IniText().find("video_compatible=1"), std::string::npos);
    EXPECT_TRUE(manager_.IsVideoCompatible());

    // The copy is taken after the two clicks that do write, so whatever "show all" stored by
    // mistake would show up as a difference at the end.
    const std::string before = IniText();
    Click(H(), 1191);
    EXPECT_TRUE(manager_.IsShowSucc());
    EXPECT_TRUE(manager_.IsShowDevInfo());
    EXPECT_TRUE(manager_.IsShowTestInfo());
    for (int id : {1383, 1214, 1155}) {
        EXPECT_EQ(Check(H(), id), 1u) << id;
    }
    EXPECT_EQ(Check(H(), 1206), 0u) << "no QR window: its box is left alone";
    EXPECT_FALSE(Enabled(H(), 1206));
    // The second click hides everything for this run while the file still holds ShowSucc=1, so the
    // manager's answer and the stored switch differ from here on.
    Click(H(), 1191);
    EXPECT_FALSE(manager_.IsShowSucc());
    EXPECT_FALSE(manager_.IsShowDevInfo());
    EXPECT_EQ(IniText(), before) << "the file keeps the stored switches";
}

TEST_F(PanelTest, ModeChangeWritesTheKeyAndAsksOnlyWhenTheModeChanged) {
    Open("[MultChannelSettings]\r\nMtltPTZMode=0\r\n");
    // Selecting the entry that is already current must stay silent, so no answer is queued for a
    // box here.
    SelectItem(H(), 1530, 0);
    EXPECT_TRUE(Boxes().shown().empty()) << "the same mode shows no box";

    // The answer has to be queued before the selection, because the box is shown and answered
    // inside SelectItem: the count is checked as soon as that returns.
    Boxes().Expect("云台模式切换成功，下一轮设备通电后生效。", pl::IDOK);
    SelectItem(H(), 1530, 2);
    ASSERT_EQ(Boxes().shown().size(), 1u);
    EXPECT_EQ(Boxes().shown()[0].caption, "云台测试模式切换");
    EXPECT_EQ(Boxes().shown()[0].flags, static_cast<pl::UINT>(pl::MB_OK));
    EXPECT_NE(IniText().find("MtltPTZMode=2"), std::string::npos);
    EXPECT_EQ(manager_.GetPtzMode(), 2);
    for (int id : kPtzButtons) {
        EXPECT_TRUE(Enabled(H(), id)) << id;
    }
    Boxes().Expect("云台模式切换成功，下一轮设备通电后生效。", pl::IDOK);
    // Going from 2 to 1 greys the buttons again, so their state follows each change of mode and
    // not just the value read when the panel opened.
    SelectItem(H(), 1530, 1);
    EXPECT_NE(IniText().find("MtltPTZMode=1"), std::string::npos);
    for (int id : kPtzButtons) {
        EXPECT_FALSE(Enabled(H(), id)) << id;
    }
    EXPECT_TRUE(Enabled(H(), 1348));
}

TEST_F(PanelTest, OwnershipLabelOnlyForExactlyOneWithAName) {
    // The label needs the exact text 1. "01" and a quoted "1 " would both be 1 as numbers yet keep
    // it hidden, so the value must not be parsed as an integer. An empty name hides it even when
    // the check is on.
    const struct {
        const char* check;
        const char* name;
        bool shown;
    } table[] = {
        {"1", "测试工厂", true}, {"01", "测试工厂", false}, {"\"1 \"", "测试工厂", false},
        {"1", "", false},        {"0", "测试工厂", false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.check);
        Open(std::string("[DeviceBelongCheck]\r\nDevBelongCheck=") + row.check +
             "\r\nBelongCNName=" + row.name + "\r\nBelongFieldName=ZJ-01\r\n");
        EXPECT_EQ(Visible(H(), 1356), row.shown);
        if (row.shown) {
            EXPECT_EQ(Text(H(), 1356), "测试工厂(ZJ-01)");
            // The loops below add right and bottom to left and top, so in this rectangle they are
            // read as width and height, not as edges.
            const pl::RECT rc = ControlRect(H(), 1356);
            const QImage image = Grab(H());
            // One pixel in from the corner lies clear of the text and shows the label's
            // background; the mask drops the alpha byte before the comparison.
            EXPECT_EQ(image.pixel(rc.left + 1, rc.top + 1) & 0xFFFFFF, 0xF0F0F0u);
            int blue = 0;
            for (int y = rc.top; y < rc.top + rc.bottom; ++y) {
                for (int x = rc.left; x < rc.left + rc.right; ++x) {
                    const QRgb p = image.pixel(x, y);
                    // Blue is judged by thresholds and only a minimum count is asked for, so
                    // smoothed glyph edges and a different font do not upset the check.
                    blue += qBlue(p) > 200 && qRed(p) < 80 && qGreen(p) < 80 ? 1 : 0;
                }
            }
            EXPECT_GT(blue, 10) << "blue text";
        }
        // Each row needs the old panel gone first. Without this, the assignment in Open would
        // construct the next panel while the previous one still exists, as unique_ptr destroys its
        // old object last.
        Close();
    }
}

TEST_F(PanelTest, QrWindowSitsOverThePanelAndGoesWithIt) {
    // Where a new QR window of its own would open: the panel moves it from there.
    pl::RECT fresh;
    {
        CDlgPrctrueQrCode probe;
        ASSERT_TRUE(probe.Create(nullptr));
        fresh = probe.GetWindowRect();
        // The probe is destroyed before the panel opens, so the only QR window in the checks below
        // is the panel's own.
        probe.DestroyWindow();
        Settle();
    }
    CUserCtrlDlg& panel = Open("[IPCChecParam]\r\nbScanCode=TRUE\r\n");
    ASSERT_NE(panel.QrCodeDlg(), nullptr);
    const pl::ui::Hwnd qr = panel.QrCodeDlg()->GetSafeHwnd();
    EXPECT_EQ(g_pQrCodeDlg.load(), static_cast<std::uint32_t>(qr));
    EXPECT_EQ(pl::ui::GetWindowText(qr), "扫描二维码");
    const pl::RECT p = panel.GetWindowRect();
    const pl::RECT r = panel.QrCodeDlg()->GetWindowRect();
    EXPECT_EQ(r.left, p.left + 5);
    // The offset comes from the bottom edge's screen coordinate, not from the height, and is cut
    // to a whole number: a fresh bottom of 500 gives 333, so the window starts 333 above the
    // panel's bottom edge.
    EXPECT_EQ(r.top, p.bottom - static_cast<int>(fresh.bottom / 1.5));
    EXPECT_EQ(r.Width(), fresh.Width()) << "size kept";
    EXPECT_TRUE(Enabled(H(), 1206));
    EXPECT_EQ(Check(H(), 1206), 1u);

    Click(H(), 1191);  // show all: the QR box and window follow
    EXPECT_TRUE(pl::ui::IsWindowVisible(qr));
    // "Show all" left this box ticked, so the first click hides the window and the second brings
    // it back; hiding does not destroy it, as the same handle is still used.
    Click(H(), 1206);
    EXPECT_FALSE(pl::ui::IsWindowVisible(qr));
    Click(H(), 1206);
    EXPECT_TRUE(pl::ui::IsWindowVisible(qr));

    Close();
    // The handle must be cleared along with the window, or a reader of the global would go on
    // using a destroyed one.
    EXPECT_EQ(g_pQrCodeDlg.load(), 0u);
    EXPECT_FALSE(pl::ui::IsWindow(qr));
}

TEST_F(PanelTest, ButtonsReachTheManagerAndTheRecordWindows) {
    Open("[MultChannelSettings]\r\nDev1_Check=1\r\nDev3_Check=1\r\nMtltPTZMode=2\r\n");
    // Windows 1 and 3 are ticked, and 1 and 2 are set running. Only window 1 is both, so each
    // pan/tilt call below goes to 10.0.0.1.
    cells_[0].running = true;
    cells_[1].running = true;  // not ticked
    // Pressing "左" sends its command, releasing it the stop; the click
    // that follows does nothing more.
    MousePress(H(), 1090);
    ASSERT_TRUE(ptz_.WaitForCalls(1));
    EXPECT_EQ(ptz_.Calls().back(), "Left 10.0.0.1:80");
    MouseRelease(H(), 1090);
    ASSERT_TRUE(ptz_.WaitForCalls(2));
    EXPECT_EQ(ptz_.Calls().back(), "Stop 10.0.0.1:80");
    MouseClick(H(), 1406);
    // One full click adds two calls, one for the press and one for the release, which takes the
    // total from 2 to 4.
    ASSERT_TRUE(ptz_.WaitForCalls(4));
    EXPECT_EQ(ptz_.Calls()[2], "ZoomIn 10.0.0.1:80");
    Click(H(), 1348);  // "结束": command 7
    ASSERT_TRUE(cells_[0].WaitForEvent("PtzDone"));
    EXPECT_EQ(cells_[1].Events(), std::vector<std::string>{});

    Click(H(), 1350);
    Click(H(), 1409);
    // These two commands need only the tick: window 3 gets them although it was not set running,
    // and window 4, unticked, does not.
    for (int i : {0, 2}) {
        EXPECT_EQ(cells_[i].Count("FactoryReset"), 1) << i;
        EXPECT_EQ(cells_[i].Count("LensSwitch"), 1) << i;
    }
    EXPECT_EQ(cells_[3].Count("FactoryReset"), 0);

    Click(H(), 1385);
    Click(H(), 1486);
    Click(H(), 1504);
    ASSERT_EQ(records_.calls.size(), 3u);
    EXPECT_EQ(records_.calls[0].window, "TestDataExport");
    EXPECT_EQ(records_.calls[1].window, "IdBelongDataExport");
    EXPECT_EQ(records_.calls[2].window, "QueryIdBelongUpload");
    for (const auto& call : records_.calls) {
        EXPECT_EQ(call.owner, panel_.get());
    }

    // A move begun in the manual mode is stopped even when the mode changes
    // while the button is held.
    const std::size_t held = ptz_.Calls().size();
    MousePress(H(), 1090);
    ASSERT_TRUE(ptz_.WaitForCalls(held + 1));
    Boxes().Expect("云台模式切换成功，下一轮设备通电后生效。", pl::IDOK);
    SelectItem(H(), 1530, 0);
    MouseRelease(H(), 1090);
    ASSERT_TRUE(ptz_.WaitForCalls(held + 2));
    // Calls are counted from the size before the press: with held = 4 the move is entry 4 and the
    // stop entry 5.
    EXPECT_EQ(ptz_.Calls()[held + 1], "Stop 10.0.0.1:80");

    // Out of the manual mode the greyed direction buttons neither move nor
    // stop a head; back in it, the next press is the first new call.
    ASSERT_FALSE(Enabled(H(), 1090));
    const std::size_t moves = ptz_.Calls().size();
    MousePress(H(), 1090);
    MouseRelease(H(), 1090);
    MouseClick(H(), 1406);
    Boxes().Expect("云台模式切换成功，下一轮设备通电后生效。", pl::IDOK);
    SelectItem(H(), 1530, 2);
    MousePress(H(), 1095);
    ASSERT_TRUE(ptz_.WaitForCalls(moves + 1));
    // Calls arrive from another thread, so checking at once that nothing came would prove little.
    // Instead, the entry at the old size must be this "Right"; a call from a greyed button would
    // have taken its place.
    EXPECT_EQ(ptz_.Calls()[moves], "Right 10.0.0.1:80");
    MouseRelease(H(), 1095);
    ASSERT_TRUE(ptz_.WaitForCalls(moves + 2));
    EXPECT_EQ(ptz_.Calls()[moves + 1], "Stop 10.0.0.1:80");
}

TEST_F(PanelTest, WorkerTextsArriveWhileTheGuiWaitsForTheWorker) {
    Open("");
    auto record = std::make_unique<SDevSearchInfo>();
    std::memset(record.get(), 0, sizeof(SDevSearchInfo));
    // A cloud ID that fills its field without a terminator is cut at the field.
    std::memset(record->szCloudId, 'A', sizeof(record->szCloudId));
    std::atomic<bool> done{false};
    ASSERT_TRUE(pl::StartWorker("PanelTextWorker", [&] {
        // The manager calls the panel under its slot lock.
        manager_.SetChannelDevice(2, std::move(record));
        panel_->SetUploadCounts("3", "--", "12");
        // The flag is set last, so once it is seen both the record and the counts have been handed
        // over.
        done.store(true);
    }));
    // The GUI thread keeps handling messages while it waits, for up to 10 seconds. Settle then
    // deals with the texts still queued when the flag was set.
    ASSERT_TRUE(pl::ui::WaitPumping([&] { return done.load(); }, 10, 10000));
    Settle();
    // 32 is the whole field: no character is given up for a terminator.
    EXPECT_EQ(IdCell(2), std::string(32, 'A'));
    EXPECT_EQ(Text(H(), 1482), "3");
    EXPECT_EQ(Text(H(), 1485), "--");
    EXPECT_EQ(Text(H(), 1484), "12");

    done.store(false);
    ASSERT_TRUE(pl::StartWorker("PanelTextWorker", [&] {
        manager_.ClearChannel(2);
        done.store(true);
    }));
    ASSERT_TRUE(pl::ui::WaitPumping([&] { return done.load(); }, 10, 10000));
    Settle();
    EXPECT_EQ(IdCell(2), "");
}

TEST_F(PanelTest, LooksRight) {
    Open(
        "[MultChannelSettings]\r\nDev1_Check=1\r\nDev2_Check=1\r\nShowSucc=1\r\n"
        "MtltPTZMode=2\r\n[DeviceBelongCheck]\r\nDevBelongCheck=1\r\nBelongCNName=测试工厂\r\n"
        "BelongFieldName=ZJ-01\r\n");
    SDevSearchInfo record{};
    std::strcpy(record.szCloudId, "QVX-000123-ABCDE");
    // This goes straight to the panel without the manager, so no window record has to be cleared
    // afterwards.
    panel_->SetDeviceText(0, record);
    Settle();
    // Each problem is reported as a failure that does not end the test, so all of them are listed
    // and the picture is still saved.
    for (const std::string& problem : pl::test::LayoutProblems(*panel_)) {
        ADD_FAILURE() << problem;
    }
    SavePng(H(), "panel.png");
}

}  // namespace

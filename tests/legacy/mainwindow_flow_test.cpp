// The main window's own camera operations as the live window runs them: the
// start message that starts nothing, the hidden flow controls, the settings
// button with the maker and dealer change record, the hidden valid-area
// buttons, the relayout while the flow's camera is connected, and the
// countdown line of the status box.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "camsim/camera.h"
#include "common/camerarequest.h"
#include "common/windowmessages.h"
#include "legacy/legacycontrols.h"
#include "legacy/processrunning.h"
#include "pl/str.h"
#include "pl/time.h"
#include "pl/ui/controls.h"
#include "production/idbelongexport.h"
#include "qvtest/camerabudgets.h"
#include "windowfixture.h"

namespace {

namespace fs = std::filesystem;
using pl::ui::Hwnd;
using wintest::MainWindowTest;

class LegacyMainWindow : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        legacy::test::ResetSettingsOpened();
        previousStep_ = CQuorvexDlg::SetSettingsStep([this] {
            ++settingsRuns_;
            if (!iniAfterSettings_.empty()) {
                WriteIni(iniAfterSettings_);
            }
            return pl::IDOK;
        });
        budgets_.Set(qvtest::CameraBudgets::kLoadedMachineMs);
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        budgets_.Restore();
        CQuorvexDlg::SetSettingsStep(previousStep_);
        legacy::test::ResetSettingsOpened();
    }
    pl::LRESULT Command(int id) {
        return dlg_->SendMessage(pl::WM_COMMAND, static_cast<pl::WPARAM>(id));
    }
    std::string Text(int id) { return dlg_->GetDlgItemText(id); }

    int settingsRuns_ = 0;
    std::string iniAfterSettings_;
    qvtest::CameraBudgets budgets_;

  private:
    CQuorvexDlg::SettingsStep previousStep_;
};

TEST_F(LegacyMainWindow, StartMessageStartsNothingAndRefusesOnceSettingsWereOpened) {
    camsim::Camera camera;
    ASSERT_EQ(camera.Start("127.0.0.1"), 0);
    CQuorvexDlg& dlg = Open();
    std::size_t logBefore = LogLines().size();
    EXPECT_EQ(dlg.SendMessage(WM_START_DEVICE_TEST), 0);
    // The grid's own start message only posts the main window's.
    dlg.Grid().SendMessage(WM_GRID_START_TEST);
    Settle();
    EXPECT_FALSE(dlg.Flow().Connected());
    EXPECT_EQ(Text(legacy::IDC_STATUS_BOX), "");

    EXPECT_EQ(LogLines().size(), logBefore) << "nothing ran";

    Command(legacy::IDC_TEST_CONFIG);
    EXPECT_EQ(settingsRuns_, 1);
    logBefore = LogLines().size();
    EXPECT_EQ(dlg.SendMessage(WM_START_DEVICE_TEST), -1);
    dlg.Grid().SendMessage(WM_GRID_START_TEST);
    Settle();
    EXPECT_EQ(camera.Log().Count(), 0u);
    EXPECT_EQ(LogLines().size(), logBefore) << "nothing ran";
}

TEST_F(LegacyMainWindow, FlowControlsStayHidden) {
    CQuorvexDlg& dlg = Open();
    for (int id : {legacy::IDC_STATUS_BOX, legacy::IDC_RESULT_BOX, legacy::IDC_DEVICE_ID_BOX,
                   legacy::IDC_VERSION_BOX, legacy::IDC_CURRENT_IP, legacy::IDC_TEST_CONFIG,
                   legacy::IDC_RETEST_FAILED, legacy::IDC_DEFAULT_AREA, legacy::IDC_APPLY_AREA,
                   legacy::IDC_NEXT_ITEM, legacy::IDC_BUTTON_1157, legacy::IDC_BUTTON_1163,
                   legacy::IDC_PICTURE_TEST, legacy::IDC_AREA_TEXT, legacy::IDC_MAKER_TEXT,
                   legacy::IDC_DEALER_TEXT, legacy::IDC_PASS_COUNT, legacy::IDC_STATIC_1178,
                   legacy::IDC_STATIC_1203}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(dlg.GetDlgItem(id)) << "the template has it";
        EXPECT_FALSE(Visible(dlg.GetSafeHwnd(), id));
    }
    SavePng(dlg.GetSafeHwnd(), "legacy_main_window.png");
}

// The live window has no camera address: its buttons reach no camera, and
// with the flow's address they write the circle through the session.
TEST_F(LegacyMainWindow, HiddenValidAreaButtons) {
    camsim::Camera camera;
    ASSERT_EQ(camera.Start("127.0.0.1"), 0);
    const std::string doc =
        R"({"FixParam":[{"CenterCoordinateX":1,"CenterCoordinateY":2,"Radius":3}]})";
    camera.AddRoute(
        camsim::Route::Scripted("GET", "/netsdk/image/videomode", {camsim::Reply::Json(doc)}));
    camera.AddRoute(
        camsim::Route::Scripted("PUT", "/netsdk/image/videomode", {camsim::Reply::Json("{}")}));
    CQuorvexDlg& dlg = Open();
    Command(legacy::IDC_APPLY_AREA);
    EXPECT_EQ(camera.Log().Count(), 0u);

    dlg.Flow().Session().SetDeviceAddress("127.0.0.1", camera.PortText());
    Command(legacy::IDC_APPLY_AREA);
    EXPECT_EQ(camera.Log().Count(), 3u) << "GET, PUT, read-back GET";
    ClearTrace();
    Command(legacy::IDC_DEFAULT_AREA);
    EXPECT_EQ(Command(legacy::IDC_DEFAULT_AREA), 0);
}

TEST_F(LegacyMainWindow, SizeHandlerRelaysOutOnlyWhileConnected) {
    CQuorvexDlg& dlg = Open();
    const auto relayouts = [this] {
        int n = 0;
        for (const std::string& line : Trace()) {
            n += line.find("Relayout") != std::string::npos ? 1 : 0;
        }
        return n;
    };
    ClearTrace();
    dlg.SendMessage(pl::WM_SIZE, pl::SIZE_RESTORED, pl::MAKELPARAM(1000, 700));
    EXPECT_EQ(relayouts(), 0);
    dlg.Flow().SetConnected(true);
    dlg.SendMessage(pl::WM_SIZE, pl::SIZE_RESTORED, pl::MAKELPARAM(1100, 700));
    EXPECT_GE(relayouts(), 1);
    dlg.Flow().SetConnected(false);
}

TEST_F(LegacyMainWindow, CountdownOverwritesOnlyTheLastStatusLine) {
    CQuorvexDlg& dlg = Open();
    CDevTestSession& s = dlg.Flow().Session();
    dlg.Flow().SetConnected(true);
    s.ShowStatus("开始检测复位键");
    s.ShowStatus("请按复位键");
    s.StartCountdown(1, 2);
    for (int i = 0; i < 4; ++i) {
        AdvanceTime(1000);
        Settle();
    }
    // Two ticks write 2 and 1, the third 0, then the countdown is negative.
    EXPECT_EQ(Text(legacy::IDC_STATUS_BOX), "开始检测复位键\r\n请按复位键\r\n剩余  0 秒");
    EXPECT_EQ(s.m_nCountdown.load(), -1);
    dlg.Flow().SetConnected(false);
}

// The maker and dealer settings as the operator leaves them in the settings
// window: the change text, the day file of the new codes, and the texts.
TEST_F(LegacyMainWindow, MakerDealerChangeRecord) {
    const std::string base =
        "[IPCChecParam]\r\nbRecordIDBelong=%s\r\nCurMakerCode=M01\r\nCurDealerCode=%s\r\n"
        "[Maker]\r\nM01=Maker One\r\n[Dealer]\r\nD01=Dealer One\r\nD02=Dealer Two\r\n%s";
    const auto ini = [&](const char* record, const char* dealer, const char* extra = "") {
        return pl::str::Format(base.c_str(), record, dealer, extra);
    };
    const std::string changed =
        "当前装机商与经销商已更改 ! \r\n\r\n    上一次设置 >> 装机商:Maker One (M01)   "
        "经销商:Dealer One (D01) \r\n\r\n   当前的设置 >> 装机商:Maker One (M01)   "
        "经销商:Dealer Two (D02) ";
    const std::string today = pl::FormatLocalTime("%Y%m%d");
    struct Case {
        const char* name;
        std::string after;
        bool openOtherFirst;
        std::vector<std::string> files;  // in IDBelong afterwards
    };
    const Case cases[] = {
        {"dealer changed", ini("TRUE", "D02"), false, {today + "-M01-D02.txt"}},
        {"a day file was already open", ini("true", "D02"), true, {today + "-X-Y.txt"}},
        {"recording off", ini("yes", "D02"), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQuorvexDlg& dlg = Open(ini("true", "D01"));
        // The four windows' sessions open the day's file as they start: this
        // row begins with none open.
        qvproduction::test::ResetIdBelongExport();
        fs::remove_all(tmp_.Path("IDBelong"));
        if (c.openOtherFirst) {
            ASSERT_EQ(IdBelongExport::GetInstance().WriteDayFile(
                          pl::FromNativePath(tmp_.Path("IDBelong")), "X", "Y", nullptr),
                      kRecordOk);
        }
        EXPECT_EQ(Text(legacy::IDC_MAKER_TEXT), "Maker One ( M01 )");
        EXPECT_EQ(Text(legacy::IDC_DEALER_TEXT), "Dealer One ( D01 )");
        iniAfterSettings_ = c.after;
        Boxes().Expect(changed, pl::IDOK);
        Command(legacy::IDC_TEST_CONFIG);
        EXPECT_TRUE(Boxes().Unused().empty());
        ASSERT_FALSE(Boxes().shown().empty());
        EXPECT_EQ(Boxes().shown().back().owner, dlg.GetSafeHwnd());
        std::vector<std::string> files;
        if (fs::exists(tmp_.Path("IDBelong"))) {
            for (const auto& e : fs::directory_iterator(tmp_.Path("IDBelong"))) {
                files.push_back(e.path().filename().string());
            }
        }
        EXPECT_EQ(files, c.files);
        Close();
    }
}

TEST_F(LegacyMainWindow, UnsafeDealerCodeIsRefusedAndNamed) {
    qvproduction::test::ResetIdBelongExport();
    const std::string before =
        "[IPCChecParam]\r\nbRecordIDBelong=true\r\nCurMakerCode=M01\r\nCurDealerCode=D01\r\n";
    Open(before);
    qvproduction::test::ResetIdBelongExport();
    fs::remove_all(tmp_.Path("IDBelong"));
    iniAfterSettings_ =
        "[IPCChecParam]\r\nbRecordIDBelong=true\r\nCurMakerCode=M01\r\nCurDealerCode=../x\r\n";
    Boxes().Expect("无法创建设备ID归属文件，原因是装机商代码或经销商代码不能用于文件名：M01，../x",
                   pl::IDOK);
    Boxes().Expect(
        "当前装机商与经销商已更改 ! \r\n\r\n    上一次设置 >> 装机商: (M01)   经销商: (D01) "
        "\r\n\r\n   当前的设置 >> 装机商: (M01)   经销商: (../x) ",
        pl::IDOK);
    Command(legacy::IDC_TEST_CONFIG);
    EXPECT_TRUE(Boxes().Unused().empty());
    EXPECT_FALSE(fs::exists(tmp_.Path("IDBelong")));
    EXPECT_FALSE(fs::exists(tmp_.Path("x")));
}

TEST(LegacyProcess, IsProcessRunningByExecutableName) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string name = fs::path(std::string(self, static_cast<size_t>(n))).filename().string();
    for (char& ch : name) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    EXPECT_TRUE(IsProcessRunning(name));
    EXPECT_FALSE(IsProcessRunning("no-such-program-7f3a9c"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(IsProcessRunning("x", "/nonexistent-proc"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "不能创建进程快照句柄!\n");
}

// Another process list is walked whole: each process's executable is read
// from that list, never from the machine's own, so the machine's processes
// (this test's included) are not found there.
TEST(LegacyProcess, IsProcessRunningReadsTheGivenProcessList) {
    const fs::path root =
        fs::path(testing::TempDir()) / ("legacy-proc-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const auto process = [&root](const std::string& pid) {
        fs::create_directories(root / pid);
        return root / pid;
    };
    fs::create_symlink("/opt/line/FakeProg-7f3a", process("4242") / "exe");
    fs::create_symlink("/tmp/GoneTool-7f3a (deleted)", process("4243") / "exe");
    constexpr char kCmdline[] = "/usr/local/bin/OtherTool-7f3a\0--flag";  // NUL-separated
    std::ofstream(process("4244") / "cmdline", std::ios::binary).write(kCmdline, sizeof kCmdline);
    process(std::to_string(::getpid()));  // this test's pid, nothing readable under it
    fs::create_directories(root / "self");

    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::string ownName =
        fs::path(std::string(self, static_cast<size_t>(n))).filename().string();
    const struct {
        std::string name;
        bool running;
    } cases[] = {
        {"fakeprog-7F3A", true},     // the exe link's file name, any case
        {"GoneTool-7f3a", true},     // an executable deleted since it started
        {"OtherTool-7f3a", true},    // no exe link: the command line's first word
        {ownName, false},            // runs on the machine, not in this list
        {"FakeProg-7f3a.x", false},  // whole names only
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsProcessRunning(c.name, root.c_str()), c.running) << c.name;
    }
    fs::remove_all(root);
}

}  // namespace

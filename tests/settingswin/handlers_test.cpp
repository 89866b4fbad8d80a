// The settings window's handlers: device type and connection mode, the
// paired boxes, the chooser, the keyboard filter and the tool windows, the
// sub-window notices, the Wi-Fi signal check and the customer name.
#include <gtest/gtest.h>

#include <filesystem>

#include "advancedoem_dialog.h"
#include "bluetooth_dialog.h"
#include "common/windowmessages.h"
#include "pl/ui/controls.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "settings/stationini.h"
#include "settings/ui/advancedoemparam.h"
#include "settingswin_fixture.h"
#include "ytparam_dialog.h"

namespace settingswin {
namespace {

using namespace pl;
using namespace settings::res;
using pl::ui::Hwnd;

// The tests open the settings window on a station file, fire a handler by selecting, clicking,
// typing or calling it, and check the state of the other controls. Handlers that open sub-windows
// are tried through a subclass that counts the openings or posts the closing notice at once.
// Posted notices take effect only when Settle() runs the message queue, so it must stand between
// such a click and the check. Expected boxes, file choices and window reactions have to be
// registered before the action that triggers them.
class Handlers : public SettingsWindowTest {};

TEST_F(Handlers, DeviceTypeTwoThenZeroRestoresTheRowsButNotTheTicks) {
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    // Type 2 both disables these rows and clears their ticks. The way back to type 0 only enables
    // them, so the cleared ticks are lost for good.
    SelectItem(h, IDC_DEVTYPE, 2);
    for (int id : {IDC_PIR, IDC_RECKEY, IDC_STITCHING, IDC_PIRDEBUG}) {
        EXPECT_FALSE(Enabled(h, id)) << id;
        EXPECT_EQ(Check(h, id), BST_UNCHECKED) << id;
    }
    EXPECT_THAT(Text(h, IDC_SHOWAREA), qvtest::GbkEq("中心"));
    EXPECT_TRUE(Visible(h, IDC_NETWIFI));
    SelectItem(h, IDC_DEVTYPE, 0);
    for (int id : {IDC_PIR, IDC_RECKEY, IDC_STITCHING, IDC_PIRDEBUG, IDC_SHOWAREA, IDC_AUDIOSTREAM,
                   IDC_PIRTRIGGER}) {
        EXPECT_TRUE(Enabled(h, id)) << id;
    }
    for (int id : {IDC_PIR, IDC_RECKEY, IDC_STITCHING}) {
        EXPECT_EQ(Check(h, id), BST_UNCHECKED) << "enabled again but left clear: " << id;
    }
    EXPECT_EQ(Check(h, IDC_AUDIO), BST_CHECKED);
    // Encryption is ticked but locked on type 0: the operator sees it and cannot change it.
    EXPECT_EQ(Check(h, IDC_ENCRYPTION), BST_CHECKED);
    EXPECT_FALSE(Enabled(h, IDC_ENCRYPTION));
    EXPECT_FALSE(Visible(h, IDC_NETWIFI));
    EXPECT_EQ(Ini(), qvtest::ReadFile(IniPath()).value()) << "handlers write nothing";
    dlg.EndModal();
}

TEST_F(Handlers, TypeThreeDisablesAddressUntilTheModeChanges) {
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    SelectItem(h, IDC_DEVTYPE, 3);
    EXPECT_FALSE(Enabled(h, IDC_DEVPORT));
    EXPECT_TRUE(Enabled(h, IDC_ROUTERTYPE)) << "router rows for type 3";
    // The mode handler is called directly with type 3 still selected. It applies its own rules
    // without looking at what the type had disabled, so the port opens again.
    dlg.OnCbnSelchangeWirelessConnect();
    EXPECT_TRUE(Enabled(h, IDC_DEVPORT)) << "the mode rules do not disable on type 3";
    EXPECT_EQ(Check(h, IDC_WIREDNIC), BST_CHECKED);
    SelectItem(h, IDC_DEVTYPE, 1);
    EXPECT_FALSE(Enabled(h, IDC_ROUTERTYPE));
    SelectItem(h, IDC_DEVTYPE, 0);
    EXPECT_TRUE(Visible(h, IDC_ROUTERIP));
    SelectItem(h, IDC_ROUTERTYPE, 1);
    // The router address depends on two choices: type 0 shows it, and then the second router type
    // hides it again.
    EXPECT_FALSE(Visible(h, IDC_ROUTERIP)) << "家用路由器 hides the router address";
    dlg.EndModal();
}

TEST_F(Handlers, PairedBoxes) {
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    // RTC and its test exclude each other, and ticking either one clears the other. Both
    // directions are tried before the double click below.
    Click(h, IDC_RTCTEST);  // RTC ticked at opening
    EXPECT_EQ(Check(h, IDC_RTC), BST_UNCHECKED);
    Click(h, IDC_RTC);
    EXPECT_EQ(Check(h, IDC_RTCTEST), BST_UNCHECKED);
    // The first click ticks the test box and the second unticks it. Only ticking acts on the
    // partner, so RTC stays clear instead of coming back.
    Click(h, IDC_RTCTEST);
    Click(h, IDC_RTCTEST);
    EXPECT_EQ(Check(h, IDC_RTC), BST_UNCHECKED) << "unticking RTC测试 touches nothing";
    Click(h, IDC_DELRECORDS);
    Click(h, IDC_FORMATSD);
    EXPECT_EQ(Check(h, IDC_DELRECORDS), BST_UNCHECKED);
    // The first click on the 4G box ticks ICCID and opens the revision list; the second disables
    // ICCID.
    Click(h, IDC_CARD4G);
    EXPECT_EQ(Check(h, IDC_ICCID), BST_CHECKED);
    EXPECT_TRUE(Enabled(h, IDC_ATI4GLIST));
    Click(h, IDC_CARD4G);
    EXPECT_FALSE(Enabled(h, IDC_ICCID));
    Click(h, IDC_WMACBURN);
    EXPECT_TRUE(Enabled(h, IDC_BATCHNO));
    Click(h, IDC_WHITELIGHT);
    EXPECT_TRUE(Visible(h, IDC_WHITELIGHTTYPE));
    EXPECT_THAT(Text(h, IDC_WHITELIGHTTYPE), qvtest::GbkEq("低电平"));
    // PIR debug: the message only when ticking.
    Boxes().Expect("选择\"PIR调试\"功能后，将只进行PIR调试功能检测", IDOK);
    // Counted from here because earlier boxes, such as a notice at opening, are in the list too.
    // Two clicks must add exactly one.
    const std::size_t before = Boxes().shown().size();
    Click(h, IDC_PIRDEBUG);
    Click(h, IDC_PIRDEBUG);
    EXPECT_EQ(Boxes().shown().size(), before + 1);
    dlg.EndModal();
}

TEST_F(Handlers, ChooserCancelChangesNothingAndAChoiceMovesTheFolder) {
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    const std::string before = Text(h, IDC_MODELCONF);
    // An empty optional stands for a cancelled chooser.
    ExpectFileDialog(std::nullopt);
    Click(h, IDC_BROWSE);
    EXPECT_EQ(Text(h, IDC_MODELCONF), before);
    const auto shown = FileDialogsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].mfcFilter, "conf(*.conf)|*.conf|");
    EXPECT_EQ(shown[0].initialDir, cfg::ModelConfDir());
    // The chosen file must exist: the import refuses a missing one.
    std::filesystem::create_directories(tmp_.Path("models/x"));
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("models/x/cam.conf"), ""));
    // The program holds paths with backslashes, while the file itself was created above through a
    // path with forward slashes. Both must name the same file for the import to find it.
    const std::string chosen = tmp_.path() + "\\models\\x\\cam.conf";
    ExpectFileDialog(std::vector<std::string>{chosen});
    Click(h, IDC_BROWSE);
    EXPECT_EQ(Text(h, IDC_MODELCONF), chosen);
    EXPECT_EQ(dlg.ModelFileDir(), tmp_.path() + "\\models\\x");
    EXPECT_EQ(dlg.ModelFilePath(), chosen);
    dlg.EndModal();
}

// A double-byte character whose second byte is 0x5C (a backslash on its own)
// ends the chosen file's name: the remembered folder is still the file's.
TEST_F(Handlers, ChosenFolderIsCutAtASeparatorNotInsideACharacter) {
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    std::filesystem::create_directories(tmp_.Path("models/x"));
    // Both names hold a 0x5C trail byte. A plain search for the last backslash would stop inside
    // the character: for the first name it would yield a folder ending in "x\" plus the lone byte
    // 0xB5. The second name is split in two literals because a hex escape would otherwise swallow
    // the "b" that follows.
    struct Case {
        const char* gbkName;   // as the program holds it
        const char* utf8Name;  // as the file system names it
    } cases[] = {
        {"\xB5\x5C.conf", "\xE7\xA4\xAC.conf"},
        {"a\xC4\x5C"
         "b.conf",
         "a\xE8\x85\xAC"
         "b.conf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qvtest::Hex(c.gbkName));
        ASSERT_TRUE(qvtest::WriteFile(tmp_.Path(std::string("models/x/") + c.utf8Name), ""));
        const std::string chosen = tmp_.path() + "\\models\\x\\" + c.gbkName;
        ExpectFileDialog(std::vector<std::string>{chosen});
        Click(h, IDC_BROWSE);
        EXPECT_EQ(dlg.ModelFilePath(), chosen);
        // The folder is the same for both names, cut at the separator in front of the name.
        EXPECT_EQ(dlg.ModelFileDir(), tmp_.path() + "\\models\\x");
    }
    dlg.EndModal();
}

// Replaces the window's opening hooks, so a test can see whether a handler asked for a sub-window
// without running the real one. The Bluetooth and pan/tilt windows are not replaced and open for
// real.
class RecordingWindow : public CParaSetup {
  public:
    int created = 0;
    int wifiWindows = 0;
    // The test recognises the tool among the open windows by this template id, so the id must not
    // match another window that is open at the same time.
    pl::ui::DialogTemplate tool{.id = 140,
                                .caption = "tool",
                                .cx = 80,
                                .cy = 40,
                                .style = WS_POPUP | WS_CAPTION,
                                .controls = {}};

  protected:
    std::unique_ptr<pl::ui::Dialog> CreateDelRepeatId() override {
        // Counts constructions, not key presses: a second Alt+K must reuse the window and leave
        // the count at 1.
        ++created;
        return std::make_unique<pl::ui::Dialog>(tool);
    }
    // Posted, not sent: the notice arrives after the click handler has returned, as if the
    // sub-window had opened and closed again at once.
    void OpenAdvancedOemWindow() override { PostMessage(WM_OEM_PARAM_CLOSED); }
    void OpenCustomVoiceWindow() override { PostMessage(WM_VOICE_DLG_CLOSED); }
    // Sends no notice, because the search box is expected to stay ticked.
    void OpenWifiSignalWindow() override { ++wifiWindows; }
};

TEST_F(Handlers, KeysToolWindowsAndClosingNotices) {
    RecordingWindow dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    // Focus goes to an edit first, so Enter and Escape are tried where an operator would press
    // them.
    dlg.GotoDlgCtrl(IDC_MODELCONF);
    Key(h, VK_RETURN);
    Key(h, VK_ESCAPE);
    EXPECT_EQ(ModalResult(dlg), std::nullopt) << "Enter and Escape never end the window";
    Key(h, 'K', pl::ui::kAltMod);
    Key(h, 'K', pl::ui::kAltMod);
    EXPECT_EQ(dlg.created, 1);
    int tools = 0;
    for (const auto& w : Windows()) {
        // Both conditions are needed: a tool that exists but stays hidden would not count.
        tools += w.templateId == 140 && w.visible ? 1 : 0;
    }
    EXPECT_EQ(tools, 1);
    // Alt+L: the real Bluetooth and serial-port tool, created once.
    Key(h, 'L', pl::ui::kAltMod);
    Key(h, 'L', pl::ui::kAltMod);
    int bluetooth = 0;
    for (const auto& w : Windows()) {
        bluetooth += w.templateId == session::res::IDD_BLUETOOTH ? 1 : 0;
    }
    EXPECT_EQ(bluetooth, 1);
    // Openers: a posted notice unticks the box again.
    Click(h, IDC_ADVANCED);
    // The tick is cleared by the posted notice, not by the click, so the queue has to run before
    // the check.
    Settle();
    EXPECT_EQ(Check(h, IDC_ADVANCED), BST_UNCHECKED);
    Click(h, IDC_CUSTOMVOICE);
    Settle();
    EXPECT_EQ(Check(h, IDC_CUSTOMVOICE), BST_UNCHECKED);
    // The real pan/tilt window: its Cancel sends the notice.
    When(pl::test::ByTemplate(session::res::IDD_YTPARAM), [&](Hwnd yt) { Click(yt, IDCANCEL); });
    // The reaction registered above clicks Cancel in the pan/tilt window once it appears.
    Click(h, IDC_PTZSET);
    Settle();
    EXPECT_EQ(Check(h, IDC_PTZSET), BST_UNCHECKED);
    // The internet Wi-Fi search box cannot be unticked.
    SelectItem(h, IDC_DEVTYPE, 2);
    // Type 2 shows the internet Wi-Fi box, and ticking that box makes the search box usable.
    Click(h, IDC_NETWIFI);
    Click(h, IDC_NETWIFISEARCH);
    EXPECT_EQ(Check(h, IDC_NETWIFISEARCH), BST_CHECKED);
    EXPECT_EQ(dlg.wifiWindows, 1);
    // With 1386 unticked the box is disabled; its handler opens nothing and
    // ticks it again.
    Click(h, IDC_NETWIFI);
    EXPECT_FALSE(Enabled(h, IDC_NETWIFISEARCH));
    pl::ui::Button(pl::ui::GetDlgItem(h, IDC_NETWIFISEARCH)).SetCheck(BST_UNCHECKED);
    // A disabled box takes no clicks, so the handler is called directly. The tick was removed
    // first to make the handler's re-ticking visible, and the count must stay at 1.
    dlg.OnBnClickedNetWifiSearch();
    EXPECT_EQ(Check(h, IDC_NETWIFISEARCH), BST_CHECKED);
    EXPECT_EQ(dlg.wifiWindows, 1);
    dlg.EndModal();
}

TEST_F(Handlers, UntickingAnOpenerOpensNothing) {
    // The box has to start ticked for the click to be an untick.
    WriteStation(With(kStation, "badvanced=false", "badvanced=true"));
    RecordingWindow dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    ASSERT_EQ(Check(h, IDC_ADVANCED), BST_CHECKED);
    Click(h, IDC_ADVANCED);
    Settle();
    EXPECT_EQ(Check(h, IDC_ADVANCED), BST_UNCHECKED);
    dlg.EndModal();
}

// The advanced window takes the stored AF position less one: a hand-edited
// position at the bottom of the int range selects nothing (no overflow).
TEST_F(Handlers, AdvancedWindowTakesAnyStoredAfPosition) {
    // The position is INT_MIN, and taking one from it does not fit in an int. Two AF types are
    // listed, so the -1 checked below means "no selection" and not an empty list.
    WriteStation(kStation +
                 "[IRCUTmode]\r\nm0=A\r\n[AFType]\r\nType1=AF-A\r\nType2=AF-B\r\n"
                 "[PirTriggerWay]\r\np0=P\r\n[HZ]\r\nhz0=50HZ\r\n[OemDeviceName]\r\n"
                 "deviceName0=CamA\r\n[OemLDC]\r\nLDC0=L\r\n[MicrophoneType]\r\nmic0=M\r\n"
                 "[AFParamSet]\r\nCurSelect=-2147483648\r\nCurTypeIndex=-1\r\n");
    CAdvancedOEMParam dlg(nullptr);
    OpenModal(dlg);
    EXPECT_EQ(pl::ui::ComboBox(pl::ui::GetDlgItem(dlg.GetSafeHwnd(), IDC_AO_AF_LIST)).GetCurSel(),
              -1);
    dlg.EndModal();
    // The window starts background fetches that may outlast it. The test waits up to three seconds
    // for them to end, then lets the queue drain so nothing reaches a later test.
    EXPECT_TRUE(WaitFor([] { return CAdvancedOEMParam::FetchesRunning() == 0; }, 3000));
    Settle();
}

TEST_F(Handlers, SignalStandardCheck) {
    struct Case {
        const char* typed;
        // 0 leads to the refusal about the antenna type and 1 passes it.
        int antenna;
        const char* box;  // nullptr: none
        int answer;
        bool result;
        const char* stored;  // signalOut afterwards
    };
    // Shown for anything outside -99 to -1. Empty text is refused with it too, since it parses as
    // 0.
    const char* kRange = "信号强度标准值 只允许输入 -1 到 -99，请检查后重试";
    // The question names the parsed number, while the file receives the typed text. "-5x" is
    // therefore asked about as -5 and stored as "-5x".
    const char* kChanged5 =
        "当前新输入的信号强度标准值是 -5 (原信号强度标准值 -45) \r\n\r\n是否确认无误，保存当前设置 "
        "？ ";
    const char* kChanged99 =
        "当前新输入的信号强度标准值是 -99 (原信号强度标准值 -45) "
        "\r\n\r\n是否确认无误，保存当前设置 ？ ";
    const char* kChanged1 =
        "当前新输入的信号强度标准值是 -1 (原信号强度标准值 -45) \r\n\r\n是否确认无误，保存当前设置 "
        "？ ";
    // The station starts at -45. Typing -45 again is no change and asks nothing; another value in
    // range asks first. A refusal or the answer No leaves -45 in the file.
    const Case cases[] = {
        {"-5x", 1, kChanged5, IDYES, true, "-5x"},
        {"-1", 1, kChanged1, IDYES, true, "-1"},
        {"-99", 1, kChanged99, IDYES, true, "-99"},
        {"-45", 1, nullptr, 0, true, "-45"},
        {"0", 1, kRange, IDOK, false, "-45"},
        {"-100", 1, kRange, IDOK, false, "-45"},
        {"", 1, kRange, IDOK, false, "-45"},
        {"-5", 0, "请选择设备的天线类型", IDOK, false, "-45"},
        {"-5", 1, kChanged5, IDNO, false, "-45"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Written anew for each row, since an accepted row has replaced the stored -45 that the
        // next question quotes.
        WriteStation(kStation);
        CParaSetup dlg;
        Open(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        pl::ui::ComboBox(pl::ui::GetDlgItem(h, IDC_ANTENNA)).SetCurSel(c.antenna);
        pl::ui::SetWindowText(pl::ui::GetDlgItem(h, IDC_SIGNAL), c.typed);
        if (c.box != nullptr) {
            Boxes().Expect(c.box, c.answer);
        }
        EXPECT_EQ(dlg.CheckSignalStandard(), c.result);
        // IDOK marks the refusals in this table; the questions are answered with IDYES or IDNO.
        if (c.box != nullptr && c.answer == IDOK) {
            EXPECT_EQ(Boxes().shown().back().caption, "错误") << "the system's caption";
        }
        const std::string ini = Ini();
        // The line end keeps "-5" from matching a stored "-5x".
        EXPECT_NE(ini.find(std::string("signalOut=") + c.stored + "\r\n"), std::string::npos)
            << ini;
        if (c.result) {
            // The OK that wrote it stops later (a declined question): the
            // next OK finds the accepted standard in the edit, asks nothing
            // and keeps it.
            EXPECT_EQ(pl::ui::GetWindowText(pl::ui::GetDlgItem(h, IDC_SIGNAL)), c.stored);
            // No box is queued for this second call, because the typed text now equals the stored
            // one.
            EXPECT_TRUE(dlg.CheckSignalStandard());
            EXPECT_NE(Ini().find(std::string("signalOut=") + c.stored + "\r\n"), std::string::npos);
        }
        dlg.EndModal();
        // An answer left over would mean that the expected box never came. The reset then keeps
        // this row's boxes out of the next row.
        EXPECT_TRUE(Boxes().Unused().empty());
        Boxes().Reset();
    }
}

TEST_F(Handlers, CustomerNameIsCleanedAndNamesTheLogFolder) {
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    // Without a customer name the folder is the plain log folder, with no subfolder.
    EXPECT_EQ(Text(h, IDC_SNFOLDER), cfg::ProgramFolder() + "\\log");
    Boxes().Expect("客户名称必须符合文件命名规则", IDOK);
    // Setting the text triggers the change handler. It removes the "/" and writes "ab" back, which
    // triggers the handler a second time.
    pl::ui::SetWindowText(pl::ui::GetDlgItem(h, IDC_CUSTOMERNAME), "a/b");
    Settle();
    EXPECT_EQ(Text(h, IDC_CUSTOMERNAME), "ab");
    EXPECT_EQ(Text(h, IDC_SNFOLDER), cfg::ProgramFolder() + "\\log\\ab");
    const auto shown = Boxes().shown();
    ASSERT_EQ(shown.size(), 2u) << "the login notice, then one: the second pass finds nothing";
    EXPECT_THAT(shown[1].caption, qvtest::GbkEq("信息"));
    EXPECT_EQ(shown[1].flags & MB_ICONINFORMATION, MB_ICONINFORMATION);
    dlg.EndModal();
}

}  // namespace
}  // namespace settingswin

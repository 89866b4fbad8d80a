// What the settings window shows when it opens: the rows that follow the
// device type, the lists and their selections, the boxes loaded with their
// own switch tests, the lock before and after unlocking, and a missing file.
#include <gtest/gtest.h>

#include "pl/secrets.h"
#include "pl/ui/controls.h"
#include "pl/ui/templates.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "settings/stationini.h"
#include "settingswin_fixture.h"

namespace settingswin {
namespace {

using namespace pl;
using namespace settings::res;
using pl::ui::Hwnd;

// Drives a settings window over a station file built from kStation and reads the resulting state
// back through control ids. The usual path is With to swap one piece of the file's text,
// WriteStation, Open, checks on the window handle, then EndModal. The file has to be in place
// before Open, because the window takes its values while opening. Anything that appears during
// opening or inside a click, such as a message box or the password dialog, needs its answer
// registered beforehand. The secrets path is shared beyond a single window, so it is set back
// after each test.
class Opening : public SettingsWindowTest {
  protected:
    // The unlocking test points the secrets path at a file in its own temporary folder. The path
    // is set through a free function and not held by the fixture, so without this reset a later
    // test would still look there.
    void TearDown() override {
        pl::SetSecretsFilePath("");
        SettingsWindowTest::TearDown();
    }
    // A drop list of the test's own in the window.
    static Hwnd CreateCombo(CParaSetup& dlg, int id) {
        pl::ui::CtlSpec spec{id, pl::ui::Ctl::DropList, "", {}, WS_VISIBLE};
        return pl::ui::CreateControl(dlg.GetSafeHwnd(), spec, RECT{0, 0, 80, 120});
    }
};

// The stored connection mode matters for type 0 here: mode 0 leaves the IP and port row open and
// mode 1 closes it, with the other rows the same. Types 1 to 4 are run with mode 0 only.
TEST_F(Opening, DeviceTypeRowsFollowTheStoredType) {
    struct Case {
        const char* name;
        const char* type;
        const char* mode;
        bool wirelessRow;  // 1201/1203 enabled
        bool wiredNic;     // 1062 enabled
        bool ipPort;       // 1099/1220/1221 enabled
        bool pirRows;      // 1070/1216/1223, 1224/1226/1111 enabled
        bool routerRows;   // 1372 enabled
    };
    const Case cases[] = {
        {"type 0 mode 0", "0", "0", true, false, true, true, true},
        {"type 0 mode 1", "0", "1", true, false, false, true, true},
        {"type 1", "1", "0", false, true, true, true, false},
        {"type 2", "2", "0", false, true, true, false, false},
        {"type 3", "3", "0", false, true, false, true, true},
        {"type 4", "4", "0", false, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two replacements are chained: the second works on the result of the first, so the
        // file holds both the row's type and its mode. For the value "0" a replacement puts back
        // the same text.
        std::string file =
            With(kStation, "iDeviceTypeIndex=0", std::string("iDeviceTypeIndex=") + c.type);
        file =
            With(file, "iWirelessConnectIndex=0", std::string("iWirelessConnectIndex=") + c.mode);
        WriteStation(file);
        CParaSetup dlg;
        Open(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        EXPECT_EQ(ComboItems(h, IDC_DEVTYPE).size(), 5u);
        // The stored type is also the position in the list, so type "3" has to show the fourth of
        // the five entries. A reordered list would break this even with the right texts in it.
        EXPECT_EQ(Text(h, IDC_DEVTYPE), ComboItems(h, IDC_DEVTYPE)[std::stoi(c.type)]);
        EXPECT_EQ(Enabled(h, IDC_WIRELESS), c.wirelessRow);
        EXPECT_EQ(Enabled(h, IDC_LBL_WIRELESS), c.wirelessRow);
        EXPECT_EQ(Enabled(h, IDC_WIREDNIC), c.wiredNic);
        // A closed wired row must also show a clear box, whatever the file holds. Where the row is
        // open, only its enabled state is checked.
        if (!c.wiredNic) {
            EXPECT_EQ(Check(h, IDC_WIREDNIC), BST_UNCHECKED) << "bNetwork=true is overridden";
        }
        EXPECT_EQ(Enabled(h, IDC_LBL_DEVIP), c.ipPort);
        EXPECT_EQ(Enabled(h, IDC_DEVPORT), c.ipPort);
        // These six controls switch together, so one flag covers them. The id is streamed into the
        // message because a failure inside the loop would not otherwise tell which control was
        // wrong.
        for (int id : {IDC_PIRDEBUG, IDC_PIR, IDC_STITCHING, IDC_SHOWAREA, IDC_AUDIOSTREAM,
                       IDC_PIRTRIGGER}) {
            EXPECT_EQ(Enabled(h, id), c.pirRows) << id;
        }
        // Only type 2 comes here. Disabling is not enough for it: the two boxes are cleared, the
        // area list moves to its second entry, the SD card control closes, and IDC_NETWIFI
        // appears, which stays hidden for the other types.
        if (!c.pirRows) {
            EXPECT_EQ(Check(h, IDC_PIR), BST_UNCHECKED);
            EXPECT_EQ(Check(h, IDC_STITCHING), BST_UNCHECKED);
            EXPECT_THAT(Text(h, IDC_SHOWAREA), qvtest::GbkEq("中心")) << "the second entry";
            EXPECT_FALSE(Enabled(h, IDC_SDCARD));
            EXPECT_TRUE(Visible(h, IDC_NETWIFI));
        } else {
            EXPECT_FALSE(Visible(h, IDC_NETWIFI));
        }
        EXPECT_EQ(Enabled(h, IDC_ROUTERTYPE), c.routerRows);
        // This text is expected for each type, also where the address row is disabled, so it does
        // not depend on the branch taken above.
        EXPECT_EQ(Text(h, IDC_DEVIP), "SmartMode") << "DevIP is never loaded";
        EXPECT_FALSE(Enabled(h, IDC_DEVID));
        EXPECT_FALSE(Enabled(h, IDC_ENCRYPTION));
        // The window is ended inside the loop, so the next row rewrites the station file and opens
        // a fresh window instead of seeing state left by this one.
        dlg.EndModal();
    }
}

// Each row changes one piece of the station text and brings its own check. The expectations after
// that check are common and must hold whatever the row changed.
TEST_F(Opening, ListsTitleAndSingleRows) {
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        // The lambdas capture nothing and so have no fixture of their own; the running test hands
        // itself in as the first argument to give them Text, Check and Visible.
        std::function<void(Opening&, Hwnd)> check;
    };
    // Several rows sit on either side of a limit: "a.cfg" has 5 characters and stays out, "ab.cfg"
    // has 6 and is shown. Rows whose two texts are equal leave kStation unchanged and test the
    // value it already holds, as with bHavePR=1.
    const Case cases[] = {
        {"lastConf of 5 characters stays out", "lastConf=@DIR@/conf/model-a.conf", "lastConf=a.cfg",
         [](Opening& t, Hwnd h) { EXPECT_EQ(t.Text(h, IDC_MODELCONF), ""); }},
        {"lastConf of 6 characters is shown", "lastConf=@DIR@/conf/model-a.conf", "lastConf=ab.cfg",
         [](Opening& t, Hwnd h) { EXPECT_EQ(t.Text(h, IDC_MODELCONF), "ab.cfg"); }},
        {"label index without its key selects entry 0", "lablePrintIndex=1", "lablePrintIndex=3",
         [](Opening& t, Hwnd h) { EXPECT_THAT(t.Text(h, IDC_LABELLIST), qvtest::GbkEq("无")); }},
        {"label index with its key", "lablePrintIndex=1", "lablePrintIndex=2",
         [](Opening& t, Hwnd h) { EXPECT_EQ(t.Text(h, IDC_LABELLIST), "DLW_IPC"); }},
        {"format wins over delete", "bSDVideoDel=0\r\nbSDFormat=0", "bSDVideoDel=1\r\nbSDFormat=1",
         [](Opening& t, Hwnd h) {
             // Both switches are stored as 1, yet only one box may end up ticked. Checking the
             // second box as well proves the two exclude each other, not just that formatting was
             // loaded.
             EXPECT_EQ(t.Check(h, IDC_FORMATSD), BST_CHECKED);
             EXPECT_EQ(t.Check(h, IDC_DELRECORDS), BST_UNCHECKED);
         }},
        // 1292 "白光灯自动灭模式" is the inverse of bOnOffModeWhiteLight == 1.
        {"white light auto-off mode 1 leaves the box clear", "bOnOffModeWhiteLight=1",
         "bOnOffModeWhiteLight=1",
         [](Opening& t, Hwnd h) { EXPECT_EQ(t.Check(h, IDC_WLIGHTAUTOOFF), BST_UNCHECKED); }},
        {"white light auto-off mode 0 ticks", "bOnOffModeWhiteLight=1", "bOnOffModeWhiteLight=0",
         [](Opening& t, Hwnd h) { EXPECT_EQ(t.Check(h, IDC_WLIGHTAUTOOFF), BST_CHECKED); }},
        {"white light auto-off mode 2 ticks", "bOnOffModeWhiteLight=1", "bOnOffModeWhiteLight=2",
         [](Opening& t, Hwnd h) { EXPECT_EQ(t.Check(h, IDC_WLIGHTAUTOOFF), BST_CHECKED); }},
        {"white light auto-off missing reads 1", "bOnOffModeWhiteLight=1\r\n", "",
         [](Opening& t, Hwnd h) { EXPECT_EQ(t.Check(h, IDC_WLIGHTAUTOOFF), BST_UNCHECKED); }},
        {"photo sensor 1 ticks", "bHavePR=1", "bHavePR=1",
         [](Opening& t, Hwnd h) { EXPECT_EQ(t.Check(h, IDC_PHOTOSENSOR), BST_CHECKED); }},
        {"photo sensor only for exactly 1", "bHavePR=1", "bHavePR=2",
         [](Opening& t, Hwnd h) { EXPECT_EQ(t.Check(h, IDC_PHOTOSENSOR), BST_UNCHECKED); }},
        {"PIR trigger starts at its first entry whatever is stored", "iPIRTriggerIndex=1",
         "iPIRTriggerIndex=1",
         [](Opening& t, Hwnd h) { EXPECT_THAT(t.Text(h, IDC_PIRTRIGGER), qvtest::GbkEq("移动")); }},
        {"signal standard of the outdoor antenna", "Antenna=1", "Antenna=1",
         [](Opening& t, Hwnd h) {
             // The antenna list itself is hidden, as checked for all rows below, so the effect of
             // the stored antenna is read from the signal box.
             EXPECT_EQ(t.Text(h, IDC_SIGNAL), "-45");
             EXPECT_TRUE(t.Visible(h, IDC_SIGNAL));
         }},
        {"the version box shows the stored version", "bDevVersion=false", "bDevVersion=true",
         [](Opening& t, Hwnd h) {
             // The row changes only the switch, so the number shown has to come from the rest of
             // the station text.
             EXPECT_TRUE(t.Visible(h, IDC_VERSIONNO));
             EXPECT_EQ(t.Text(h, IDC_VERSIONNO), "1.2.3");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteStation(With(kStation, c.from, c.to));
        CParaSetup dlg;
        Open(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        c.check(*this, h);
        // With no platform login the title ends in a space. After a login or logout the login
        // state follows in brackets, which the platform login tests look for at the end of the
        // title.
        EXPECT_THAT(dlg.GetWindowText(), ::testing::StartsWith("Quorvex-Mult"));
        EXPECT_EQ(dlg.GetWindowText().back(), ' ');
        EXPECT_EQ(ComboItems(h, IDC_ROUTERTYPE).size(), 2u);
        EXPECT_EQ(ComboItems(h, IDC_ANTENNA).size(), 3u);
        EXPECT_FALSE(Visible(h, IDC_ANTENNA));
        EXPECT_FALSE(Visible(h, IDC_PRINT));
        dlg.EndModal();
    }
}

// Calls the two fill methods directly on lists made by the test, so that their results do not mix
// with what opening put into the window's own lists.
TEST_F(Opening, PairSectionsStayAlignedAndAppLinksShowTheirKeys) {
    // Only two of the four maker lines are complete. The second has no code and M03 has no name,
    // so both must be left out of both lists; dropping a line from just one would shift the
    // entries, and a name would then point at the wrong code. The M04 line also shows that blanks
    // around the key are trimmed.
    WriteStation(std::string(kStation) +
                 "[Maker]\r\nM01=甲公司\r\n =无码\r\nM03=\r\nM04 = 丁公司 \r\n"
                 "[ODMAppLink]\r\nAppOne=http://a\r\nAppTwo=http://b\r\n");
    CParaSetup dlg;
    Open(dlg);
    pl::ui::ComboBox values(CreateCombo(dlg, 9001));
    pl::ui::ComboBox keys(CreateCombo(dlg, 9002));
    dlg.FillComboPairFromSection("Maker", values, keys);
    EXPECT_EQ(ComboItems(dlg.GetSafeHwnd(), 9001).size(), 2u);
    EXPECT_EQ(ComboItems(dlg.GetSafeHwnd(), 9002), (std::vector<std::string>{"M01", "M04"}));
    // Filling does not select anything, so the list's text stays empty until a caller picks an
    // entry.
    EXPECT_THAT(Text(dlg.GetSafeHwnd(), 9001), ::testing::IsEmpty());
    pl::ui::ComboBox apps(CreateCombo(dlg, 9003));
    // The single-list fill takes the keys, so the links behind AppOne and AppTwo do not show up as
    // entries.
    dlg.FillComboFromSection("ODMAppLink", apps);
    EXPECT_EQ(ComboItems(dlg.GetSafeHwnd(), 9003), (std::vector<std::string>{"AppOne", "AppTwo"}));
    dlg.EndModal();
}

TEST_F(Opening, LockedWindowOpensItsGroupsOnlyAfterUnlocking) {
    // The path must be set before the secret is stored, so that the hash goes into the test's own
    // file and the window finds it there when the password is entered.
    pl::SetSecretsFilePath(tmp_.Path("station-secrets.ini"));
    ASSERT_TRUE(pl::SetSecret("SettingsUnlockPassword", pl::HashSecret("open-sesame", 1000)));
    // Besides the lock itself, the replacement turns on the switches for the language and video
    // stream groups. Unlocking opens a group only if its own switch allows it, which is why
    // IDC_ADVANCED, not switched on here, is still closed at the end.
    WriteStation(With(kStation, "bSettingsDisable=false",
                      "bSettingsDisable=true\r\nbLanguagEnabled=true\r\nbVideoStreamEnabled=true"));
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    EXPECT_TRUE(Enabled(h, IDC_UNLOCK));
    for (int id : {IDC_CHANGESOUND, IDC_SOUNDTYPE, IDC_RECORDSTREAM, IDC_RECORDSTREAMLIST,
                   IDC_IDBELONG, IDC_DEVID, IDC_DEVTYPE, IDC_ROUTERTYPE}) {
        EXPECT_FALSE(Enabled(h, id)) << id;
    }
    EXPECT_TRUE(Enabled(h, IDC_MODELCONF)) << "outside the lock table";
    EXPECT_TRUE(Enabled(h, IDC_LABELLIST));
    // The password dialog runs inside the click on the unlock button, so its answer has to be
    // registered first. The action types the plain password, while the secrets file holds only its
    // hash.
    When(pl::test::ByTemplate(162), [&](Hwnd auth) {
        pl::ui::SetWindowText(pl::ui::GetDlgItem(auth, 1374), "open-sesame");
        Click(auth, IDOK);
    });
    Click(h, IDC_UNLOCK);
    EXPECT_TRUE(dlg.Unlocked());
    for (int id :
         {IDC_CHANGESOUND, IDC_SOUNDTYPE, IDC_RECORDSTREAM, IDC_RECORDSTREAMLIST, IDC_IDBELONG}) {
        EXPECT_TRUE(Enabled(h, id)) << id;
    }
    EXPECT_FALSE(Enabled(h, IDC_DEVID)) << "always locked";
    EXPECT_FALSE(Enabled(h, IDC_ADVANCED)) << "its switch is off by default";
    // Once unlocked, the button has nothing more to do and closes, the reverse of its state just
    // after opening.
    EXPECT_FALSE(Enabled(h, IDC_UNLOCK));
    dlg.EndModal();
}

// The comparison of bSettingsDisable is exact, so "True" leaves the window open. This differs from
// bRecordIDBelong, which the ownership tests accept as "TRUE".
TEST_F(Opening, OnlyAnExactTrueLocks) {
    WriteStation(With(kStation, "bSettingsDisable=false", "bSettingsDisable=True"));
    CParaSetup dlg;
    Open(dlg);
    EXPECT_TRUE(Enabled(dlg.GetSafeHwnd(), IDC_DEVTYPE));
    EXPECT_FALSE(Enabled(dlg.GetSafeHwnd(), IDC_UNLOCK)) << "created disabled";
    dlg.EndModal();
}

TEST_F(Opening, MissingStationFileSaysSoOnceAndShowsDefaults) {
    ::unlink(IniPath().c_str());
    // The box comes up while the window opens, so the expected text and the OK that answers it are
    // registered before Open.
    Boxes().Expect("配置文件不存在！请检查后 重启软件重试！", IDOK);
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    const auto shown = Boxes().shown();
    // A second box would mean the missing file was reported twice. The check is fatal because the
    // next line reads the first entry.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].caption, "错误") << "the program's name";
    // The device types come from the station file, so without it the list is empty. The port, the
    // MAC check and the extend box below have defaults of their own and still show values.
    EXPECT_TRUE(ComboItems(h, IDC_DEVTYPE).empty());
    EXPECT_EQ(Text(h, IDC_DEVPORT), "80");
    EXPECT_EQ(Text(h, IDC_MACCHECK), "0a:6e:c3");
    EXPECT_EQ(Check(h, IDC_EXTENDCODE), BST_CHECKED) << "bUseExtendUID defaults to 1";
    dlg.EndModal();
    // Read after the window has ended, so the defaults shown above must not have been saved as a
    // new station file at any point up to and including the closing.
    EXPECT_FALSE(qvtest::ReadFile(IniPath()).has_value()) << "opening writes nothing";
}

}  // namespace
}  // namespace settingswin

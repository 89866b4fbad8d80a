// The card buttons of the dialog with a connected router (the simulator on
// loopback) and temporary folders standing in for the inserted cards:
// general, battery and pan/tilt files, the address counter across clicks,
// the allocation mode, the append import and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "camsim/camera.h"
#include "dialog_fixture.h"
#include "pl/file.h"
#include "pl/path.h"
#include "pl/profile.h"
#include "system_recorder.h"

namespace briskotest {
namespace {

using qvtest::GbkEq;
using ::testing::HasSubstr;

// Adds two things to the base fixture: router_, a simulator the dialog reaches over real HTTP, and
// cards_, the list of inserted cards the dialog is given. A test writes config.ini and its
// folders, calls AddCards and then OpenWithCards, because the dialog takes its settings at start.
// The addresses expected on the cards begin with 127.0.0 because the simulated router is at
// 127.0.0.1.
class BriskoCardsTest : public BriskoDialogTest {
  protected:
    void SetUp() override {
        BriskoDialogTest::SetUp();
        // The channel of a REPEATER, the model OpenWithCards reports, is read from this path;
        // without the resource the channel edit would stay empty and the wait in OpenWithCards
        // would fail.
        router_.AddJsonResource("/netsdk/network/interface/4/Wireless",
                                R"({"accessPointMode":{"wirelessApMode80211nChannel":"6"}})");
        ASSERT_EQ(router_.Start("127.0.0.1"), 0);
        cards_ = std::make_shared<SystemRecorder>();
    }
    void AddCards(int n) {
        for (int i = 0; i < n; ++i) {
            // Folder numbers go on from the cards already listed, so a card's number equals its
            // index in cards_; device letters begin at b on each call. AddCards(2) on an empty
            // list gives card0 on /dev/sdb1 and card1 on /dev/sdc1.
            const std::string path = tmp_.Path("card" + std::to_string(cards_->cards.size()));
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
            cards_->cards.push_back({"/dev/sd" + std::string(1, char('b' + i)) + "1", path, {}});
        }
    }
    // Opens the dialog with the test's cards in its environment, which has to be complete before
    // the dialog is constructed. With connect false no router answer is queued and the dialog
    // stays unconnected.
    Hwnd OpenWithCards(bool connect = true) {
        brisko::BriskoEnvironment env = Env(Real({kLocal}));
        env.system = cards_;
        dlg_ = std::make_unique<brisko::CBriskoDlg>(std::move(env));
        OpenModal(*dlg_);
        EXPECT_TRUE(Clock().WaitForSleepers(1));
        Settle();
        const Hwnd h = dlg_->GetSafeHwnd();
        if (connect) {
            net_->Queue(kLocal, RouterReply("REPEATER", "127.0.0.1", router_.PortText()));
            Pass();
            // The channel comes through a real loopback request, which the manual clock does not
            // drive. A filled channel edit shows that both the connection and the read are done.
            EXPECT_TRUE(WaitFor([&] { return !Text(h, IDC_ROUTER_CHANNEL).empty(); }));
        }
        return h;
    }
    // A file that cannot be read gives "<missing>", so a comparison fails with readable text and a
    // test can also expect that a file is absent.
    std::string CardFile(int card, const std::string& name) {
        return qvtest::ReadFile(cards_->cards[static_cast<std::size_t>(card)].mountPath + "/" +
                                name)
            .value_or("<missing>");
    }
    // The ssid and psk are those of RouterReply. Card files are compared to the byte, with CR LF
    // ends and the closing blank line.
    static std::string Ini(const std::string& ip, const std::string& gw) {
        return "[wifi]\r\nssid=QV_TEST_AP\r\npsk=ap-pass-1\r\nip=" + ip + "\r\ngw=" + gw +
               "\r\n\r\n";
    }
    std::string Config() { return tmp_.Path("config.ini"); }

    camsim::Camera router_;
    std::shared_ptr<SystemRecorder> cards_;
};

TEST_F(BriskoCardsTest, GeneralFilesNumberTheCardsAndTheCounterGoesOn) {
    WriteConfig("[Range]\r\nipBegin=10\r\nipEnd=15\r\n[Config]\r\nipCount=14\r\n");
    AddCards(3);
    const Hwnd h = OpenWithCards();
    // The counter starts at 14 in the range 10 to 15: the cards get 14 and 15, then the number
    // wraps to 10, and 11 is stored as the next one to give.
    Click(h, IDC_GENERATE_GENERAL);
    Settle();
    EXPECT_EQ(CardFile(0, "production_test.ini"), Ini("127.0.0.14", "127.0.0.1"));
    EXPECT_EQ(CardFile(1, "production_test.ini"), Ini("127.0.0.15", "127.0.0.1"));
    EXPECT_EQ(CardFile(2, "production_test.ini"), Ini("127.0.0.10", "127.0.0.1"));
    // Comparing the whole file shows that only the ipCount value changed and the rest kept its
    // text and order.
    EXPECT_EQ(qvtest::ReadFile(Config()),
              "[Range]\r\nipBegin=10\r\nipEnd=15\r\n[Config]\r\nipCount=11\r\n");
    EXPECT_THAT(Log(),
                HasSubstr("开始定位SD卡...\r\n开始尝试写入配置...\r\n[wifi]\r\nssid=QV_TEST_AP"
                          "\r\npsk=ap-pass-1\r\nip=127.0.0.14\r\ngw=127.0.0.1\r\n"));
    SavePng(h, "brisko_cards.png");
    // The second click updates the same files in place with the next numbers.
    Click(h, IDC_GENERATE_GENERAL);
    Settle();
    // The three cards take 11, 12 and 13, so the stored counter becomes 14.
    EXPECT_EQ(CardFile(0, "production_test.ini"), Ini("127.0.0.11", "127.0.0.1"));
    EXPECT_EQ(pl::ProfileInt(Config(), "Config", "ipCount", -1), 14);
}

TEST_F(BriskoCardsTest, AllocationModeChangeRestartsTheCounterAndTheBatteryFileStaysClassic) {
    WriteConfig("[Range]\r\nipBegin=10\r\nipEnd=20\r\n[Config]\r\nipCount=17\r\n");
    AddCards(1);
    const Hwnd h = OpenWithCards();
    // Entry 1 is the compatible mode, whose caption names the series 11, 22. Switching to it saves
    // the mode and sets the counter from 17 back to ipBegin, 10.
    SelectItem(h, IDC_ALLOC_MODE, 1);
    Settle();
    EXPECT_THAT(Log(), HasSubstr("IP分配模式切换成功，IP计数已重新初始化...\r\n"));
    EXPECT_EQ(pl::ProfileInt(Config(), "IP_DISTRIBUTION", "COMPATRIBLE_IP", -1), 1);
    EXPECT_EQ(pl::ProfileInt(Config(), "Config", "ipCount", -1), 10);

    Click(h, IDC_GENERATE_BATTERY);
    Settle();
    // The battery file takes the plain number 10 in spite of the mode, and its gateway is the
    // station's own address instead of the router's.
    EXPECT_EQ(CardFile(0, "production_test.ini"), Ini("127.0.0.10", kLocal));
    Click(h, IDC_GENERATE_GENERAL);
    Settle();
    // After the battery file the general file gets 22, the second value of the mode's series, and
    // not 11. It replaces the battery file, as both have the same name.
    EXPECT_EQ(CardFile(0, "production_test.ini"), Ini("127.0.0.22", "127.0.0.1"));
}

TEST_F(BriskoCardsTest, PanTiltFileOnEveryCardAndTheVendorTreeAfterIt) {
    // Yaotouji=1 enables the pan/tilt button, which is disabled by default.
    WriteConfig(
        "[Button]\r\nYaotouji=1\r\n[Range]\r\nipBegin=10\r\nipEnd=15\r\n[Config]\r\nipCount="
        "10\r\n");
    // The dialog finds its placement folders in the program folder, which Env sets to tmp_. The
    // name is joined with backslashes, so a plain file write needs NativePath first.
    const std::string vendor = tmp_.path() + "\\富瀚文件放置处";
    ASSERT_TRUE(pl::CreateDirectoryTree(vendor + "\\bin"));
    ASSERT_TRUE(qvtest::WriteFile(pl::NativePath(vendor + "\\bin\\tool"), "vendor-tool"));
    AddCards(2);
    const Hwnd h = OpenWithCards();
    SelectItem(h, IDC_PTZ_IP_MODE, 1);
    Click(h, IDC_GENERATE_PTZ);
    Settle();
    for (int card = 0; card < 2; ++card) {
        // The cards start empty, so the dialog has to create the wifi folder itself. The text ends
        // after GATEWAY without a line break.
        EXPECT_EQ(CardFile(card, "wifi/ifcfg.wlan0"),
                  "DHCP=no\r\nDHCP_DNS=yes\r\nWIFI_SSID=QV_TEST_AP\r\nWIFI_PSK=ap-pass-1\r\n"
                  "WIFI_KEY_MGMT=WPA2-PSK\r\nIP=127.0.0." +
                      std::to_string(10 + card) + "\r\nNETMASK=255.255.255.0\r\nGATEWAY=127.0.0.1");
        EXPECT_EQ(CardFile(card, "bin/tool"), "vendor-tool");
    }
    EXPECT_THAT(Log(), HasSubstr("WIFI_SSID=QV_TEST_AP"));
}

TEST_F(BriskoCardsTest, PanTiltCardWhoseFileCannotBeOpenedGetsNoVendorTree) {
    WriteConfig("[Button]\r\nYaotouji=1\r\n");
    const std::string vendor = tmp_.path() + "\\富瀚文件放置处";
    ASSERT_TRUE(pl::CreateDirectoryTree(vendor));
    ASSERT_TRUE(qvtest::WriteFile(pl::NativePath(vendor + "\\tool"), "vendor-tool"));
    AddCards(1);
    // A plain file named "wifi" stands where the folder should be.
    ASSERT_TRUE(qvtest::WriteFile(cards_->cards[0].mountPath + "/wifi", "x"));
    const Hwnd h = OpenWithCards();
    Click(h, IDC_GENERATE_PTZ);
    Settle();
    // The log asks the operator to format the card first. The absent tool shows that the vendor
    // tree is copied only once the address file could be opened.
    EXPECT_THAT(Log(), HasSubstr("请先格式化"));
    EXPECT_EQ(CardFile(0, "tool"), "<missing>");
}

TEST_F(BriskoCardsTest, AppendImportCopiesThePlacementFolderFirst) {
    const std::string folder = tmp_.path() + "\\文件放置处";
    ASSERT_TRUE(pl::CreateDirectoryTree(folder));
    ASSERT_TRUE(qvtest::WriteFile(pl::NativePath(folder + "\\.autorun"), "run"));
    AddCards(2);
    const Hwnd h = OpenWithCards();
    // With the box ticked, a generate click imports the placement folder before it writes the
    // configuration; the order of the log lines below proves the sequence.
    dlg_->CheckDlgButton(IDC_APPEND_IMPORT, 1);
    Click(h, IDC_GENERATE_GENERAL);
    Settle();
    EXPECT_EQ(CardFile(0, ".autorun"), "run");
    EXPECT_EQ(CardFile(1, ".autorun"), "run");
    EXPECT_THAT(Log(), HasSubstr("正在导入文件，请耐心等候...\r\n一键导入配置SD卡成功...\r\n"
                                 "开始尝试写入配置...\r\n"));
}

TEST_F(BriskoCardsTest, RefusalsTouchNoCard) {
    WriteConfig("[Button]\r\nYaotouji=1\r\n");
    AddCards(1);
    // A card is present but no router, so the refusal concerns the router alone. The exact match
    // after each click also shows that a refusal replaces the log instead of adding to it.
    Hwnd h = OpenWithCards(false);
    for (int id : {IDC_GENERATE_GENERAL, IDC_GENERATE_BATTERY, IDC_GENERATE_PTZ}) {
        Click(h, id);
        Settle();
        EXPECT_THAT(Log(), GbkEq("请先连接IPC路由器...\r\n"));
    }
    Close();
    // The reverse case: a connected router and no card.
    cards_->cards.clear();
    h = OpenWithCards();
    for (int id : {IDC_GENERATE_GENERAL, IDC_GENERATE_BATTERY, IDC_GENERATE_PTZ}) {
        Click(h, id);
        Settle();
        EXPECT_THAT(Log(), GbkEq("定位失败，请先插入SD卡...\r\n"));
    }
    // The card's folder is still on disk although the list is empty, so a general or battery file
    // written by an earlier click would be found here. CardFile cannot be used, as it indexes the
    // list.
    EXPECT_FALSE(pl::FileExists(tmp_.Path("card0/production_test.ini")));
}

TEST_F(BriskoCardsTest, ModesExcludeEachOtherAndSetTheCaptions) {
    // qicunping=0 disables the screen mode. The view button starts disabled too, but the Nelto
    // mode enables it even with this setting.
    WriteConfig("[Button]\r\nqicunping=0\r\n");
    Hwnd h = OpenWithCards(false);
    EXPECT_FALSE(Enabled(h, IDC_VIEW_SCREEN_FILE));
    Click(h, IDC_NELTO_MODE);
    Settle();
    EXPECT_TRUE(Enabled(h, IDC_VIEW_SCREEN_FILE));
    EXPECT_TRUE(Visible(h, IDC_NELTO_PROCESS));
    EXPECT_EQ(
        ComboItems(h, IDC_NELTO_PROCESS),
        (std::vector<std::string>{"半成品测试", "调焦测试", "吞吐量测试", "成品测试", "老化测试"}));
    EXPECT_THAT(Text(h, IDC_IMPORT_CONFIG), GbkEq("一键导入Nelto配置"));
    EXPECT_THAT(Text(h, IDC_VIEW_SCREEN_FILE), GbkEq("查看SD卡Nelto文件"));
    EXPECT_EQ(pl::ProfileInt(Config(), "RecordSetting", "NeltoCheckBox", -1), 1);
    // The stored value is the zero-based entry: 2 is 吞吐量测试.
    SelectItem(h, IDC_NELTO_PROCESS, 2);
    Settle();
    EXPECT_EQ(pl::ProfileInt(Config(), "RecordSetting", "NeltoItemSelect", -1), 2);
    Close();

    // The Nelto mode and its process survive the restart; the screen mode is
    // allowed now.
    WriteConfig("[RecordSetting]\r\nNeltoCheckBox=1\r\nNeltoItemSelect=2\r\n");
    h = OpenWithCards(false);
    EXPECT_EQ(Check(h, IDC_NELTO_MODE), 1u);
    EXPECT_EQ(ComboItems(h, IDC_NELTO_PROCESS).size(), 5u);
    EXPECT_THAT(Text(h, IDC_NELTO_PROCESS), GbkEq("吞吐量测试"));
    // The rewritten file has no [Button] section, so the screen mode has its default, enabled.
    // Turning it on unticks the Nelto mode, hides the process combo and brings its own captions.
    Click(h, IDC_SCREEN_MODE);
    Settle();
    EXPECT_EQ(Check(h, IDC_NELTO_MODE), 0u);
    EXPECT_FALSE(Visible(h, IDC_NELTO_PROCESS));
    EXPECT_FALSE(Visible(h, IDC_NELTO_PROCESS_LABEL));
    EXPECT_THAT(Text(h, IDC_OPEN_PLACEMENT), GbkEq("打开七寸屏文件放置处"));
    EXPECT_THAT(Text(h, IDC_IMPORT_CONFIG), GbkEq("一键导入七寸屏配置"));
    EXPECT_TRUE(Enabled(h, IDC_VIEW_SCREEN_FILE));

    Click(h, IDC_NELTO_MODE);
    Settle();
    EXPECT_EQ(Check(h, IDC_SCREEN_MODE), 0u);
    // A second click on the ticked Nelto box leaves both modes off: the neutral captions return,
    // the view button is disabled and the setting is stored as 0.
    Click(h, IDC_NELTO_MODE);
    Settle();
    EXPECT_THAT(Text(h, IDC_OPEN_PLACEMENT), GbkEq("打开文件放置处"));
    EXPECT_THAT(Text(h, IDC_IMPORT_CONFIG), GbkEq("一键导入配置"));
    EXPECT_FALSE(Enabled(h, IDC_VIEW_SCREEN_FILE));
    EXPECT_EQ(pl::ProfileInt(Config(), "RecordSetting", "NeltoCheckBox", -1), 0);
}

TEST_F(BriskoCardsTest, NeltoImportWritesAPreparedCardAloneAndCopiesTheFolderToTheOthers) {
    WriteConfig("[RecordSetting]\r\nNeltoCheckBox=1\r\nNeltoItemSelect=1\r\n");
    // The value of Parm1 is all that follows its first equals sign, testDevNum=0. The 0 gives way
    // to a number counted from BeginNum: 2 for the first card, 3 for the second.
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("NeltoConfig.ini"),
                                  "[image]\r\nBeginNum=2\r\nEndNum=5\r\nParm0=[image]\r\n"
                                  "Parm1=testDevNum=0\r\n"));
    const std::string folder = tmp_.path() + "\\Nelto文件放置处";
    ASSERT_TRUE(pl::CreateDirectoryTree(folder));
    ASSERT_TRUE(qvtest::WriteFile(pl::NativePath(folder + "\\Nelto_autorun.sh"), "run"));
    AddCards(2);
    const std::string prepared = cards_->cards[0].mountPath;
    // With the script, sd_autorun.conf and the ipc_test folder in place the card counts as
    // prepared: it gets only its production_test.ini and its own script stays "mine".
    ASSERT_TRUE(qvtest::WriteFile(prepared + "/Nelto_autorun.sh", "mine"));
    ASSERT_TRUE(qvtest::WriteFile(prepared + "/sd_autorun.conf", "conf"));
    ASSERT_EQ(::mkdir((prepared + "/ipc_test").c_str(), 0755), 0);
    const Hwnd h = OpenWithCards(false);
    Click(h, IDC_IMPORT_CONFIG);
    Settle();
    EXPECT_EQ(CardFile(0, "production_test.ini"), "[image]\r\ntestDevNum=2\r\n");
    EXPECT_EQ(CardFile(0, "Nelto_autorun.sh"), "mine");
    EXPECT_EQ(CardFile(1, "production_test.ini"), "[image]\r\ntestDevNum=3\r\n");
    EXPECT_EQ(CardFile(1, "Nelto_autorun.sh"), "run");
    EXPECT_THAT(Log(), GbkEq("正在导入文件，请耐心等候...\r\n[image]\r\ntestDevNum=2\r\n[image]\r\n"
                             "testDevNum=3\r\n一键导入配置SD卡成功...\r\n"));
}

TEST_F(BriskoCardsTest, ScreenImportPatchesTheFolderWithTheRouterAndCopiesIt) {
    const std::string folder = tmp_.path() + "\\七寸屏文件放置处";
    ASSERT_TRUE(pl::CreateDirectoryTree(folder));
    // The values x and y stand where the router's network name and key belong.
    ASSERT_TRUE(qvtest::WriteFile(pl::NativePath(folder + "\\testlist"),
                                  R"({"TestList":[{"wifi":{"essid":"x","psk":"y"}}]})"));
    AddCards(1);
    const Hwnd h = OpenWithCards();
    Click(h, IDC_SCREEN_MODE);
    Settle();
    ASSERT_EQ(Check(h, IDC_SCREEN_MODE), 1u);
    Click(h, IDC_IMPORT_CONFIG);
    Settle();
    // The tab after the colon shows that the JSON is written out anew; the file in the folder has
    // none.
    EXPECT_THAT(CardFile(0, "testlist"), HasSubstr("\"essid\":\t\"QV_TEST_AP\""));
    EXPECT_THAT(Log(), GbkEq("正在导入文件，请耐心等候...\r\n修改七寸屏文件成功\r\n"
                             "一键导入配置SD卡成功...\r\n"));
}

TEST_F(BriskoCardsTest, ImportSummaries) {
    AddCards(2);
    const Hwnd h = OpenWithCards(false);
    Click(h, IDC_IMPORT_CONFIG);  // no placement folder: every card fails
    Settle();
    EXPECT_THAT(Log(), GbkEq("正在导入文件，请耐心等候...\r\n导入文件失败，请重试\r\n"
                             "导入文件失败，请重试\r\n一键导入配置SD卡失败...\r\n"));
    const std::string folder = tmp_.path() + "\\文件放置处";
    ASSERT_TRUE(pl::CreateDirectoryTree(folder));
    ASSERT_TRUE(qvtest::WriteFile(pl::NativePath(folder + "\\a.txt"), "a"));
    // A folder with the file's name blocks the copy on the second card only, so one failure line
    // appears and the summary reports a partial import.
    ASSERT_EQ(::mkdir((cards_->cards[1].mountPath + "/a.txt").c_str(), 0755), 0);
    Click(h, IDC_IMPORT_CONFIG);
    Settle();
    EXPECT_THAT(Log(), GbkEq("正在导入文件，请耐心等候...\r\n导入文件失败，请重试\r\n"
                             "一键导入配置SD卡部分文件导入失败...\r\n"));
    cards_->cards.clear();
    Click(h, IDC_IMPORT_CONFIG);
    Settle();
    EXPECT_THAT(Log(), HasSubstr("请插上移动设备SD卡...\r\n"));
}

}  // namespace
}  // namespace briskotest

// The prompt-voice window: the file checks of a browse (size limit, empty
// file, unreadable and unstorable paths), the folder choice, the refusals
// and the order of the keys OK writes, and its opener and closing notice in
// the settings window.
#include <gtest/gtest.h>

#include <filesystem>

#include "customvoice_dialog.h"
#include "pl/ui/controls.h"
#include "pl/ui/wnd.h"
#include "qvtest/files.h"
#include "settings/ui/customvoicedlg.h"
#include "subwin_fixture.h"

namespace subwin {
namespace {

using namespace pl;
using namespace settings::res;
using pl::test::ByTemplate;
using pl::ui::Hwnd;

constexpr const char* kBadMark = "提示音文件MD5或base64计算有问题,请确认无误再点击确定!";
constexpr const char* kNoLanguage = "没有选定制语言!";
constexpr const char* kEmptyPath = "文件框为空!";
constexpr const char* kNoRow = "请选择至少1个提示音文件";

class VoiceWindow : public SubWindowTest {
  protected:
    void SetUp() override {
        SubWindowTest::SetUp();
        audio_ = tmp_.Path("audio");
        std::filesystem::create_directories(audio_);
    }
    // A file of `size` bytes in the audio folder; returns its path.
    std::string Audio(const std::string& name, size_t size = 64,
                      const std::string& folder = std::string()) {
        const std::string dir = folder.empty() ? audio_ : folder;
        std::filesystem::create_directories(dir);
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(qvtest::WriteFile(path, std::string(size, 'a')));
        return path;
    }
    bool Ticked(Hwnd h, int row) { return Check(h, kVoiceBoxIds[row]) == BST_CHECKED; }
    std::string Path(Hwnd h, int row) { return Text(h, VoicePathId(row)); }
    // Ticks row r and chooses `path` through its browse button.
    void Choose(Hwnd h, int row, const std::string& path) {
        if (!Ticked(h, row)) {
            Click(h, kVoiceBoxIds[row]);
        }
        ExpectFileDialog(std::vector<std::string>{path});
        Click(h, VoiceBrowseId(row));
    }
    std::string audio_;
};

TEST_F(VoiceWindow, OpensFromTheFile) {
    Station(
        "[CustomVoicePar]\r\nComLanguageIndex=1\r\nbUp=TRUE\r\nUpPath=D:\\v\\Upgrade.mp3\r\n"
        "bAlarm0=false\r\nAlarm0Path=x.mp3\r\n");
    CustomVoiceDlg dlg;
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    EXPECT_EQ(ComboItems(h, IDC_CV_LANGUAGE), (std::vector<std::string>{"中文", "英文"}));
    EXPECT_EQ(pl::ui::ComboBox(pl::ui::GetDlgItem(h, IDC_CV_LANGUAGE)).GetCurSel(), 1);
    EXPECT_TRUE(Ticked(h, 10));
    EXPECT_TRUE(Visible(h, VoicePathId(10)));
    EXPECT_FALSE(Enabled(h, VoicePathId(10)));
    EXPECT_EQ(Path(h, 10), "D:\\v\\Upgrade.mp3");
    EXPECT_FALSE(Ticked(h, 14));
    EXPECT_FALSE(Visible(h, VoiceBrowseId(14)));
    EXPECT_EQ(Text(h, kVoiceBoxIds[9]), "恢复出厂设置提示音");
    dlg.EndModal();
}

// Each chosen file is checked at once: a refused file marks its row bad
// (the path box keeps its old text) and OK is refused until it is mended.
TEST_F(VoiceWindow, BrowseChecksTheFile) {
    const std::string big = Audio("big.mp3", 524289);
    const std::string empty = Audio("empty.mp3", 0);
    const std::string missing = audio_ + "/missing.mp3";
    const std::string broken = Audio("a\nb.mp3");
    // Longer than the 255 bytes the session reads back of the path key.
    const std::string deep = Audio("Upgrade.mp3", 64, audio_ + "/" + std::string(250, 'd'));
    const struct {
        const char* name;
        std::string path;
        std::string message;
    } cases[] = {
        {"too large", big, "计算文件太大无法计算base64!"},
        {"empty", empty, "计算文件base64为空!文件名:" + empty},
        {"missing", missing, "计算文件Md5失败!文件名:" + missing},
        {"line break in the path", broken, "打开文件失败" + broken},
        {"path longer than the session reads", deep, "打开文件失败" + deep},
    };
    const std::string limit = Audio("limit.mp3", 524288);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CustomVoiceDlg dlg;
        OpenModal(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        Choose(h, 0, limit);  // exactly the limit: accepted
        EXPECT_EQ(Path(h, 0), limit);
        Boxes().Expect(c.message, IDOK);
        Choose(h, 0, c.path);
        EXPECT_EQ(Path(h, 0), limit);
        const std::string before = Ini();
        Boxes().Expect(kBadMark, IDOK);
        Click(h, IDOK);
        EXPECT_EQ(ModalResult(dlg), std::nullopt);
        EXPECT_EQ(Ini(), before);
        // Checked again with a good file: OK passes.
        Choose(h, 0, limit);
        Click(h, IDOK);
        EXPECT_EQ(ModalResult(dlg), IDOK);
        EXPECT_EQ(Value("CustomVoicePar", "CfgfilePath"), limit);
        Boxes().Reset();
    }
}

TEST_F(VoiceWindow, CancelledBrowseEmptiesTheRow) {
    CustomVoiceDlg dlg;
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    Choose(h, 2, Audio("ok.mp3"));
    ExpectFileDialog(std::nullopt);
    Click(h, VoiceBrowseId(2));
    EXPECT_EQ(Path(h, 2), "");
    ASSERT_FALSE(FileDialogsShown().empty());
    EXPECT_EQ(FileDialogsShown().back().mfcFilter, "音频文件(*.aac;*.mp3)|*.aac;*.mp3|");
    Boxes().Expect(kEmptyPath, IDOK);
    Click(h, IDOK);
    EXPECT_EQ(ModalResult(dlg), std::nullopt);
    EXPECT_EQ(Value("CustomVoicePar", "bGSMConnectOk"), std::nullopt);  // stopped before its keys
    EXPECT_EQ(Value("CustomVoicePar", "bCfgfile"), "false");            // earlier rows written
    dlg.EndModal();
}

// The folder choice: .mp3 files when there are any, else .aac; base names
// compared with case; every row cleared first.
TEST_F(VoiceWindow, FolderChoice) {
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::vector<int> ticked;  // rows ticked afterwards
    } cases[] = {
        {"mp3 over aac", {"Upgrade.mp3", "upgrade.aac", "Alarm_Sound0.mp3"}, {10, 14}},
        {"case counts", {"upgrade.mp3"}, {}},
        {"extension without case", {"Upgrade.MP3"}, {10}},
        {"aac alone", {"WiFi_setting.aac", "notes.txt"}, {13}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = tmp_.Path("f" + std::to_string(n++));
        for (const std::string& f : c.files) {
            Audio(f, 16, folder);
        }
        CustomVoiceDlg dlg;
        OpenModal(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        Choose(h, 0, Audio("ok.mp3"));  // ticked before: cleared by the choice
        ExpectFolderDialog(folder);
        Click(h, IDC_CV_ONEKEY);
        for (int row = 0; row < 17; ++row) {
            const bool expected =
                std::find(c.ticked.begin(), c.ticked.end(), row) != c.ticked.end();
            EXPECT_EQ(Ticked(h, row), expected) << row;
            EXPECT_EQ(Visible(h, VoicePathId(row)), expected) << row;
            EXPECT_EQ(Path(h, row).empty(), !expected) << row;
        }
        dlg.EndModal();
    }
}

TEST_F(VoiceWindow, FolderChoiceCancelledOrEmptyChangesNothing) {
    const std::string none = tmp_.Path("none");
    std::filesystem::create_directories(none);
    Audio("readme.txt", 4, none);
    CustomVoiceDlg dlg;
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    const std::string file = Audio("ok.mp3");
    Choose(h, 5, file);
    ExpectFolderDialog(std::nullopt);
    Click(h, IDC_CV_ONEKEY);
    EXPECT_TRUE(Ticked(h, 5));
    EXPECT_EQ(Path(h, 5), file);
    Boxes().Expect("选择文件夹里找不到音频文件", IDOK);
    ExpectFolderDialog(none);
    Click(h, IDC_CV_ONEKEY);
    EXPECT_TRUE(Ticked(h, 5));
    EXPECT_EQ(Path(h, 5), file);
    dlg.EndModal();
}

// OK with rows 0 and 3: the keys in the order the session's readers and
// older stations expect (a fresh section shows the order of the writes).
TEST_F(VoiceWindow, OkWritesTheKeysInRowOrder) {
    CustomVoiceDlg dlg;
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    const std::string a = Audio("a.mp3");
    const std::string b = Audio("b.aac");
    Choose(h, 0, a);
    Choose(h, 3, b);
    SelectItem(h, IDC_CV_LANGUAGE, 1);
    Click(h, IDOK);
    EXPECT_EQ(ModalResult(dlg), IDOK);
    const std::vector<std::string> expected = {
        "ComLanguageIndex=1",     "CfgfilePath=" + a,    "bCfgfile=true",
        "bGSMConnect=false",      "bGSMConnectOk=false", "GSMConnectFailPath=" + b,
        "bGSMConnectFail=true",   "bGSMMod=false",       "bGSMNoSIM=false",
        "bPasswordErr=false",     "bUpFail=false",       "bUpSuccess=false",
        "bRestoreSet=false",      "bUp=false",           "bWifiConnectOk=false",
        "bWifiConnectFail=false", "bWifiSet=false",      "bAlarm0=false",
        "bAlarm1=false",          "bAlarm2=false"};
    EXPECT_EQ(Lines("CustomVoicePar"), expected);
    EXPECT_EQ(Value("Customvoice", "bcustomvoice"), "true");
}

TEST_F(VoiceWindow, NoRowTickedWritesTheFlagsThenRefuses) {
    CustomVoiceDlg dlg;
    OpenModal(dlg);
    Boxes().Expect(kNoRow, IDOK);
    Click(dlg.GetSafeHwnd(), IDOK);
    EXPECT_EQ(ModalResult(dlg), std::nullopt);
    const std::vector<std::string> lines = Lines("CustomVoicePar");
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "ComLanguageIndex=0");
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find("=false"), std::string::npos) << lines[i];
    }
    EXPECT_EQ(Value("Customvoice", "bcustomvoice"), std::nullopt);
    dlg.EndModal();
}

TEST_F(VoiceWindow, NoLanguageWritesNothing) {
    WriteStation(
        settingswin::With(settingswin::kStation, "[ChangeSoundType]\r\n", "[OtherSoundType]\r\n"));
    const std::string before = Ini();
    CustomVoiceDlg dlg;
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    EXPECT_TRUE(ComboItems(h, IDC_CV_LANGUAGE).empty());
    Choose(h, 1, Audio("a.mp3"));
    Boxes().Expect(kNoLanguage, IDOK);
    Click(h, IDOK);
    EXPECT_EQ(ModalResult(dlg), std::nullopt);
    EXPECT_EQ(Ini(), before);
    dlg.EndModal();
}

// The settings window opens the window on a tick; Cancel, and an OK that
// finds the station file gone, untick its box through the closing notice.
TEST_F(VoiceWindow, SettingsWindowOpensAndIsToldOfTheClose) {
    int opened = 0;
    bool removeStation = false;
    When(ByTemplate(IDD_CUSTOM_VOICE), [&](Hwnd w) {
        ++opened;
        if (removeStation) {
            std::filesystem::remove(IniPath());
            Boxes().Expect("配置文件不存在！请检查后 重启软件重试！", IDOK);
            Click(w, IDOK);
        } else {
            Click(w, IDCANCEL);
        }
    });
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "station file gone" : "cancel");
        removeStation = remove;
        opened = 0;
        CParaSetup dlg;
        Open(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        dlg.CheckDlgButton(IDC_CUSTOMVOICE, BST_UNCHECKED);
        Click(h, IDC_CUSTOMVOICE);
        Settle();
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(Check(h, IDC_CUSTOMVOICE), BST_UNCHECKED);
        dlg.CheckDlgButton(IDC_CUSTOMVOICE, BST_CHECKED);
        Click(h, IDC_CUSTOMVOICE);  // unticked: opens nothing
        EXPECT_EQ(opened, 1);
        dlg.EndModal();
        if (removeStation) {
            Station("");
        }
        Boxes().Reset();
    }
}

TEST_F(VoiceWindow, GeometryAndPicture) {
    for (const bool on : {true, false}) {
        std::string keys = "[CustomVoicePar]\r\nComLanguageIndex=0\r\n";
        for (const char* k :
             {"bCfgfile", "bGSMConnect", "bGSMConnectOk", "bGSMConnectFail", "bGSMMod", "bGSMNoSIM",
              "bPasswordErr", "bUpFail", "bUpSuccess", "bRestoreSet", "bUp", "bWifiConnectOk",
              "bWifiConnectFail", "bWifiSet", "bAlarm0", "bAlarm1", "bAlarm2"}) {
            keys += std::string(k) + (on ? "=true\r\n" : "=false\r\n");
        }
        Station(keys + "UpPath=D:\\voice\\Upgrade.mp3\r\n");
        CustomVoiceDlg dlg;
        OpenModal(dlg);
        ExpectGeometry(dlg, on ? "prompt_voice.png" : nullptr);
        dlg.EndModal();
    }
}

}  // namespace
}  // namespace subwin

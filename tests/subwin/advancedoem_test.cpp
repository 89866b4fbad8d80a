// The advanced OEM parameters window without a record server: what it shows
// at opening (the message naming empty list sections), what OK refuses and
// writes row by row, the AF choice written at once, the closing notice to
// the settings window, and its geometry.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "advancedoem_dialog.h"
#include "advancedoem_fixture.h"
#include "pl/ui/controls.h"
#include "pl/ui/wnd.h"

namespace subwin {
namespace {

using namespace pl;
using namespace settings::res;
using pl::test::ByTemplate;
using pl::ui::ComboBox;
using pl::ui::Hwnd;

class AdvancedOemWindow : public AdvancedOemTest {
  protected:
    int Sel(Hwnd h, int id) { return ComboBox(pl::ui::GetDlgItem(h, id)).GetCurSel(); }
    // The line "key=value" of [AdvancedOEM], or "" when missing.
    std::string Line(const char* key) {
        const std::optional<std::string> v = Value("AdvancedOEM", key);
        return v ? std::string(key) + "=" + *v : std::string();
    }
};

TEST_F(AdvancedOemWindow, OpeningNamesEmptyListSections) {
    // All seven sections: no message (an unscripted box would fail the test).
    {
        OemStation("");
        CAdvancedOEMParam dlg(nullptr, ShortBudgets());
        OpenModal(dlg);
        EXPECT_EQ(ComboItems(dlg.GetSafeHwnd(), IDC_AO_HZ_LIST),
                  (std::vector<std::string>{"50HZ", "60HZ"}));
        EXPECT_TRUE(Boxes().shown().empty());
        dlg.EndModal();
    }
    // [HZ] missing, [OemLDC] empty.
    {
        std::string lists = settingswin::With(kOemLists, "[HZ]\r\nhz0=50HZ\r\nhz1=60HZ\r\n", "");
        lists = settingswin::With(lists, "LDC0=关闭\r\nLDC1=开启\r\n", "");
        OemStation("", lists);
        Boxes().Expect("\"图像采样频率\"   \"镜头校正\"\r\n\r\n下拉选项 获取失败 !!!", IDOK);
        CAdvancedOEMParam dlg(nullptr, ShortBudgets());
        OpenModal(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        EXPECT_TRUE(ComboItems(h, IDC_AO_HZ_LIST).empty());
        EXPECT_EQ(Text(h, IDC_AO_IRCUTCFG), "配置IRCUT模式切换");
        EXPECT_FALSE(Visible(h, IDC_AO_P2P));
        EXPECT_FALSE(Enabled(h, IDC_AO_P2P));
        EXPECT_TRUE(Enabled(h, IDC_AO_LP2P));
        dlg.EndModal();
    }
}

// A refused audio value writes nothing of its row (the bytes of its two
// keys stay as they were); the window stays open; other rows are written.
TEST_F(AdvancedOemWindow, AudioValueRule) {
    const struct {
        const char* typed;
        bool accepted;
    } cases[] = {{"101", false}, {"", false},     {"-1", false}, {"0", true},
                 {"100", true},  {"50abc", true}, {" 7", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        OemStation("baudioInputGain=false\r\naudioInputGain=30\r\n");
        CAdvancedOEMParam dlg(nullptr, ShortBudgets());
        OpenModal(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        Click(h, IDC_AO_INGAIN);
        EXPECT_TRUE(Visible(h, IDC_AO_INGAIN_EDIT));
        SetControlText(h, IDC_AO_INGAIN_EDIT, c.typed);
        Click(h, IDC_AO_HZ);
        if (!c.accepted) {
            Boxes().Expect("音频输入增益参数值非法", IDOK);
        }
        Click(h, IDOK);
        EXPECT_EQ(Value("AdvancedOEM", "bhz"), "true");  // the other rows are written
        if (c.accepted) {
            EXPECT_EQ(ModalResult(dlg), IDOK);
            EXPECT_EQ(Value("AdvancedOEM", "audioInputGain"), c.typed);
            EXPECT_EQ(Value("AdvancedOEM", "baudioInputGain"), "true");
        } else {
            EXPECT_EQ(ModalResult(dlg), std::nullopt);
            EXPECT_EQ(Line("audioInputGain"), "audioInputGain=30");
            EXPECT_EQ(Line("baudioInputGain"), "baudioInputGain=false");
            dlg.EndModal();
        }
        Boxes().Reset();
    }
}

TEST_F(AdvancedOemWindow, P2pAddressRule) {
    const struct {
        const char* typed;
        bool accepted;
    } cases[] = {{"192.168.1.300", false}, {"1.2.3.4x", false}, {"10.0.0.1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        OemStation("bp2pServerIp=true\r\np2pServerIp=1.1.1.1\r\n");
        CAdvancedOEMParam dlg(nullptr, ShortBudgets());
        OpenModal(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        EXPECT_TRUE(Visible(h, IDC_AO_P2P_EDIT));
        EXPECT_EQ(Text(h, IDC_AO_P2P_EDIT), "1.1.1.1");
        SetControlText(h, IDC_AO_P2P_EDIT, c.typed);
        if (!c.accepted) {
            Boxes().Expect("IP值非法", IDOK);
        }
        Click(h, IDOK);
        EXPECT_EQ(Value("AdvancedOEM", "p2pServerIp"), c.accepted ? c.typed : "1.1.1.1");
        EXPECT_EQ(ModalResult(dlg), c.accepted ? std::optional<INT_PTR>(IDOK) : std::nullopt);
        if (!c.accepted) {
            dlg.EndModal();
        }
        Boxes().Reset();
    }
}

// Ticked without a server chosen: the message, lp2pindex untouched, the
// rows before it written, the rows after it not.
TEST_F(AdvancedOemWindow, Lp2pWithoutChoiceStops) {
    OemStation("lp2pindex=4\r\nbirCutControlMode=false\r\n");
    CAdvancedOEMParam dlg(nullptr, ShortBudgets());
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    Click(h, IDC_AO_IRCUT);
    Click(h, IDC_AO_LP2P);
    EXPECT_TRUE(Visible(h, IDC_AO_LP2P_LIST));
    Boxes().Expect("请选择LP2P服务器!!!", IDOK);
    Click(h, IDOK);
    EXPECT_EQ(ModalResult(dlg), std::nullopt);
    EXPECT_EQ(Value("AdvancedOEM", "lp2pindex"), "4");
    EXPECT_EQ(Value("AdvancedOEM", "birCutControlMode"), "true");
    EXPECT_EQ(Value("AdvancedOEM", "bhz"), std::nullopt);
    EXPECT_EQ(Value("AdvancedOEM", "badvanced"), "false");
    dlg.EndModal();
}

// Every row unticked: each switch "false", badvanced left as it was, and
// the settings window unticks its box on the closing notice.
TEST_F(AdvancedOemWindow, NothingTickedTellsTheSettingsWindow) {
    OemStation("baudioInputGain=true\r\naudioInputGain=20\r\nbhz=true\r\nbadvanced=true\r\n");
    int opened = 0;
    When(ByTemplate(IDD_ADVANCED_OEM), [&](Hwnd w) {
        ++opened;
        Click(w, IDC_AO_INGAIN);
        Click(w, IDC_AO_HZ);
        Click(w, IDOK);
    });
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    dlg.CheckDlgButton(IDC_ADVANCED, BST_UNCHECKED);
    Click(h, IDC_ADVANCED);
    Settle();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Check(h, IDC_ADVANCED), BST_UNCHECKED);
    for (const char* key :
         {"baudioInputGain", "baudioInputVolume", "baudioOutputGain", "baudioOutputVolume",
          "bp2pServerIp", "birCutControlMode", "blp2p", "bhz", "bOemDeviceName", "bOemLDC",
          "bMicrophoneType", "bImageReversal", "bIRCutModeConfig", "bPirTriggerWay", "bHD",
          "bHDDrawRegion", "bHDSensitivity"}) {
        EXPECT_EQ(Value("AdvancedOEM", key), "false") << key;
    }
    EXPECT_EQ(Value("AdvancedOEM", "audioInputGain"), "20");
    // The first badvanced line of the section is the fixture's "false"; the
    // window did not write it.
    EXPECT_EQ(Value("AdvancedOEM", "badvanced"), "false");
    dlg.EndModal();
}

TEST_F(AdvancedOemWindow, CancelWritesNothingAndTellsTheSettingsWindow) {
    OemStation("");
    const std::string before = Ini();
    When(ByTemplate(IDD_ADVANCED_OEM), [&](Hwnd w) {
        Click(w, IDC_AO_HZ);
        Click(w, IDCANCEL);
    });
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    dlg.CheckDlgButton(IDC_ADVANCED, BST_UNCHECKED);
    Click(h, IDC_ADVANCED);
    Settle();
    EXPECT_EQ(Check(h, IDC_ADVANCED), BST_UNCHECKED);
    EXPECT_EQ(Ini(), before);
    dlg.EndModal();
}

TEST_F(AdvancedOemWindow, MissingStationAtOkWritesNothing) {
    OemStation("");
    int opened = 0;
    When(ByTemplate(IDD_ADVANCED_OEM), [&](Hwnd w) {
        ++opened;
        std::filesystem::remove(IniPath());
        Boxes().Expect("配置文件不存在！请检查后 重启软件重试！", IDOK);
        Click(w, IDOK);
    });
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    dlg.CheckDlgButton(IDC_ADVANCED, BST_UNCHECKED);
    Click(h, IDC_ADVANCED);
    Settle();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Check(h, IDC_ADVANCED), BST_UNCHECKED);
    EXPECT_FALSE(std::filesystem::exists(IniPath()));
    dlg.EndModal();
}

// The AF choice is written when it changes, and Cancel keeps it; the list
// opens at CurTypeIndex whatever CurSelect says.
TEST_F(AdvancedOemWindow, AfChoiceWrittenAtOnce) {
    OemStation("", std::string(kOemLists) +
                       "[AFParamSet]\r\nbAFParam=true\r\nbAFConfEnabled=true\r\nCurSelect=1\r\n"
                       "CurTypeIndex=1\r\n");
    CAdvancedOEMParam dlg(nullptr, ShortBudgets());
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    EXPECT_EQ(Sel(h, IDC_AO_AF_LIST), 1);  // CurTypeIndex, not CurSelect - 1
    EXPECT_TRUE(Enabled(h, IDC_AO_AF_LIST));
    SelectItem(h, IDC_AO_AF_LIST, 2);
    EXPECT_EQ(Value("AFParamSet", "CurSelect"), "3");
    EXPECT_EQ(Value("AFParamSet", "CurType"), "AF-C");
    EXPECT_EQ(Value("AFParamSet", "CurTypeIndex"), "13");
    Click(h, IDCANCEL);
    EXPECT_EQ(ModalResult(dlg), IDCANCEL);
    EXPECT_EQ(Value("AFParamSet", "CurSelect"), "3");
    // Unticking the configuration box disables the list.
    CAdvancedOEMParam again(nullptr, ShortBudgets());
    OpenModal(again);
    Click(again.GetSafeHwnd(), IDC_AO_AF_CONF);
    EXPECT_FALSE(Enabled(again.GetSafeHwnd(), IDC_AO_AF_LIST));
    again.EndModal();
}

TEST_F(AdvancedOemWindow, HumanDetectionChoices) {
    const struct {
        int pos;
        const char* open;
    } cases[] = {{0, "true"}, {1, "false"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open);
        OemStation("");
        CAdvancedOEMParam dlg(nullptr, ShortBudgets());
        OpenModal(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        Click(h, IDC_AO_HD);
        EXPECT_EQ(Sel(h, IDC_AO_HD_LIST), 1);  // opens on "关闭"
        Click(h, IDC_AO_HDSENS);
        EXPECT_EQ(Sel(h, IDC_AO_HDSENS_LIST), 2);  // and "正常"
        SelectItem(h, IDC_AO_HD_LIST, c.pos);
        Click(h, IDOK);
        EXPECT_EQ(ModalResult(dlg), IDOK);
        EXPECT_EQ(Value("AdvancedOEM", "bHD"), "true");
        EXPECT_EQ(Value("AdvancedOEM", "bHDOpen"), c.open);
        EXPECT_EQ(Value("AdvancedOEM", "HDSensitivityIndex"), "2");
        EXPECT_EQ(Value("AdvancedOEM", "bHDDrawRegion"), "false");
        EXPECT_EQ(Line("badvanced"), "badvanced=true");
    }
}

// Stored positions reselected: on tick and untick for [HZ], only on tick
// for the image flip; a stored list row opens with its position.
TEST_F(AdvancedOemWindow, ListRowsAndTheirStoredPositions) {
    OemStation(
        "bOemDeviceName=true\r\nOemDeviceNameindex=1\r\nhzindex=1\r\n"
        "ImageReversalTypeindex=3\r\n");
    CAdvancedOEMParam dlg(nullptr, ShortBudgets());
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    EXPECT_TRUE(Visible(h, IDC_AO_DEVNAME_LIST));
    EXPECT_EQ(Sel(h, IDC_AO_DEVNAME_LIST), 1);
    EXPECT_EQ(Sel(h, IDC_AO_HZ_LIST), -1);  // unticked at opening: no selection
    Click(h, IDC_AO_HZ);
    EXPECT_EQ(Sel(h, IDC_AO_HZ_LIST), 1);
    SelectItem(h, IDC_AO_HZ_LIST, 0);
    Click(h, IDC_AO_HZ);  // untick: stored position again
    EXPECT_EQ(Sel(h, IDC_AO_HZ_LIST), 1);
    Click(h, IDC_AO_IMGREV);
    EXPECT_EQ(Sel(h, IDC_AO_IMGREV_LIST), 3);
    SelectItem(h, IDC_AO_IMGREV_LIST, 0);
    Click(h, IDC_AO_IMGREV);  // untick keeps the choice
    EXPECT_EQ(Sel(h, IDC_AO_IMGREV_LIST), 0);
    dlg.EndModal();
}

// A ticked list row whose list shows no entry writes neither its position
// (-1) nor its switch: the session would otherwise customise every camera
// from position -1. The other rows are written, the window stays open, and
// once an entry is chosen OK passes.
TEST_F(AdvancedOemWindow, ListRowWithoutChoiceIsRefused) {
    const struct {
        const char* name;
        const char* stored;  // [AdvancedOEM] keys; the stored position is beyond the list
        int box;             // ticked by the test; 0: ticked by the station
        int list;
        std::function<void(AdvancedOemWindow&, Hwnd)> unchoose;  // nullptr: none
        const char* message;
        const char* indexKey;
        const char* indexBefore;  // nullptr: missing
        const char* flagKey;
        const char* flagBefore;
    } cases[] = {
        {"hz", "hzindex=9\r\nbhz=false\r\n", IDC_AO_HZ, IDC_AO_HZ_LIST, nullptr,
         "请先选择 图像采样频率 的选项", "hzindex", "9", "bhz", "false"},
        {"ircut", "iIrcutmodeIndex=7\r\nbirCutControlMode=false\r\n", IDC_AO_IRCUT,
         IDC_AO_IRCUT_LIST, nullptr, "请先选择 IRCUT切换方式 的选项", "iIrcutmodeIndex", "7",
         "birCutControlMode", "false"},
        {"hd sensitivity", "bHDSensitivity=true\r\nHDSensitivityIndex=9\r\n", 0, IDC_AO_HDSENS_LIST,
         nullptr, "请先选择 人形侦测灵敏度 的选项", "HDSensitivityIndex", "9", "bHDSensitivity",
         "true"},
        {"typed device name", "bOemDeviceName=false\r\nOemDeviceNameindex=1\r\n", IDC_AO_DEVNAME,
         IDC_AO_DEVNAME_LIST,
         [](AdvancedOemWindow& t, Hwnd h) { t.SetControlText(h, IDC_AO_DEVNAME_LIST, "CamX"); },
         "请先选择 设置设备名称 的选项", "OemDeviceNameindex", "1", "bOemDeviceName", "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OemStation(std::string(c.stored) + "bMicrophoneType=false\r\n");
        CAdvancedOEMParam dlg(nullptr, ShortBudgets());
        OpenModal(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        if (c.box != 0) {
            Click(h, c.box);
        }
        if (c.unchoose) {
            c.unchoose(*this, h);
        }
        EXPECT_EQ(Sel(h, c.list), -1);
        Click(h, IDC_AO_MIC);
        Boxes().Expect(c.message, IDOK);
        Click(h, IDOK);
        EXPECT_EQ(ModalResult(dlg), std::nullopt);
        EXPECT_EQ(Value("AdvancedOEM", c.indexKey), c.indexBefore);
        EXPECT_EQ(Value("AdvancedOEM", c.flagKey), c.flagBefore);
        EXPECT_EQ(Value("AdvancedOEM", "bMicrophoneType"), "true");  // the other rows are written
        SelectItem(h, c.list, 1);
        Click(h, IDOK);
        EXPECT_EQ(ModalResult(dlg), IDOK);
        EXPECT_EQ(Value("AdvancedOEM", c.indexKey), "1");
        EXPECT_EQ(Value("AdvancedOEM", c.flagKey), "true");
        EXPECT_TRUE(Boxes().Unused().empty());
        Boxes().Reset();
    }
}

TEST_F(AdvancedOemWindow, GeometryWithNoRowTicked) {
    OemStation("");
    CAdvancedOEMParam dlg(nullptr, ShortBudgets());
    OpenModal(dlg);
    ExpectGeometry(dlg, nullptr);
    dlg.EndModal();
}

}  // namespace
}  // namespace subwin

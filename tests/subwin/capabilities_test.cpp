// The capability switches window: what it shows from [Capabilities], what
// OK refuses (nothing ticked, a bad model, a row without a choice) and what
// it writes row by row, and its opener in the settings window.
#include <gtest/gtest.h>

#include "capabilities_dialog.h"
#include "pl/ui/controls.h"
#include "pl/ui/wnd.h"
#include "qvtest/files.h"
#include "settings/stationini.h"
#include "settings/ui/capabilitiesset.h"
#include "subwin_fixture.h"

namespace subwin {
namespace {

using namespace pl;
using namespace settings::res;
using pl::test::ByTemplate;
using pl::ui::ComboBox;
using pl::ui::Hwnd;

constexpr const char* kNothing = "当前没有任何定制，请先选择";
constexpr const char* kBadModel = "请先输入合法的型号 ( 只允许输入 字母、数字、-号 )";

class CapabilitiesWindow : public SubWindowTest {
  protected:
    void SetModel(Hwnd h, std::string_view text) { SetControlText(h, IDC_CAP_MODEL_EDIT, text); }
};

TEST_F(CapabilitiesWindow, OpensFromTheFile) {
    Station(
        "[Capabilities]\r\nbSetPTZ=1\r\nbSupportPTZ=0\r\nbSetAF=1\r\nbSetPIR=0\r\n"
        "bSupportPIR=0\r\nbSetModel=1\r\nNewModel=  AB-12  \r\nbAPNQRPair=1\r\n"
        "bSupportAPNQRPair=1\r\n");
    CCapabilitiesSet dlg;
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    EXPECT_EQ(Check(h, IDC_CAP_PTZ), BST_CHECKED);
    EXPECT_TRUE(Visible(h, IDC_CAP_PTZ_LIST));
    EXPECT_EQ(ComboItems(h, IDC_CAP_PTZ_LIST), (std::vector<std::string>{"不支持", "支持"}));
    EXPECT_EQ(ComboBox(pl::ui::GetDlgItem(h, IDC_CAP_PTZ_LIST)).GetCurSel(), 0);
    // A missing value key selects "支持".
    EXPECT_EQ(ComboBox(pl::ui::GetDlgItem(h, IDC_CAP_AF_LIST)).GetCurSel(), 1);
    EXPECT_EQ(ComboBox(pl::ui::GetDlgItem(h, IDC_CAP_APNQR_LIST)).GetCurSel(), 1);
    EXPECT_EQ(Check(h, IDC_CAP_PIR), BST_UNCHECKED);
    EXPECT_FALSE(Visible(h, IDC_CAP_PIR_LIST));
    EXPECT_FALSE(Visible(h, IDC_CAP_LIGHT_LIST));
    EXPECT_TRUE(Visible(h, IDC_CAP_MODEL_EDIT));
    EXPECT_EQ(Text(h, IDC_CAP_MODEL_EDIT), "AB-12");
    EXPECT_EQ(Text(h, IDC_CAP_APNQR), "二维码配置APN");
    dlg.EndModal();
}

// Ticking a box refills its list from the file: a choice made before the
// box was unticked is dropped, a missing value key gives "支持".
TEST_F(CapabilitiesWindow, TickRefillsFromTheFile) {
    Station("[Capabilities]\r\nbSetLight=1\r\nbSupportLight=0\r\n");
    CCapabilitiesSet dlg;
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    SelectItem(h, IDC_CAP_LIGHT_LIST, 1);
    Click(h, IDC_CAP_LIGHT);
    EXPECT_FALSE(Visible(h, IDC_CAP_LIGHT_LIST));
    Click(h, IDC_CAP_LIGHT);
    EXPECT_TRUE(Visible(h, IDC_CAP_LIGHT_LIST));
    EXPECT_EQ(ComboBox(pl::ui::GetDlgItem(h, IDC_CAP_LIGHT_LIST)).GetCurSel(), 0);
    Click(h, IDC_CAP_IR);
    EXPECT_EQ(ComboBox(pl::ui::GetDlgItem(h, IDC_CAP_IR_LIST)).GetCurSel(), 1);
    dlg.EndModal();
}

TEST_F(CapabilitiesWindow, NothingTickedWritesNothing) {
    Station("[Capabilities]\r\nbSetPTZ=0\r\nbSupportPTZ=1\r\n");
    const std::string before = Ini();
    CCapabilitiesSet dlg;
    OpenModal(dlg);
    Boxes().Expect(kNothing, IDOK);
    Click(dlg.GetSafeHwnd(), IDOK);
    EXPECT_EQ(ModalResult(dlg), std::nullopt);
    EXPECT_EQ(Ini(), before);
    dlg.EndModal();
}

// The model row: accepted names written trimmed, refused ones leave the
// file as it was and the window open.
TEST_F(CapabilitiesWindow, ModelNameRule) {
    const struct {
        const char* typed;
        const char* message;  // nullptr: accepted
        const char* written;
    } cases[] = {{"AB-12", nullptr, "AB-12"},   {"  AB-12  ", nullptr, "AB-12"},
                 {"AB_12", kBadModel, nullptr}, {"AB 12", kBadModel, nullptr},
                 {"AB%d", kBadModel, nullptr},  {"", kNothing, nullptr},
                 {"   ", kNothing, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Station("[Capabilities]\r\nbSetModel=1\r\nNewModel=OLD-1\r\n");
        const std::string before = Ini();
        CCapabilitiesSet dlg;
        OpenModal(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        SetModel(h, c.typed);
        if (c.message != nullptr) {
            Boxes().Expect(c.message, IDOK);
        }
        Click(h, IDOK);
        if (c.message != nullptr) {
            EXPECT_EQ(ModalResult(dlg), std::nullopt);
            EXPECT_EQ(Ini(), before);
            dlg.EndModal();
        } else {
            EXPECT_EQ(ModalResult(dlg), IDOK);
            EXPECT_EQ(Value("Capabilities", "NewModel"), c.written);
            EXPECT_EQ(Value("Capabilities", "bSetModel"), "1");
        }
        Boxes().Reset();
    }
}

// OK writes switch and value of ticked rows, the switch "0" of unticked
// rows, and keeps an unticked row's value key.
TEST_F(CapabilitiesWindow, OkWritesRowsAndKeepsUntickedValues) {
    Station(
        "[Capabilities]\r\nbSetPTZ=1\r\nbSupportPTZ=1\r\nbSetIR=1\r\nbSupportIR=0\r\n"
        "bSupportTwoTalk=0\r\n");
    CCapabilitiesSet dlg;
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    SelectItem(h, IDC_CAP_PTZ_LIST, 0);
    Click(h, IDC_CAP_IR);  // unticked: its value key stays 0 as stored
    Click(h, IDC_CAP_CLOUDSIM);
    Click(h, IDOK);
    EXPECT_EQ(ModalResult(dlg), IDOK);
    const struct {
        const char* key;
        std::optional<std::string> value;
    } expected[] = {
        {"bSetPTZ", "1"},           {"bSupportPTZ", "0"},      {"bSetIR", "0"},
        {"bSupportIR", "0"},        {"bSetTwoTalk", "0"},      {"bSupportTwoTalk", "0"},
        {"bCloudSim", "1"},         {"bSupportCloudSim", "1"}, {"bSetModel", "0"},
        {"NewModel", std::nullopt}, {"bAPNQRPair", "0"},       {"bSupportAF", std::nullopt}};
    for (const auto& e : expected) {
        EXPECT_EQ(Value("Capabilities", e.key), e.value) << e.key;
    }
}

// A ticked row without a choice stops OK with its own message; the rows
// before it stay written, the row and those after it are not.
TEST_F(CapabilitiesWindow, RowWithoutChoiceStopsWithItsMessage) {
    const struct {
        int box, list;
        const char* switchKey;
        const char* message;
    } rows[] = {
        {IDC_CAP_PTZ, IDC_CAP_PTZ_LIST, "bSetPTZ", "请先选择 是否支持云台能力"},
        {IDC_CAP_PTZ_H, IDC_CAP_PTZ_H_LIST, "bSetPTZ_H", "请先选择 是否支持水平云台能力"},
        {IDC_CAP_PTZ_V, IDC_CAP_PTZ_V_LIST, "bSetPTZ_V", "请先选择 是否支持垂直云台能力"},
        {IDC_CAP_AF, IDC_CAP_AF_LIST, "bSetAF", "请先选择 是否支持AF能力"},
        {IDC_CAP_PIR, IDC_CAP_PIR_LIST, "bSetPIR", "请先选择 是否支持PIR能力"},
        {IDC_CAP_LIGHT, IDC_CAP_LIGHT_LIST, "bSetLight", "请先选择 是否支持白光灯能力"},
        {IDC_CAP_IR, IDC_CAP_IR_LIST, "bSetIR", "请先选择 是否支持红外灯能力"},
        {IDC_CAP_TWOTALK, IDC_CAP_TWOTALK_LIST, "bSetTwoTalk", "请先选择 是否支持双向对讲能力"},
        {IDC_CAP_CLOUDSIM, IDC_CAP_CLOUDSIM_LIST, "bCloudSim", "请先选择 是否支持云卡能力"},
        {IDC_CAP_APNQR, IDC_CAP_APNQR_LIST, "bAPNQRPair", "请先选择 支持二维码配置APN能力"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.message);
        // The first row is ticked with a choice, so a later row's stop
        // leaves it written.
        Station("[Capabilities]\r\nbSetPTZ=1\r\nbSupportPTZ=1\r\n");
        CCapabilitiesSet dlg;
        OpenModal(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        if (r.box != IDC_CAP_PTZ) {
            Click(h, r.box);
        }
        ComboBox(pl::ui::GetDlgItem(h, r.list)).SetCurSel(-1);
        Boxes().Expect(r.message, IDOK);
        Click(h, IDOK);
        EXPECT_EQ(ModalResult(dlg), std::nullopt);
        EXPECT_EQ(Value("Capabilities", r.switchKey),
                  r.box == IDC_CAP_PTZ ? "1" : std::optional<std::string>());
        if (r.box != IDC_CAP_PTZ) {
            EXPECT_EQ(Value("Capabilities", "bSetPTZ"), "1");
        }
        EXPECT_EQ(Value("Capabilities", "bAPNQRPair"), std::nullopt);
        dlg.EndModal();
        Boxes().Reset();
    }
}

// A save that could not be written is never reported as done: the box names
// the key and the window stays open.
TEST_F(CapabilitiesWindow, FailedWriteKeepsTheWindowOpen) {
    Station("[Capabilities]\r\nbSetPTZ=1\r\n");
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("blocker"), "x"));
    CCapabilitiesSet dlg;
    OpenModal(dlg);
    cfg::test::SetProgramFolder(tmp_.Path("blocker/station"));
    Boxes().Expect("配置保存失败: [Capabilities] bSetPTZ", IDOK);
    Click(dlg.GetSafeHwnd(), IDOK);
    cfg::test::SetProgramFolder(tmp_.path());
    EXPECT_EQ(ModalResult(dlg), std::nullopt);
    EXPECT_TRUE(Boxes().Unused().empty());
    dlg.EndModal();
}

TEST_F(CapabilitiesWindow, CancelWritesNothing) {
    Station("[Capabilities]\r\nbSetPTZ=1\r\n");
    const std::string before = Ini();
    CCapabilitiesSet dlg;
    OpenModal(dlg);
    Click(dlg.GetSafeHwnd(), IDC_CAP_AF);
    Click(dlg.GetSafeHwnd(), IDCANCEL);
    EXPECT_EQ(ModalResult(dlg), IDCANCEL);
    EXPECT_EQ(Ini(), before);
}

// The settings window opens the window when its box becomes ticked; Cancel
// leaves the box ticked; unticking opens nothing.
TEST_F(CapabilitiesWindow, SettingsWindowOpensIt) {
    int opened = 0;
    When(ByTemplate(IDD_CAPABILITIES_SET), [&](Hwnd w) {
        ++opened;
        Click(w, IDCANCEL);
    });
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    dlg.CheckDlgButton(IDC_CAPABILITIES, BST_UNCHECKED);
    Click(h, IDC_CAPABILITIES);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Check(h, IDC_CAPABILITIES), BST_CHECKED);
    Click(h, IDC_CAPABILITIES);
    EXPECT_EQ(opened, 1);
    dlg.EndModal();
}

TEST_F(CapabilitiesWindow, GeometryAndPicture) {
    for (const char* on : {"1", "0"}) {
        SCOPED_TRACE(on);
        std::string keys = "[Capabilities]\r\n";
        for (const char* k : {"bSetPTZ", "bSetPTZ_H", "bSetPTZ_V", "bSetAF", "bSetPIR", "bSetModel",
                              "bSetLight", "bSetIR", "bSetTwoTalk", "bCloudSim", "bAPNQRPair"}) {
            keys += std::string(k) + "=" + on + "\r\n";
        }
        Station(keys + "NewModel=AB-12\r\n");
        CCapabilitiesSet dlg;
        OpenModal(dlg);
        ExpectGeometry(dlg, on[0] == '1' ? "capabilities.png" : nullptr);
        dlg.EndModal();
    }
}

}  // namespace
}  // namespace subwin

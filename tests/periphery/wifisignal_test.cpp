// The Wi-Fi signal standard window: what it shows from the station file,
// what OK accepts and writes (or refuses), the rule switch, the hint that
// follows the typing on the manual clock, and its two openers in the
// settings window.
#include <gtest/gtest.h>

#include "periphery_fixture.h"
#include "pl/ui/wnd.h"
#include "qvtest/gbk.h"
#include "settings/ui/wifisingnalbysearchset.h"
#include "wifisignal_dialog.h"

namespace periphery {
namespace {

using namespace pl;
using namespace settings::res;
using pl::test::ByTemplate;
using pl::ui::Hwnd;
using qvtest::Gbk;

constexpr const char* kSaveQuestion = "是否保存当前设置？";
constexpr const char* kExplain =
    "说明：只要附近有任意热点 或者 指定的某个热点的信号强度达标，就认为wifi信号测试合格。建议选择"
    "\"指定热点\"，输入工位上的路由热点名称。要求路由器离设备50CM左右，信号强度标准-40db。(不是网"
    "口连接的设备请不要使用该测试方式)";
constexpr const char* kBadStandard = "请输入合法的信号强度值 (-1 至 -99)";

class WifiSignalWindow : public PeripheryTest {
  protected:
    // The station with these [IPCChecParam] lines.
    void Keys(const std::string& lines) {
        WriteStation(settingswin::With(StationWithLabels(), "account=admin\r\n",
                                       "account=admin\r\n" + lines));
    }
    bool Has(const std::string& line) const {
        return Ini().find(line + "\r\n") != std::string::npos;
    }
};

TEST_F(WifiSignalWindow, StoredStandardOutsideTheRangeShowsMinus39) {
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{"0", "-39"},   {"5", "-39"}, {"-120", "-39"}, {"-40", "-40"},
                 {"-99", "-99"}, {"-1", "-1"}, {nullptr, "-39"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored != nullptr ? c.stored : "missing");
        Keys(c.stored != nullptr ? std::string("nWiFiSingnalStdBySearch=") + c.stored + "\r\n"
                                 : std::string());
        CWiFiSingnalBySearchSet dlg;
        OpenModal(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        EXPECT_EQ(Text(h, IDC_WS_STANDARD), c.shown);
        EXPECT_EQ(Gbk(Text(h, IDC_WS_HINT)),
                  Gbk(std::string("设置结果提示：只要有某个热点的信号强度值 达到 \"") + c.shown +
                      "\"，就认为wifi信号测试合格"));
        EXPECT_FALSE(Visible(h, IDC_WS_NAME));
        EXPECT_EQ(Gbk(Text(h, IDC_WS_EXPLAIN)), Gbk(kExplain));
        dlg.EndModal();
    }
}

// Each typed standard: saved in decimal after Yes, or refused with nothing
// written and the window open.
TEST_F(WifiSignalWindow, OkAcceptsMinus1ToMinus99ReadLikeADecimalScan) {
    const struct {
        const char* typed;
        const char* saved;  // nullptr: refused
    } cases[] = {{"-40dB", "-40"},   {" -40 ", "-40"}, {"-1", "-1"},      {"-99", "-99"},
                 {"dB-40", nullptr}, {"0", nullptr},   {"-100", nullptr}, {"", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Keys("nWiFiSingnalStdBySearch=-50\r\nnWiFiNameWayIndex=0\r\n");
        const std::string before = Ini();
        CWiFiSingnalBySearchSet dlg;
        OpenModal(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        SetControlText(h, IDC_WS_STANDARD, c.typed);
        if (c.saved != nullptr) {
            Boxes().Expect(kSaveQuestion, IDYES);
        } else {
            Boxes().Expect(kBadStandard, IDOK);
        }
        Click(h, IDOK);
        if (c.saved != nullptr) {
            EXPECT_EQ(ModalResult(dlg), IDOK);
            EXPECT_TRUE(Has(std::string("nWiFiSingnalStdBySearch=") + c.saved)) << Ini();
            EXPECT_TRUE(Has("nWiFiNameWayIndex=0"));
            EXPECT_EQ(Boxes().shown().back().caption, "");  // the question has an empty caption
        } else {
            EXPECT_EQ(ModalResult(dlg), std::nullopt);
            EXPECT_EQ(Ini(), before);
            EXPECT_EQ(Boxes().shown().back().caption, "Quorvex");
            dlg.EndModal();
        }
        Boxes().Reset();
    }
}

TEST_F(WifiSignalWindow, RuleNameAndNoAnswer) {
    // Any hotspot with an empty name: accepted; the stored name stays as it is.
    Keys("nWiFiNameWayIndex=0\r\nszTestWiFiName=工位热点 A\r\nnWiFiSingnalStdBySearch=-45\r\n");
    {
        CWiFiSingnalBySearchSet dlg;
        OpenModal(dlg);
        Boxes().Expect(kSaveQuestion, IDYES);
        Click(dlg.GetSafeHwnd(), IDOK);
        EXPECT_EQ(ModalResult(dlg), IDOK);
        EXPECT_TRUE(Has("szTestWiFiName=工位热点 A"));
        EXPECT_TRUE(Has("nWiFiNameWayIndex=0"));
        Boxes().Reset();
    }
    // A stored rule of 7 is the named hotspot, and OK writes 1.
    Keys("nWiFiNameWayIndex=7\r\nszTestWiFiName= StationAP \r\nnWiFiSingnalStdBySearch=-45\r\n");
    {
        CWiFiSingnalBySearchSet dlg;
        OpenModal(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        EXPECT_EQ(Gbk(Text(h, IDC_WS_RULE)), Gbk("指定热点"));
        EXPECT_TRUE(Visible(h, IDC_WS_NAME));
        EXPECT_EQ(
            Gbk(Text(h, IDC_WS_HINT)),
            Gbk("设置结果提示：搜索指定热点[StationAP]，其信号强度 达到 \"-45\"，就认为wifi信号测"
                "试合格"));
        Boxes().Expect(kSaveQuestion, IDYES);
        Click(h, IDOK);
        EXPECT_EQ(ModalResult(dlg), IDOK);
        EXPECT_TRUE(Has("nWiFiNameWayIndex=1"));
        EXPECT_TRUE(Has("szTestWiFiName=StationAP"));  // trimmed
        Boxes().Reset();
    }
    // Typed name dropped when the rule comes back to the named hotspot; an
    // empty name is refused; No writes nothing.
    Keys("nWiFiNameWayIndex=1\r\nszTestWiFiName=StationAP\r\nnWiFiSingnalStdBySearch=-45\r\n");
    {
        const std::string before = Ini();
        CWiFiSingnalBySearchSet dlg;
        OpenModal(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        TypeText(h, IDC_WS_NAME, "XYZ");
        SelectItem(h, IDC_WS_RULE, 0);
        EXPECT_FALSE(Visible(h, IDC_WS_NAME));
        SelectItem(h, IDC_WS_RULE, 1);
        EXPECT_TRUE(Visible(h, IDC_WS_NAME));
        EXPECT_EQ(Text(h, IDC_WS_NAME), "StationAP");
        SetControlText(h, IDC_WS_NAME, "   ");
        Boxes().Expect("指定的热点名称不能为空", IDOK);
        Click(h, IDOK);
        EXPECT_EQ(ModalResult(dlg), std::nullopt);
        EXPECT_EQ(Boxes().shown().back().caption, "Quorvex");
        SetControlText(h, IDC_WS_NAME, "OtherAP");
        Boxes().Expect(kSaveQuestion, IDNO);
        Click(h, IDOK);
        EXPECT_EQ(ModalResult(dlg), std::nullopt);
        EXPECT_EQ(Ini(), before);
        dlg.EndModal();
    }
}

// The hint follows the typing 200 ms after the last key; each key restarts
// the wait.
TEST_F(WifiSignalWindow, HintFollowsTheTypingAfter200ms) {
    Keys("nWiFiNameWayIndex=1\r\nszTestWiFiName=AP\r\nnWiFiSingnalStdBySearch=-45\r\n");
    CWiFiSingnalBySearchSet dlg;
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    const std::string old = Text(h, IDC_WS_HINT);
    TypeText(h, IDC_WS_NAME, "1");
    AdvanceTime(150);
    TypeText(h, IDC_WS_NAME, "2");
    AdvanceTime(150);
    EXPECT_EQ(Text(h, IDC_WS_HINT), old) << "the second key restarts the wait";
    AdvanceTime(49);
    EXPECT_EQ(Text(h, IDC_WS_HINT), old);
    AdvanceTime(1);
    EXPECT_EQ(
        Gbk(Text(h, IDC_WS_HINT)),
        Gbk("设置结果提示：搜索指定热点[AP12]，其信号强度 达到 \"-45\"，就认为wifi信号测试合格"));
    // The standard's edit: shown normalised.
    SetControlText(h, IDC_WS_STANDARD, "");
    TypeText(h, IDC_WS_STANDARD, "-6");
    TypeText(h, IDC_WS_STANDARD, "0dB");
    AdvanceTime(199);
    EXPECT_NE(Text(h, IDC_WS_HINT).find("\"-45\""), std::string::npos);
    AdvanceTime(1);
    EXPECT_NE(Text(h, IDC_WS_HINT).find("\"-60\""), std::string::npos) << Text(h, IDC_WS_HINT);
    dlg.EndModal();
}

TEST_F(WifiSignalWindow, OpenedFromTheSettingsWindowsTwoBoxes) {
    int opened = 0;
    When(ByTemplate(IDD_WIFI_SIGNAL_BY_SEARCH), [&](Hwnd w) {
        ++opened;
        Click(w, IDCANCEL);
    });
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    dlg.CheckDlgButton(IDC_WIFISEARCH, BST_UNCHECKED);
    Click(h, IDC_WIFISEARCH);  // ticked: the window opens
    EXPECT_EQ(opened, 1);
    Click(h, IDC_WIFISEARCH);  // unticked: nothing
    EXPECT_EQ(opened, 1);
    // The internet Wi-Fi box shows with device type 2.
    SelectItem(h, IDC_DEVTYPE, 2);
    Click(h, IDC_NETWIFI);
    Click(h, IDC_NETWIFISEARCH);
    EXPECT_EQ(opened, 2);
    dlg.EndModal();
}

}  // namespace
}  // namespace periphery

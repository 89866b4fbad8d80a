// The checks a model configuration file demands, in the real window: the
// LP2P server customisation against its check value (salt from a real
// secrets file), the capability confirmation, the ownership-region banner
// and its picture.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QColor>
#include <QImage>

#include "pl/secrets.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "settingswin_fixture.h"

namespace settingswin {
namespace {

using namespace pl;
using namespace settings::res;
using pl::ui::Hwnd;

// The tests append sections to the station file, open the window and compare a check's return
// value with the boxes shown, the log and the file. The server check also needs a salt, which the
// fixture supplies through a secrets file whose path must be set before the window opens. The
// probe makes two checks callable, so their results can be read without pressing OK. The check
// value below belongs to exactly this salt and server name, so changing one means working out the
// other again.
constexpr const char* kSalt = "TESTSALT-0123456789abc";
// md5("lp2pserver" "lp2p.example.test" salt), worked out apart from the code.
constexpr const char* kSign = "3cf1c0604408b811ad364fd215631929";
// One text covers both an empty server name and a wrong check value; only the log tells the causes
// apart.
constexpr const char* kOemError =
    "当前选择了 lp2p服务器定制，但填的服务器字段名是空的 或 校验码错误，请检查后重试！";

// The window with its checks reachable from the test.
class Probe : public CParaSetup {
  public:
    using CParaSetup::CheckOemDefaults;
    using CParaSetup::ConfirmCapabilityChecks;
};

class ModelChecks : public SettingsWindowTest {
  public:
    // The base class goes first because the secrets file is placed in its temporary folder.
    // TearDown goes the other way round and gives up the path before the base class cleans up.
    void SetUp() override {
        SettingsWindowTest::SetUp();
        secrets_ = tmp_.Path("station-secrets.ini");
        pl::SetSecretsFilePath(secrets_);
        WriteSecrets(std::string("[Secrets]\r\nLp2pSignSalt=") + kSalt + "\r\n");
    }
    void TearDown() override {
        pl::SetSecretsFilePath("");
        SettingsWindowTest::TearDown();
    }
    // Each rewrite is followed by setting the mode to owner read and write only.
    void WriteSecrets(const std::string& text) {
        ASSERT_TRUE(qvtest::WriteFile(secrets_, text));
        ::chmod(secrets_.c_str(), 0600);
    }
    void Station(std::string_view extra) { WriteStation(kStation + std::string(extra)); }
    bool Has(const std::string& line) const {
        return Ini().find(line + "\r\n") != std::string::npos;
    }

    std::string secrets_;
};

// The customer name carries spaces on both sides, so a trimmed name in the file can only come from
// the check's own write.
std::string OemSection(std::string_view need, std::string_view lp2p, std::string_view sign) {
    return "[OEMDefaultSet]\r\nbNeedOEMSet=" + std::string(need) +
           "\r\nbLp2p=" + std::string(lp2p) +
           "\r\nlp2pserver=lp2p.example.test\r\nlp2pserverSign=" + std::string(sign) +
           "\r\nlp2pname=  华东客户  \r\n";
}

std::string Upper(std::string text) {
    for (char& c : text) {
        // The cast to unsigned char is required: toupper is undefined for a negative char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// A demanded server passes only with its check value: switches "true" in any
// case, the file's hex digits in any case; a wrong length, a mismatch or a
// missing salt writes nothing and shows the error at opening.
TEST_F(ModelChecks, OemDefaultTable) {
    struct Row {
        const char* name;
        std::string section;
        std::string secrets;
        bool passes;
        const char* logged;
    };
    // This salt is 22 characters long. The row with 21 drops the last one and is logged like a
    // missing salt.
    const std::string goodSalt = std::string("[Secrets]\r\nLp2pSignSalt=") + kSalt + "\r\n";
    // Cutting the first digit leaves 31 characters and fails on length. Thirty-one "A" and a "1"
    // have the right length and fail on comparison, logged in lower case. The last row's check
    // value "x" would fail, but is not looked at because the server switch is "false".
    const Row rows[] = {
        {"upper-case check value", OemSection("TRUE", "True", Upper(kSign)), goodSalt, true,
         "客户选择了 lp2p服务器定制，服务器字段名:华东客户 (lp2p.example.test)，校验码:"},
        {"31 characters", OemSection("true", "true", std::string(kSign).substr(1)), goodSalt, false,
         "但填的服务器字段信息是空的: \"lp2p.example.test\" 或 校验码错误"},
        {"mismatch, logged in lower case as compared",
         OemSection("true", "true", std::string(31, 'A') + "1"), goodSalt, false,
         "ODM客户标识校验码 错误，ODM客户标识: \"lp2p.example.test\"，校验码: \"aaaa"},
        {"salt missing", OemSection("true", "true", kSign), "[Secrets]\r\n", false, "Lp2pSignSalt"},
        {"salt of 21 characters", OemSection("true", "true", kSign),
         "[Secrets]\r\nLp2pSignSalt=TESTSALT-0123456789ab\r\n", false, "Lp2pSignSalt"},
        {"not demanded", OemSection("true", "false", "x"), goodSalt, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Station(row.section);
        WriteSecrets(row.secrets);
        // A failing row shows its box while the window opens. The direct call further down only
        // returns the text, so one queued answer is enough.
        if (!row.passes) {
            Boxes().Expect(kOemError, IDOK);
        }
        Probe dlg;
        Open(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        EXPECT_TRUE(Boxes().Unused().empty());
        std::string message, field, server;
        // The same check once more, now for its results: the error text, the customer name and the
        // server come back through the three arguments.
        EXPECT_EQ(dlg.CheckOemDefaults(message, field, server), row.passes);
        // The passing rows are told apart by their log text: the row that demands nothing expects
        // none.
        if (row.passes && std::string(row.logged).empty()) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(server, "");
            EXPECT_FALSE(Has("blp2p=true"));
        } else if (row.passes) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(server, "lp2p.example.test");
            EXPECT_THAT(field, qvtest::GbkEq("华东客户"));
            EXPECT_TRUE(Has("blp2p=true"));
            EXPECT_TRUE(Has("lp2pserver=lp2p.example.test"));
            EXPECT_TRUE(Has("lp2pname=华东客户")) << "trimmed";
            EXPECT_EQ(Check(h, IDC_ADVANCED), BST_CHECKED);
        } else {
            EXPECT_EQ(message, kOemError);
            // The search is case-sensitive: the demand in the station file is spelled "bLp2p", the
            // key written on success "blp2p".
            EXPECT_EQ(Ini().find("blp2p"), std::string::npos) << "nothing written";
            EXPECT_EQ(Check(h, IDC_ADVANCED), BST_UNCHECKED);
        }
        EXPECT_NE(Logs().find(row.logged), std::string::npos) << row.logged;
        EXPECT_EQ(Logs().find(kSalt), std::string::npos) << "the salt is never logged";
        dlg.EndModal();
    }
}

// A match ticks the advanced box without opening the advanced window.
TEST_F(ModelChecks, MatchOpensNoWindow) {
    Station(OemSection("true", "true", kSign));
    Probe dlg;
    Open(dlg);
    // Counted after opening, so only a window opened by the check itself would change the number.
    const std::size_t before = Windows().size();
    std::string message, field, server;
    EXPECT_TRUE(dlg.CheckOemDefaults(message, field, server));
    // Runs the queue first, so an opening that was merely posted would show up as well.
    Settle();
    EXPECT_EQ(Windows().size(), before);
    dlg.EndModal();
}

std::string CapabilitySections(std::string_view belong, std::string_view name,
                               std::string_view field, std::string_view call,
                               std::string_view callState, std::string_view led) {
    // The two-colour light's state is fixed to "True"; the caller chooses only whether it is
    // checked.
    return "[DeviceBelongCheck]\r\nDevBelongCheck=" + std::string(belong) +
           "\r\nBelongCNName=" + std::string(name) + "\r\nBelongFieldName=" + std::string(field) +
           "\r\n[CapabilitiesCheck]\r\nOneKeyCall=" + std::string(call) +
           "\r\nOneKeyCallState=" + std::string(callState) + "\r\nDoubleLed=" + std::string(led) +
           "\r\nDoubleLedState=True\r\n";
}

TEST_F(ModelChecks, CapabilityConfirmation) {
    // The expected text follows the values below: region name with its field name in brackets, the
    // call state "yes" as not supported and the light's "True" as supported.
    const std::string text =
        "请确认当前的能力集校验设置 是否正确：\r\n\r\n  归属地校验: 华东 (east)\r\n\r\n  一键通话: "
        "不支持\r\n\r\n  双色指示灯: 支持\r\n\r\n";
    struct Row {
        const char* name;
        int answer;
        bool goesOn;
        const char* logged;
    };
    for (const Row& row : {Row{"yes", IDYES, true, "当前选择：确认能力集校验设置，进入产测"},
                           Row{"no", IDNO, false, "当前选择：返回，不进入产测"}}) {
        SCOPED_TRACE(row.name);
        // "01" counts as 1 here; OneKeyCallState "yes" is not supported.
        Station(CapabilitySections("01", "华东", "east", "1", "yes", "1"));
        Probe dlg;
        Open(dlg);
        // Queued after opening, since the question belongs to the check called next.
        Boxes().Expect(text, row.answer);
        EXPECT_EQ(dlg.ConfirmCapabilityChecks(), row.goesOn);
        EXPECT_TRUE(Boxes().Unused().empty());
        const auto shown = ShownBoxes();
        ASSERT_FALSE(shown.empty());
        EXPECT_THAT(shown.back().caption, qvtest::GbkEq("警告！"));
        EXPECT_NE(Logs().find(row.logged), std::string::npos);
        dlg.EndModal();
    }
}

TEST_F(ModelChecks, CapabilityChecksNotDemandedOrIncomplete) {
    // Only a 1 demands a check. The call's "2" is a number other than zero and still demands
    // nothing, so the result is true without a box.
    Station(CapabilitySections("0", "", "", "2", "true", "0"));
    {
        Probe dlg;
        Open(dlg);
        EXPECT_TRUE(dlg.ConfirmCapabilityChecks());
        EXPECT_TRUE(ShownBoxes().empty());
        dlg.EndModal();
    }
    // An ownership region without its field name stops, even before the
    // question that the operator would confirm.
    Station(CapabilitySections("1", "华东", "", "1", "true", "0"));
    Probe dlg;
    Open(dlg);
    // The brackets are empty because the field name is, which shows the operator which half is
    // missing.
    const char* stop = "设备归属地校验设置 不能为空，检查型号配置文件后重试! (华东())";
    Boxes().Expect(stop, IDOK);
    EXPECT_FALSE(dlg.ConfirmCapabilityChecks());
    EXPECT_TRUE(Boxes().Unused().empty());
    // The call check is demanded here and would have led to the question, but the incomplete
    // region stops first.
    EXPECT_EQ(Logs().find("当前选择"), std::string::npos) << "no question asked";
    dlg.EndModal();
}

// The banner: shown for exactly "1" with a display name, in blue on the
// window's grey; "01" shows none.
TEST_F(ModelChecks, OwnershipRegionBanner) {
    // The confirmation reads "01" as the number 1, while the banner compares the text, so the same
    // value gives a question but no banner.
    Station(CapabilitySections("01", "华东", "east", "0", "", "0"));
    {
        Probe dlg;
        Open(dlg);
        EXPECT_FALSE(Visible(dlg.GetSafeHwnd(), IDC_EDITION));
        dlg.EndModal();
    }
    // The field name is empty on purpose: the confirmation refuses that, the banner still appears
    // with empty brackets.
    Station(CapabilitySections("1", "华东", "", "0", "", "0"));
    Probe dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    ASSERT_TRUE(Visible(h, IDC_EDITION));
    EXPECT_THAT(Text(h, IDC_EDITION), qvtest::GbkEq("华东()"));
    const QImage picture = Grab(pl::ui::GetDlgItem(h, IDC_EDITION));
    ASSERT_FALSE(picture.isNull());
    bool grey = false, blue = false;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // One pixel of each colour is enough. The background must match exactly, while the
            // blue has some room because the edges of drawn letters can blend with the grey.
            grey = grey || (c.red() == 240 && c.green() == 240 && c.blue() == 240);
            blue = blue || (c.red() < 80 && c.green() < 80 && c.blue() > 180);
        }
    }
    EXPECT_TRUE(grey) << "background RGB(240, 240, 240)";
    EXPECT_TRUE(blue) << "text RGB(0, 0, 255)";
    dlg.EndModal();
}

}  // namespace
}  // namespace settingswin

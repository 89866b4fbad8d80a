// OK and Cancel: the values written for a passing OK, the stops and the
// state of the file at each, the deviations (no write of a value that
// failed its check, a failed write keeps the window open), the device-type
// question, the camera credential end to end, and Cancel.
#include <gtest/gtest.h>
#include <unistd.h>

#include "camsim/camera.h"
#include "common/camerarequest.h"
#include "common/httpauth.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "settings/camerapassword.h"
#include "settings/checkoptions.h"
#include "settings/stationini.h"
#include "settings/windowrules.h"
#include "settingswin_fixture.h"

namespace settingswin {
namespace {

using namespace pl;
using namespace settings::res;
using pl::ui::Hwnd;

// Base of the tests below: each opens a CParaSetup window on a station file, presses a button with
// Click and compares the file, the message boxes and the check options. The helpers are public
// because the Case tables keep lambdas that call them through an OkButton&, and a test class
// derived from OkButton could not reach protected members that way.
class OkButton : public SettingsWindowTest {
  public:
    bool Has(const std::string& line) const {
        // The added line end makes the match cover the whole value: "nRemindQTY=5" does not match
        // a line "nRemindQTY=5x", and "lastConf=" matches only when the value is empty.
        return Ini().find(line + "\r\n") != std::string::npos;
    }
    // An expected file of the fixtures with the program folder and the
    // protected camera password the station holds now.
    std::string Expected(std::string_view name) const {
        // The password is read from the station file at the time of the call, so a test has to
        // write its station first. Calling this before OK also means that the comparison
        // afterwards fails if the save changed the protected password.
        std::string text = Fixture(name);
        const std::string ini = Ini();
        // The leading line break ties the key to the start of a line, so a longer key that ends in
        // "password=" is not taken. It counts in the offsets: 2 characters of line break and 9 of
        // "password=" make 11. With the match at 100 the value starts at 111, and a line end at
        // 117 gives a length of 6. The search for that end starts at 102 to step over the line
        // break that opens the match. Without the key the password is empty.
        const std::size_t at = ini.find("\r\npassword=");
        const std::string password =
            at == std::string::npos ? "" : ini.substr(at + 11, ini.find("\r\n", at + 2) - at - 11);
        for (auto [from, to] : {std::pair<std::string, std::string>{"@DIR@", tmp_.path()},
                                {"@PASSWORD@", password}}) {
            // Each search starts again from the beginning until the marker is gone, so a marker
            // may occur several times. The replacement must not contain its own marker, or the
            // loop would never end.
            for (std::size_t p; (p = text.find(from)) != std::string::npos;) {
                text.replace(p, from.size(), to);
            }
        }
        return text;
    }
    // The model-file edit names conf/model-b.conf, as the chooser leaves it.
    void ChooseModelB(Hwnd h) {
        pl::ui::SetWindowText(pl::ui::GetDlgItem(h, IDC_MODELCONF),
                              tmp_.path() + "/conf/model-b.conf");
    }
    // Ticks "ID归属" and gives the four ownership lists one entry each.
    void ChooseOwnership(Hwnd h, const char* maker, const char* makerCode, const char* dealer,
                         const char* dealerCode) {
        // SetCheck sets the state without the click notification a user's click would send; tests
        // that need the window's click handler use Click instead.
        pl::ui::Button(pl::ui::GetDlgItem(h, IDC_IDBELONG)).SetCheck(BST_CHECKED);
        for (auto [id, text] :
             {std::pair{IDC_MAKER, maker}, std::pair{IDC_MAKERCODE, makerCode},
              std::pair{IDC_DEALER, dealer}, std::pair{IDC_DEALERCODE, dealerCode}}) {
            // Index 0 is the entry just added as long as the list was empty before. An empty text
            // is a valid entry too, which the empty dealer code case relies on.
            pl::ui::ComboBox box(pl::ui::GetDlgItem(h, id));
            box.AddString(text);
            box.SetCurSel(0);
        }
    }
};

// The whole file a passing OK leaves, byte for byte: values replaced in place
// in the file's spelling, new keys after their section, new sections at the
// end, keys the window does not load (iPIRTriggerIndex, bDANA) written from
// the controls, and nothing else touched. The expected file is worked out by
// fixtures/make_settingswin_fixtures.py from the save's order of writes.
TEST_F(OkButton, PassingOkWritesTheGoldenFileAndTheCheckOptions) {
    CCheckOptions sentinel;
    // The pointer to member lets one table serve twice: first to plant a marker value in each
    // listed field, then to compare the field after OK. A new check option needs only a row here.
    struct Field {
        const char* name;
        std::int32_t CCheckOptions::*field;
        std::int32_t expected;
    };
    // clang-format off
    const Field fields[] = {
        {"bDevID", &CCheckOptions::bDevID, 1},               {"bLabelID", &CCheckOptions::bLabelID, 0},
        {"bDevVersion", &CCheckOptions::bDevVersion, 0},     {"bNetwork", &CCheckOptions::bNetwork, 0},
        {"bSDCard", &CCheckOptions::bSDCard, 1},             {"bWIFIModule", &CCheckOptions::bWIFIModule, 1},
        {"bNetWIFIModule", &CCheckOptions::bNetWIFIModule, 0}, {"bRTC", &CCheckOptions::bRTC, 1},
        {"bRTCTest", &CCheckOptions::bRTCTest, 0},           {"bResetKey", &CCheckOptions::bResetKey, 1},
        {"bCallKey", &CCheckOptions::bCallKey, 0},           {"bScanCode", &CCheckOptions::bScanCode, 0},
        {"bAudio", &CCheckOptions::bAudio, 1},               {"bPIR", &CCheckOptions::bPIR, 1},
        {"bPIRdebug", &CCheckOptions::bPIRdebug, 0},         {"bEncryptionChip", &CCheckOptions::bEncryptionChip, 1},
        {"bRecoveryFactory", &CCheckOptions::bRecoveryFactory, 0}, {"bPrint", &CCheckOptions::bPrint, 0},
        {"bChangeSound", &CCheckOptions::bChangeSound, 0},   {"bLed", &CCheckOptions::bLed, 1},
        {"bRecKey", &CCheckOptions::bRecKey, 0},             {"bStitching", &CCheckOptions::bStitching, 0},
        {"bwifimac", &CCheckOptions::bwifimac, 1},           {"bOemWhiteLight", &CCheckOptions::bOemWhiteLight, 0},
        {"bOemAlarmLight", &CCheckOptions::bOemAlarmLight, 0}, {"bOemInFraRed", &CCheckOptions::bOemInFraRed, 0},
        {"iDeviceTypeIndex", &CCheckOptions::iDeviceTypeIndex, 0},
        {"iWirelessConnectIndex", &CCheckOptions::iWirelessConnectIndex, 0},
        {"iSoundTypeIndex", &CCheckOptions::iSoundTypeIndex, 1},
        {"iOemWhitrLightTypeIndex", &CCheckOptions::iOemWhitrLightTypeIndex, 1},
        {"iOemInFraRedTypeIndex", &CCheckOptions::iOemInFraRedTypeIndex, 0},
        {"iOemAlarmLightTypeIndex", &CCheckOptions::iOemAlarmLightTypeIndex, 0},
        {"iShowAreaIndex", &CCheckOptions::iShowAreaIndex, 0},
        {"iAudioStreamIndex", &CCheckOptions::iAudioStreamIndex, 0},
        {"badvanced", &CCheckOptions::badvanced, 0},         {"bcustomvoice", &CCheckOptions::bcustomvoice, 0},
        {"bPowerShow", &CCheckOptions::bPowerShow, 0},       {"iPowerShowIndex", &CCheckOptions::iPowerShowIndex, 1},
        {"bCloudShow", &CCheckOptions::bCloudShow, 0},       {"iCloudSimID", &CCheckOptions::iCloudSimID, 0},
        {"bIRToAlarm", &CCheckOptions::bIRToAlarm, 0},       {"iIRToAlarmIndex", &CCheckOptions::iIRToAlarmIndex, 0},
        {"bVideoStreamSet", &CCheckOptions::bVideoStreamSet, 0},
        {"iVideoStreamSetIndex", &CCheckOptions::iVideoStreamSetIndex, 0},
        {"bYTParam", &CCheckOptions::bYTParam, 0},
    };
    // clang-format on
    for (const Field& f : fields) {
        // The expected values are all 0 or 1, so a field that OK leaves alone still holds 7 and
        // fails under its own name.
        sentinel.*f.field = 7;  // every field must be set by OK
    }
    *GetCheckOptions() = sentinel;
    // Worked out before the window opens, so the password in it is the one stored before the save.
    const std::string expected = Expected("ok-written.ini");
    ExpectOkConfirmations();
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    Click(h, IDC_DEVID);  // disabled: stays ticked
    Click(h, IDOK);
    ASSERT_EQ(ModalResult(dlg), IDOK);
    EXPECT_EQ(Ini(), expected) << qvtest::DescribeGbk(Ini());
    const auto model = qvtest::ReadFile(tmp_.Path("conf/model-a.conf"));
    // The same OK writes a second file: the version goes into the model file as verHead. A missing
    // file reads as an empty text here and fails the comparison.
    EXPECT_EQ(model.value_or(""), "[VersionAndMac]\r\nverHead=1.2.3\r\n");
    const CCheckOptions& o = *GetCheckOptions();
    for (const Field& f : fields) {
        EXPECT_EQ(o.*f.field, f.expected) << f.name;
    }
    EXPECT_TRUE(o.LabelPrinterModel.empty()) << "print not ticked: fields not loaded";
}

TEST_F(OkButton, PrintTickedReloadsTheLabelFields) {
    *GetCheckOptions() = CCheckOptions();
    // The replacement text carries line breaks, so one substitution turns printing on and adds two
    // label keys right behind bPrint.
    WriteStation(With(kStation, "bPrint=false", "bPrint=true\r\nsRightstr=Right\r\nGWordpx=7"));
    ExpectOkConfirmations();
    CParaSetup dlg;
    Open(dlg);
    Click(dlg.GetSafeHwnd(), IDOK);
    ASSERT_EQ(ModalResult(dlg), IDOK);
    EXPECT_EQ(GetCheckOptions()->bPrint, 1);
    EXPECT_EQ(GetCheckOptions()->sRightstr, "Right");
    EXPECT_EQ(GetCheckOptions()->GWordpx, "7");
    // iBarcodeHeight is not among the keys added above, so this value shows that the reload covers
    // more than the lines this test wrote.
    EXPECT_EQ(GetCheckOptions()->iBarcodeHeight, "40");
}

TEST_F(OkButton, NoAtAConfirmationLeavesTheFileAsItWas) {
    // Rows named A are refused before the first write, so the file must stay as it was. B17 and
    // B18 are asked in the middle of the save, when earlier values are already on disk, so each is
    // compared with an expected file of its own. Moving a write across one of these questions
    // changes the matching fixture.
    struct Case {
        const char* name;
        std::string station;
        std::function<void(OkButton&, Hwnd)> script;
        const char* expected;  // nullptr: the file as it was
    };
    const std::string kDevQuestion = cfg::DeviceTypeQuestion("Wireless");
    const char* kA4 =
        "请核对当前选择的 装机商 与 经销商，是否确认无误 进入测试？\r\n\r\n     装机商：甲，  "
        "代码：M1 \r\n\r\n     经销商：乙，  代码：D1";
    // Names from the platform may be long: the question still shows both
    // codes, and no name is cut inside a character.
    std::string longMaker, longDealer;
    // 300 characters take 900 bytes per name in UTF-8 and 600 in GBK, so a message put together in
    // a small buffer of fixed size would lose the dealer code at its end.
    for (int i = 0; i < 300; ++i) {
        longMaker += "甲";
        longDealer += "乙";
    }
    const std::string kA4Long =
        "请核对当前选择的 装机商 与 经销商，是否确认无误 进入测试？\r\n\r\n     装机商：" +
        longMaker + "，  代码：M1 \r\n\r\n     经销商：" + longDealer + "，  代码：D1";
    const Case cases[] = {
        {"A3", kStation,
         [](OkButton& t, Hwnd) { t.Boxes().Expect("确定不需要 保存设备ID归属吗？", IDNO); },
         nullptr},
        {"A4", kStation,
         [&](OkButton& t, Hwnd h) {
             // With ownership ticked, OK asks for a check of maker and dealer in place of the "no
             // ownership" question of row A3, so this is the only box planned.
             t.Boxes().Expect(kA4, IDNO);
             t.ChooseOwnership(h, "甲", "M1", "乙", "D1");
         },
         nullptr},
        {"A4 long names", kStation,
         [&](OkButton& t, Hwnd h) {
             t.Boxes().Expect(kA4Long, IDNO);
             t.ChooseOwnership(h, longMaker.c_str(), "M1", longDealer.c_str(), "D1");
         },
         nullptr},
        {"A7", With(kStation, "bTest4G=0\r\nbUploadICCIDIMEI=1", "bTest4G=1\r\nbUploadICCIDIMEI=0"),
         [](OkButton& t, Hwnd) {
             // The "no ownership" question comes first and needs a yes, otherwise OK would stop
             // there and the question about the SIM upload would not be reached.
             t.Boxes().Expect("确定不需要 保存设备ID归属吗？", IDYES);
             t.Boxes().Expect(
                 "当前勾选了 4G卡测试，但没有勾选 上传ICCID、IMEI，请先与品控人员沟通，确认是否 "
                 "不需要上传 ! \r\n\r\n 确定不上传ICCID、IMEI，开始测试？",
                 IDNO);
         },
         nullptr},
        {"B17", kStation,
         [&](OkButton& t, Hwnd h) {
             // The station names model-a.conf, so choosing model-b.conf gives the window a path
             // that differs from the stored one, and the expected file can tell on which side of
             // the stop it is written.
             t.ChooseModelB(h);
             t.Boxes().Expect("确定不需要 保存设备ID归属吗？", IDYES);
             t.Boxes().Expect(kDevQuestion, IDNO);
         },
         "ok-stop-devtype.ini"},
        {"B18", Fixture("station-noext.ini"),
         [&](OkButton& t, Hwnd h) {
             t.ChooseModelB(h);
             // The usual questions are answered with yes here, so that the save gets as far as the
             // label question, which is then refused.
             t.ExpectOkConfirmations();
             t.Boxes().Expect(
                 "当前 选的是 不打印扩展二维码，请确认是否有误。\r\n\r\n确定开始测试吗？", IDNO);
         },
         "ok-stop-extcode.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteStation(c.station);
        // This has to follow WriteStation, because both Ini and Expected read the station file as
        // it is now.
        const std::string expected = c.expected != nullptr ? Expected(c.expected) : Ini();
        CParaSetup dlg;
        Open(dlg);
        c.script(*this, dlg.GetSafeHwnd());
        Click(dlg.GetSafeHwnd(), IDOK);
        // No modal result means that the window is still open after the refused OK; that is why
        // the row closes it itself with EndModal.
        EXPECT_EQ(ModalResult(dlg), std::nullopt);
        EXPECT_EQ(Ini(), expected) << qvtest::DescribeGbk(Ini());
        dlg.EndModal();
        // An answer left over means that a planned question was not asked, so a stop at an earlier
        // point than intended fails here even if the file matches.
        EXPECT_TRUE(Boxes().Unused().empty());
        Boxes().Reset();
    }
}

TEST_F(OkButton, PhaseAChecksStopBeforeAnyWrite) {
    // Rows that leave out the last members get the plain station and no check of the log.
    struct Case {
        const char* name;
        std::function<void(OkButton&, Hwnd)> edit;
        std::string box;
        const char* caption;  // nullptr: the program's name
        std::string station = kStation;
        const char* logged = nullptr;
    };
    // The text ends at "NewModel=" so that a row can append the model name. With then replaces the
    // [SystemSet] header by this section followed by the header again, which puts the new section
    // in front of it and keeps the old one whole.
    const std::string kCapabilities =
        "[Capabilities]\r\niSetCapabilities=1\r\nbSetModel=1\r\nNewModel=";
    const char* kA8 =
        "当前选择的型号配置文件中 需要定制的设备新型号 输入不合法:%s  (型号 只允许包含 "
        "数字、字母、-号)";
    auto a8 = [&](const char* model) {
        std::string text = kA8;
        // Fills the two characters of "%s" with the model name. An empty name leaves nothing
        // between the colon and the bracketed hint, which is the text expected for an empty new
        // model.
        return text.replace(text.find("%s"), 2, model);
    };
    const Case cases[] = {
        {"A5 Aliyun without extension code",
         [](OkButton&, Hwnd h) {
             pl::ui::Button(pl::ui::GetDlgItem(h, IDC_ALIYUN)).SetCheck(BST_CHECKED);
             pl::ui::Button(pl::ui::GetDlgItem(h, IDC_EXTENDCODE)).SetCheck(BST_UNCHECKED);
         },
         "勾选了 【阿里云】，就必须勾选 【打印扩展ID】，请先确认后 重试。", nullptr},
        {"A10 two-part version",
         [](OkButton&, Hwnd h) {
             // "1.2" has two parts where three are the minimum; the station's own 1.2.3 passes.
             pl::ui::SetWindowText(pl::ui::GetDlgItem(h, IDC_VERSIONNO), "1.2");
         },
         "版本号校验 \"1.2\" 输入不合法，至少输入3段版本号信息 （例如 1.0.0）", "警告！"},
        {"A11 date without time",
         [](OkButton& t, Hwnd h) {
             // Clicked, not set with SetCheck, so that the window's own handler for the box runs
             // before the date is typed. The text then lacks the "T08:30:00" part of the sample
             // format.
             t.Click(h, IDC_RELEASEDATE);
             pl::ui::SetWindowText(pl::ui::GetDlgItem(h, IDC_RELEASEDATETEXT), "2022-06-17");
         },
         "请先正确填写 固件发布日期 (例如：\"2022-06-17T08:30:00\")", "警告！"},
        {"A12 burn without batch",
         [](OkButton&, Hwnd h) {
             // The MAC head has four groups here, so the missing batch number is what stops OK.
             pl::ui::Button(pl::ui::GetDlgItem(h, IDC_WMACBURN)).SetCheck(BST_CHECKED);
             pl::ui::SetWindowText(pl::ui::GetDlgItem(h, IDC_MACCHECK), "0a:6e:c3:11");
         },
         "勾选 无线MAC烧录时，批次号 必须输入", "警告！"},
        {"A12 burn with a short MAC head",
         [](OkButton&, Hwnd h) {
             // Neither burn row types a batch number, yet this one must show the MAC message. The
             // MAC head is therefore judged before the batch number, and swapping the two checks
             // would change the box shown here.
             pl::ui::Button(pl::ui::GetDlgItem(h, IDC_WMACBURN)).SetCheck(BST_CHECKED);
             pl::ui::SetWindowText(pl::ui::GetDlgItem(h, IDC_MACCHECK), "0a:6e");
         },
         "勾选 烧录无线MAC时 需要勾选 无线MAC校验", "警告！"},
        {"A8 new model with an underscore", [](OkButton&, Hwnd) {}, a8("QV_100"), nullptr,
         With(kStation, "[SystemSet]", kCapabilities + "QV_100\r\n[SystemSet]"), "OnBnClickedOk"},
        {"A8 empty new model", [](OkButton&, Hwnd) {}, a8(""), nullptr,
         With(kStation, "[SystemSet]", kCapabilities + "\r\n[SystemSet]")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteStation(c.station);
        const std::string before = Ini();
        // The ownership question is answered with yes in each row, so these checks have to come
        // after it. The second box is the refusal itself.
        Boxes().Expect("确定不需要 保存设备ID归属吗？", IDYES);
        Boxes().Expect(c.box, IDOK);
        CParaSetup dlg;
        Open(dlg);
        c.edit(*this, dlg.GetSafeHwnd());
        Click(dlg.GetSafeHwnd(), IDOK);
        EXPECT_EQ(ModalResult(dlg), std::nullopt);
        EXPECT_EQ(Ini(), before);
        const auto shown = Boxes().shown();
        // An ASSERT, because the lines below index the third box; with fewer boxes they would read
        // past the end of the list.
        ASSERT_EQ(shown.size(), 3u) << "the login notice at opening, then two";
        if (c.caption != nullptr) {
            EXPECT_THAT(shown[2].caption, qvtest::GbkEq(c.caption));
        } else {
            // A message box given no caption at all is titled "Error" by Windows, so this shows
            // that a caption was passed.
            EXPECT_NE(shown[2].caption, "错误");
        }
        if (c.logged != nullptr) {
            EXPECT_NE(Logs().find(c.logged), std::string::npos) << qvtest::DescribeGbk(Logs());
        }
        dlg.EndModal();
        Boxes().Reset();
    }
}

// Overrides the checks that CParaSetup calls during OK, so a test can choose their outcome. With
// the members left at their defaults each check passes and OK runs on.
class ScriptedChecks : public CParaSetup {
  public:
    bool capabilities = true;
    std::string oemServer;
    // Runs inside OK at the moment CheckMesConfig is called, which lets a test change the
    // surroundings between the early checks and the writes that follow.
    std::function<void()> onMes;

  protected:
    bool ConfirmCapabilityChecks() override { return capabilities; }
    bool CheckOemDefaults(std::string& message, std::string& field, std::string& server) override {
        message.clear();
        // Field and server are filled or empty together. An empty server means that nothing is
        // customised, so no question is asked; a server name leads to the question that shows
        // both.
        field = oemServer.empty() ? "" : "lp2pname";
        server = oemServer;
        return true;
    }
    bool CheckMesConfig() override {
        if (onMes) {
            onMes();
        }
        return true;
    }
};

TEST_F(OkButton, HookStopsAndTheOemQuestion) {
    // Read once for both blocks, since neither refused OK may change the file.
    const std::string before = Ini();
    {
        Boxes().Expect("确定不需要 保存设备ID归属吗？", IDYES);
        ScriptedChecks dlg;
        dlg.capabilities = false;
        Open(dlg);
        Click(dlg.GetSafeHwnd(), IDOK);
        EXPECT_EQ(ModalResult(dlg), std::nullopt);
        EXPECT_EQ(Ini(), before) << "A9";
        dlg.EndModal();
    }
    {
        Boxes().Expect("确定不需要 保存设备ID归属吗？", IDYES);
        Boxes().Expect("设备的Lp2p服务器 会被定制成 \"lp2pname (p2p.example)\"，请确认是否正确！",
                       IDNO);
        ScriptedChecks dlg;
        dlg.oemServer = "p2p.example";
        Open(dlg);
        Click(dlg.GetSafeHwnd(), IDOK);
        EXPECT_EQ(ModalResult(dlg), std::nullopt);
        // The boxes are not reset between the two blocks, so the question is looked up from the
        // end of the list and not by a fixed index.
        EXPECT_THAT(Boxes().shown().back().caption, qvtest::GbkEq("警告")) << "A6";
        EXPECT_EQ(Ini(), before);
        dlg.EndModal();
    }
}

TEST_F(OkButton, ChecksInsideTheSaveStopWithoutWritingTheFailedValue) {
    // The rows follow the save's order of steps. Each names a line of an earlier step that must be
    // on disk and a line of the failed step that must not be, which fixes the point of the stop
    // from both sides. The first two forbidden lines include the line end: only the empty value is
    // ruled out, and the stored one may stay. For the antenna row the key itself must be absent.
    struct Case {
        const char* name;
        std::string station;
        std::function<void(Hwnd)> edit;
        const char* box;
        const char* notWritten;  // a line that must not appear
        const char* written;     // a line of an earlier step
    };
    const Case cases[] = {
        {"B8: empty MAC head", kStation,
         [](Hwnd h) { pl::ui::SetWindowText(pl::ui::GetDlgItem(h, IDC_MACCHECK), ""); },
         "mac校验不能为空", "sdovbeginmac=\r\n", "nClickParam=1"},
        {"B9: empty version", With(kStation, "bDevVersion=false", "bDevVersion=true"),
         [](Hwnd h) { pl::ui::SetWindowText(pl::ui::GetDlgItem(h, IDC_VERSIONNO), ""); },
         "版本号校验不能为空", "sDeviceVersion=\r\n", "sdovbeginmac=0a:6e:c3"},
        {"B11: no antenna", With(kStation, "Antenna=1", "Antenna=0"), [](Hwnd) {},
         "请选择设备的天线类型", "iWifiRSSI=", "lablePrintIndex=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteStation(c.station);
        Boxes().Expect("确定不需要 保存设备ID归属吗？", IDYES);
        Boxes().Expect(c.box, IDOK);
        CParaSetup dlg;
        Open(dlg);
        c.edit(dlg.GetSafeHwnd());
        Click(dlg.GetSafeHwnd(), IDOK);
        EXPECT_EQ(ModalResult(dlg), std::nullopt);
        EXPECT_EQ(Ini().find(c.notWritten), std::string::npos) << qvtest::DescribeGbk(Ini());
        // Has adds the line end itself, so a text is cut at its first carriage return. Without
        // one, find gives npos and substr keeps the whole text.
        EXPECT_TRUE(Has(std::string(c.written).substr(0, std::string(c.written).find("\r"))));
        const auto model = qvtest::ReadFile(tmp_.Path("conf/model-a.conf"));
        // rfind with position 0 tests whether the name begins with "B11". The first two rows must
        // still find the old verHead in the model file, while the antenna row stops later and must
        // find it replaced.
        EXPECT_EQ(model->find("verHead=0.0.1") != std::string::npos,
                  std::string(c.name).rfind("B11", 0) != 0)
            << "the model file is written at B9, after B8";
        dlg.EndModal();
        Boxes().Reset();
    }
}

TEST_F(OkButton, VerHeadGoesOnlyIntoAModelFileThatExists) {
    // The stored path names a file that is not there. OK must still pass and write the version
    // into the station file, but must not create the model file.
    WriteStation(
        With(kStation, "lastConf=@DIR@/conf/model-a.conf", "lastConf=@DIR@/conf/gone.conf"));
    ExpectOkConfirmations();
    CParaSetup dlg;
    Open(dlg);
    Click(dlg.GetSafeHwnd(), IDOK);
    EXPECT_EQ(ModalResult(dlg), IDOK);
    EXPECT_FALSE(qvtest::ReadFile(tmp_.Path("conf/gone.conf")).has_value());
    EXPECT_TRUE(Has("sDeviceVersion=1.2.3"));
}

TEST_F(OkButton, AFailedWriteKeepsTheWindowOpenAndNamesTheKey) {
    // A plain file under this name makes any path below it unusable as a folder, so writes fail
    // there even for a user who may write everywhere.
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("blocker"), "x"));
    Boxes().Expect("确定不需要 保存设备ID归属吗？", IDYES);
    Boxes().Expect("配置保存失败: [IPCChecParam] bRecordIDBelong", IDOK);
    ScriptedChecks dlg;
    // The folder is switched only from within the check, so the window opens and passes its
    // earlier checks on the real station. The first write after the switch then fails, and the box
    // has to name its section and key.
    dlg.onMes = [&] { cfg::test::SetProgramFolder(tmp_.Path("blocker/station")); };
    Open(dlg);
    Click(dlg.GetSafeHwnd(), IDOK);
    EXPECT_EQ(ModalResult(dlg), std::nullopt) << "never reported as saved";
    // Put back before the window closes, so that the closing and the clean-up work on the real
    // folder again.
    cfg::test::SetProgramFolder(tmp_.path());
    dlg.EndModal();
}

TEST_F(OkButton, EdgeRowsOfTheSave) {
    struct Case {
        const char* name;
        std::string station;
        std::function<void(OkButton&, Hwnd)> edit;
        std::vector<std::string> lines;
    };
    // The two auto-off rows make the same click from different starts. A stored 1 loads as
    // unticked, so the click ticks the box and 0 is written. A stored 2 loads as ticked, so the
    // click clears it and 1 is written; the 2 does not come back.
    const Case cases[] = {
        {"nClickParam 2 skips only the model-file demand",
         With(With(kStation, "nClickParam=0", "nClickParam=2"), "lastConf=@DIR@/conf/model-a.conf",
              "lastConf="),
         [](OkButton&, Hwnd) {},
         {"lastConf=", "nClickParam=1"}},
        {"router type without a selection",
         kStation,
         [](OkButton&, Hwnd h) {
             // An index of -1 clears the selection, so the save has to cope with a list that has
             // no current entry.
             pl::ui::ComboBox(pl::ui::GetDlgItem(h, IDC_ROUTERTYPE)).SetCurSel(-1);
         },
         {"nCheckRSSIDevice=1"}},
        {"auto-off ticked writes 0",
         kStation,
         [](OkButton& t, Hwnd h) { t.Click(h, IDC_WLIGHTAUTOOFF); },
         {"bOnOffModeWhiteLight=0"}},
        {"auto-off unticked writes 1 over a stored 2",
         With(kStation, "bOnOffModeWhiteLight=1", "bOnOffModeWhiteLight=2"),
         [](OkButton& t, Hwnd h) { t.Click(h, IDC_WLIGHTAUTOOFF); },
         {"bOnOffModeWhiteLight=1"}},
        {"internet Wi-Fi counts only for type 2",
         With(kStation, "bPrint=false", "bNetWIFIModule=true"),
         [](OkButton& t, Hwnd h) {
             // The box is ticked and the station holds true as well, but the chosen type is not
             // the one that counts, so false must replace the stored value.
             t.SelectItem(h, IDC_DEVTYPE, 1);
             pl::ui::Button(pl::ui::GetDlgItem(h, IDC_NETWIFI)).SetCheck(BST_CHECKED);
         },
         {"bNetWIFIModule=false", "bNetwork=true", "bTestWiFiSingalBySearch=false"}},
        {"ownership ticked keeps the typed reminder",
         kStation,
         [](OkButton& t, Hwnd h) {
             // The loop has already planned the usual answers, which include the "no ownership"
             // question. Ticking ownership changes that question, so the plan is dropped and built
             // anew.
             t.Boxes().Reset();
             t.Boxes().Expect(
                 "请核对当前选择的 装机商 与 经销商，是否确认无误 进入测试？\r\n\r\n     装机商："
                 "甲，  代码：M1 \r\n\r\n     经销商：乙，  代码：D1",
                 IDYES);
             t.Boxes().Expect(cfg::DeviceTypeQuestion("Wireless"), IDYES);
             t.ChooseOwnership(h, "甲", "M1", "乙", "D1");
             // "5x" is not a number; it must reach the file as typed, which a conversion to an
             // integer on the way would break.
             pl::ui::SetWindowText(pl::ui::GetDlgItem(h, IDC_REMINDQTY), "5x");
         },
         {"bRecordIDBelong=true", "CurMakerCode=M1", "CurDealerCode=D1", "nRemindQTY=5x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteStation(c.station);
        ExpectOkConfirmations();
        CParaSetup dlg;
        Open(dlg);
        c.edit(*this, dlg.GetSafeHwnd());
        Click(dlg.GetSafeHwnd(), IDOK);
        EXPECT_EQ(ModalResult(dlg), IDOK);
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(Has(line)) << line << "\n" << qvtest::DescribeGbk(Ini());
        }
        dlg.EndModal();
        Boxes().Reset();
    }
}

TEST_F(OkButton, DeviceTypeQuestionTexts) {
    const std::string tail =
        " 设备\n\n是,请点击 是，否,请点击 否\n\n提示：若设备类型有误，请重新选择配置文件";
    const std::string head = "请确认当前测试的设备是否为 ";
    struct Case {
        std::string stored;
        std::string shown;
    };
    // The rows guard the way names are matched. "4Gx" shows as 4G because of how it begins, while
    // "x4G" is unknown and shown as stored. "Wireless_Panoramic" begins with "Wireless" and
    // "Wire_Wireless" with "Wire", so a test for the short names by their beginning must not come
    // before the long ones.
    const Case cases[] = {
        {"4Gx", "4G"},
        {"Wireless_Panoramic", "无线全景"},
        {"Wireless", "纯无线"},
        {"Wire", "只支持有线"},
        {"Wire_Wireless", "无线(带网口)"},
        {"x4G", "x4G"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "中文"},  // UTF-8 in the file, GBK on screen
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(cfg::DeviceTypeQuestion(c.stored), head + c.shown + tail);
    }
    WriteStation(With(kStation, "sDevType=Wireless", "sDevType=Wire"));
    CParaSetup dlg;
    Open(dlg);
    Boxes().Expect(head + "只支持有线" + tail, IDNO);
    // Called directly, without OK, so the box seen is this question alone. The type comes from the
    // station file, and a no makes the method return false.
    EXPECT_FALSE(dlg.ConfirmDeviceType());
    const auto shown = Boxes().shown().back();
    EXPECT_THAT(shown.caption, qvtest::GbkEq("设备类型确认"));
    EXPECT_EQ(shown.flags, MB_YESNO | MB_ICONINFORMATION);
    dlg.EndModal();
}

TEST_F(OkButton, CredentialReachesTheCameraAndNeverALog) {
    camsim::Camera camera;
    ASSERT_EQ(camera.Start("127.0.0.1"), 0);
    camera.AddRoute(
        camsim::Route::Scripted("GET", "/NetSDK/System/deviceInfo", {camsim::Reply::Json("{}")}));
    ExpectOkConfirmations();
    CParaSetup dlg;
    Open(dlg);
    // OK has to pass first: it takes the camera login from the station and sets the authorization
    // that GetHttpAuthorization hands to the request below.
    Click(dlg.GetSafeHwnd(), IDOK);
    ASSERT_EQ(ModalResult(dlg), IDOK);
    std::string reply;
    EXPECT_EQ(
        qvcommon::CameraHttpRequest(0, "127.0.0.1", camera.PortText(), "GET",
                                    "/NetSDK/System/deviceInfo", GetHttpAuthorization(), {}, reply),
        0);
    const auto requests = camera.Log().Snapshot();
    ASSERT_EQ(requests.size(), 1u);
    // Compared on the raw request with the line breaks on both sides, so the header must stand on
    // a line of its own with nothing after the value.
    EXPECT_NE(requests[0].raw.find("\r\nAuthorization: Basic YWRtaW46dHN0LXB3\r\n"),
              std::string::npos)
        << requests[0].raw;
    const std::string logs = Logs();
    // This line shows that the login step did write to the log; without it the two searches below
    // would also pass on an empty log. They look for the plain and for the encoded form.
    EXPECT_NE(logs.find("设备的用户名"), std::string::npos) << qvtest::DescribeGbk(logs);
    EXPECT_EQ(logs.find("tst-pw"), std::string::npos);
    EXPECT_EQ(logs.find("YWRtaW46dHN0LXB3"), std::string::npos);
}

TEST_F(OkButton, DamagedPasswordStopsBeforeAnyWrite) {
    WriteStation(kStation);
    std::string ini = Ini();
    const std::size_t at = ini.find("password=");
    ASSERT_NE(at, std::string::npos);
    // Replaces key and value up to the line end and leaves the line break, so the rest of the file
    // keeps its layout.
    ini.replace(at, ini.find("\r\n", at) - at, "password=DP1:damaged");
    ASSERT_TRUE(qvtest::WriteFile(IniPath(), ini));
    // A known earlier authorization, so that the check at the end can tell "left alone" from
    // "cleared" or "set anew".
    SetHttpAuthorization("b2xkOm9sZA==");
    Boxes().Expect("确定不需要 保存设备ID归属吗？", IDYES);
    std::string password, error;
    // Reading the password here proves that the value is unreadable and yields the exact error
    // text, which the window must then show in its box.
    ASSERT_EQ(cfg::ReadCameraPassword(password, &error), cfg::kPasswordUnreadable);
    Boxes().Expect(error, IDOK);
    CParaSetup dlg;
    Open(dlg);
    Click(dlg.GetSafeHwnd(), IDOK);
    EXPECT_EQ(ModalResult(dlg), std::nullopt);
    EXPECT_EQ(Ini(), ini) << "nothing of the save";
    EXPECT_EQ(GetHttpAuthorization(), "b2xkOm9sZA==");
    dlg.EndModal();
}

TEST_F(OkButton, CancelWritesOnlyTheClosingSignal) {
    *GetCheckOptions() = CCheckOptions();
    // 7 marks the options as untouched: Cancel must not load the check options again.
    GetCheckOptions()->bDevID = 7;
    const std::string expected = With(Ini(), "nClickParam=0", "nClickParam=1");
    CParaSetup dlg;
    Open(dlg);
    // An edit that is not saved. The comparison below allows a change of nClickParam alone, so
    // this click must leave no trace in the file.
    Click(dlg.GetSafeHwnd(), IDC_RTC);
    Click(dlg.GetSafeHwnd(), IDCANCEL);
    EXPECT_EQ(ModalResult(dlg), IDCANCEL);
    EXPECT_EQ(Ini(), expected);
    EXPECT_EQ(GetCheckOptions()->bDevID, 7);
}

// Two early checks stop before anything is saved: a station file deleted
// while the window is open is not created again, and an ownership choice
// with an empty code is refused in a box without a caption.
TEST_F(OkButton, MissingFileOrOwnershipCodeStopsBeforeAnyWrite) {
    {
        SCOPED_TRACE("station file deleted");
        *GetCheckOptions() = CCheckOptions();
        GetCheckOptions()->bDevID = 7;
        CParaSetup dlg;
        Open(dlg);
        // Deleted after opening, when the window has already loaded its values, so OK has to look
        // at the disk again instead of relying on the earlier load.
        ASSERT_EQ(::unlink(IniPath().c_str()), 0);
        Boxes().Expect("配置文件不存在！请检查后 重启软件重试！", IDOK);
        Click(dlg.GetSafeHwnd(), IDOK);
        EXPECT_EQ(ModalResult(dlg), std::nullopt);
        EXPECT_FALSE(qvtest::ReadFile(IniPath()).has_value());
        EXPECT_EQ(GetCheckOptions()->bDevID, 7);
        // The ownership question is not among the boxes, so the check for the file comes before
        // it.
        EXPECT_EQ(ShownBoxes().size(), 1u) << "only the missing-file box";
        dlg.EndModal();
        Boxes().Reset();
    }
    {
        SCOPED_TRACE("empty dealer code");
        // The block above deleted the station file, so it has to be written again.
        WriteStation(kStation);
        const std::string before = Ini();
        Boxes().Expect("装机商、经销商的名称与代码 都不能为空! 请确认后重试", IDOK);
        CParaSetup dlg;
        Open(dlg);
        // The maker pair is complete and only the dealer code is empty; one empty entry of the
        // four is enough for the refusal. It comes before the question that asks to compare maker
        // and dealer, since no answer is planned for that.
        ChooseOwnership(dlg.GetSafeHwnd(), "甲", "M1", "乙", "");
        Click(dlg.GetSafeHwnd(), IDOK);
        EXPECT_EQ(ModalResult(dlg), std::nullopt);
        EXPECT_EQ(Ini(), before);
        EXPECT_EQ(Boxes().shown().back().caption, "");
        dlg.EndModal();
    }
}

// Only a device type that begins with "4G" ticks the extension code (so the
// label question about it is not asked); one holding 4G further in does not.
TEST_F(OkButton, FourGDeviceTypeTicksTheExtensionCode) {
    for (const std::string type : {"4G-Cam", "x4G"}) {
        SCOPED_TRACE(type);
        // Searching backwards from position 0 can match only at the start. "4G-Cam" gives 0, while
        // "x4G" holds the text at position 1 and gives npos.
        const bool fourG = type.rfind("4G", 0) == 0;
        WriteStation(With(Fixture("station-noext.ini"), "sDevType=Wireless", "sDevType=" + type));
        Boxes().Expect("确定不需要 保存设备ID归属吗？", IDYES);
        Boxes().Expect(cfg::DeviceTypeQuestion(type), IDYES);
        // The label question is planned only for "x4G". The check for unused answers below then
        // proves that it was asked there.
        if (!fourG) {
            Boxes().Expect("当前 选的是 不打印扩展二维码，请确认是否有误。\r\n\r\n确定开始测试吗？",
                           IDYES);
        }
        CParaSetup dlg;
        Open(dlg);
        Click(dlg.GetSafeHwnd(), IDOK);
        EXPECT_EQ(ModalResult(dlg), IDOK);
        EXPECT_TRUE(Has(fourG ? "bUseExtendUID=1" : "bUseExtendUID=0"));
        EXPECT_TRUE(Boxes().Unused().empty());
        dlg.EndModal();
        Boxes().Reset();
    }
}

// The Wi-Fi pair after a model import with a sub-type: a stored pair replaces
// the one from the signal standard only when neither holds its "unset" value.
TEST_F(OkButton, SubTypeKeepsAStoredWifiPair) {
    struct Case {
        const char* stored;
        const char* rssi;
        const char* rate;
    };
    // -100 and 0 are the unset values of signal and rate. With -60 and 40 both are set and the
    // pair is kept. With -100 and 40, or -60 and 0, one half is unset and both halves fall back to
    // -45 and 55, so a stored and a standard value are never mixed. Keys that are missing count as
    // unset.
    const Case cases[] = {{"iWifiRSSI=-60\r\niDeviceRate=40\r\n", "-60", "40"},
                          {"iWifiRSSI=-100\r\niDeviceRate=40\r\n", "-45", "55"},
                          {"iWifiRSSI=-60\r\niDeviceRate=0\r\n", "-45", "55"},
                          {"", "-45", "55"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The pair is added right behind bRecordIDBelong, which places it in the same section as
        // that key.
        WriteStation(With(kStation, "bRecordIDBelong=false\r\n",
                          std::string("bRecordIDBelong=false\r\n") + c.stored));
        ExpectOkConfirmations();
        CParaSetup dlg;
        Open(dlg);
        // Set after opening and before OK, in place of a real model import, so that the save takes
        // the path for a device with a sub-type.
        dlg.SetDeviceSonType(3);
        Click(dlg.GetSafeHwnd(), IDOK);
        EXPECT_EQ(ModalResult(dlg), IDOK);
        // The receive keys are not stored in any row, yet must get the same values as the plain
        // ones: one pair is chosen and written twice.
        for (const char* key : {"iWifiRSSI=", "iWifiRxRSSI="}) {
            EXPECT_TRUE(Has(key + std::string(c.rssi))) << key;
        }
        for (const char* key : {"iDeviceRate=", "iDeviceRxRate="}) {
            EXPECT_TRUE(Has(key + std::string(c.rate))) << key;
        }
        dlg.EndModal();
        Boxes().Reset();
    }
}

}  // namespace
}  // namespace settingswin

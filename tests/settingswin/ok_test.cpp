// OK and Cancel: the values written for a passing OK, the stops and the
// state of the file at each, the deviations (no write of a value that
// failed its check, a failed write keeps the window open), the device-type
// question, the camera credential end to end, and Cancel.
#include <gtest/gtest.h>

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

class OkButton : public SettingsWindowTest {
  protected:
    bool Has(const std::string& line) const {
        return Ini().find(line + "\r\n") != std::string::npos;
    }
};

TEST_F(OkButton, PassingOkWritesEveryStepAndTheCheckOptions) {
    *GetCheckOptions() = CCheckOptions();
    ExpectOkConfirmations();
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    Click(h, IDC_DEVID);  // disabled: stays ticked
    Click(h, IDOK);
    ASSERT_EQ(ModalResult(dlg), IDOK);
    struct Line {
        const char* text;
    };
    const Line lines[] = {
        {"bRecordIDBelong=false"},
        {"nCheckRSSIDevice=0"},
        {"bDevID=true"},
        {"bLabelID=false"},
        {"bNetwork=false"},  // type 0 unticks the wired box at opening
        {"bNetWIFIModule=false"},
        {"iDeviceTypeIndex=0"},
        {"DevIP=SmartMode"},
        {"sIPCRounterIP=192.168.1.1"},
        {"DevPort=80"},
        {"Antenna=1"},
        {"nClickParam=1"},
        {"iSoundTypeIndex=1"},
        {"iPIRTriggerIndex=0"},
        {"sdovbeginmac=0a:6e:c3"},
        {"sDeviceVersion=1.2.3"},
        {"signalOut=-45"},
        {"iWifiRSSI=-45"},
        {"iDeviceRate=55"},
        {"iWifiRxRSSI=-45"},
        {"iDeviceRxRate=55"},
        {"bOnOffModeWhiteLight=1"},
        {"iIRToAlarmIndex=0"},
        {"bUseExtendUID=1"},
        {"wiredbeginmac="},
    };
    for (const Line& l : lines) {
        EXPECT_TRUE(Has(l.text)) << l.text << "\n" << qvtest::DescribeGbk(Ini());
    }
    EXPECT_TRUE(Has("lastConf=" + tmp_.path() + "/conf/model-a.conf"));
    EXPECT_EQ(Ini().find("bTestWiFiSingalBySearch"), std::string::npos) << "1321 is hidden";
    const auto model = qvtest::ReadFile(tmp_.Path("conf/model-a.conf"));
    ASSERT_TRUE(model.has_value());
    EXPECT_NE(model->find("verHead=1.2.3"), std::string::npos) << *model;
    const CCheckOptions& o = *GetCheckOptions();
    EXPECT_EQ(o.bDevID, 1);
    EXPECT_EQ(o.bWIFIModule, 1);
    EXPECT_EQ(o.bNetwork, 0);
    EXPECT_EQ(o.iSoundTypeIndex, 1);
    EXPECT_EQ(o.bwifimac, 1);
    EXPECT_EQ(o.iAudioStreamIndex, 0);
    EXPECT_TRUE(o.LabelPrinterModel.empty()) << "print not ticked: fields not loaded";
}

TEST_F(OkButton, PrintTickedReloadsTheLabelFields) {
    *GetCheckOptions() = CCheckOptions();
    WriteStation(With(kStation, "bPrint=false", "bPrint=true\r\nsRightstr=Right\r\nGWordpx=7"));
    ExpectOkConfirmations();
    CParaSetup dlg;
    Open(dlg);
    Click(dlg.GetSafeHwnd(), IDOK);
    ASSERT_EQ(ModalResult(dlg), IDOK);
    EXPECT_EQ(GetCheckOptions()->bPrint, 1);
    EXPECT_EQ(GetCheckOptions()->sRightstr, "Right");
    EXPECT_EQ(GetCheckOptions()->GWordpx, "7");
    EXPECT_EQ(GetCheckOptions()->iBarcodeHeight, "40");
}

TEST_F(OkButton, NoAtAConfirmationLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::string station;
        std::function<void(OkButton&)> script;
        bool phaseBStarted;  // nClickParam written
    };
    const std::string kDevQuestion = cfg::DeviceTypeQuestion("Wireless");
    const Case cases[] = {
        {"A3", kStation,
         [](OkButton& t) { t.Boxes().Expect("确定不需要 保存设备ID归属吗？", IDNO); }, false},
        {"A7", With(kStation, "bPrint=false", "bTest4G=1\r\nbUploadICCIDIMEI=0"),
         [](OkButton& t) {
             t.Boxes().Expect("确定不需要 保存设备ID归属吗？", IDYES);
             t.Boxes().Expect(
                 "当前勾选了 4G卡测试，但没有勾选 上传ICCID、IMEI，请先与品控人员沟通，确认是否 "
                 "不需要上传 ! \r\n\r\n 确定不上传ICCID、IMEI，开始测试？",
                 IDNO);
         },
         false},
        {"B17", kStation,
         [&](OkButton& t) {
             t.Boxes().Expect("确定不需要 保存设备ID归属吗？", IDYES);
             t.Boxes().Expect(kDevQuestion, IDNO);
         },
         true},
        {"B18", With(kStation, "bPrint=false", "bPrint=false\r\nbUseExtendUID=0"),
         [&](OkButton& t) {
             t.ExpectOkConfirmations();
             t.Boxes().Expect(
                 "当前 选的是 不打印扩展二维码，请确认是否有误。\r\n\r\n确定开始测试吗？", IDNO);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteStation(c.station);
        const std::string before = Ini();
        c.script(*this);
        CParaSetup dlg;
        Open(dlg);
        Click(dlg.GetSafeHwnd(), IDOK);
        EXPECT_EQ(ModalResult(dlg), std::nullopt);
        if (c.phaseBStarted) {
            EXPECT_TRUE(Has("nClickParam=1"));
            EXPECT_EQ(Ini().find("bUseExtendUID=1"), std::string::npos) << "B19 not reached";
        } else {
            EXPECT_EQ(Ini(), before) << "phase A writes nothing";
        }
        dlg.EndModal();
        EXPECT_TRUE(Boxes().Unused().empty());
        Boxes().Reset();
    }
}

TEST_F(OkButton, PhaseAChecksStopBeforeAnyWrite) {
    struct Case {
        const char* name;
        std::function<void(OkButton&, Hwnd)> edit;
        std::string box;
        const char* caption;  // nullptr: the program's name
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
             pl::ui::SetWindowText(pl::ui::GetDlgItem(h, IDC_VERSIONNO), "1.2");
         },
         "版本号校验 \"1.2\" 输入不合法，至少输入3段版本号信息 （例如 1.0.0）", "警告！"},
        {"A11 date without time",
         [](OkButton& t, Hwnd h) {
             t.Click(h, IDC_RELEASEDATE);
             pl::ui::SetWindowText(pl::ui::GetDlgItem(h, IDC_RELEASEDATETEXT), "2022-06-17");
         },
         "请先正确填写 固件发布日期 (例如：\"2022-06-17T08:30:00\")", "警告！"},
        {"A12 burn without batch",
         [](OkButton&, Hwnd h) {
             pl::ui::Button(pl::ui::GetDlgItem(h, IDC_WMACBURN)).SetCheck(BST_CHECKED);
             pl::ui::SetWindowText(pl::ui::GetDlgItem(h, IDC_MACCHECK), "0a:6e:c3:11");
         },
         "勾选 无线MAC烧录时，批次号 必须输入", "警告！"},
        {"A12 burn with a short MAC head",
         [](OkButton&, Hwnd h) {
             pl::ui::Button(pl::ui::GetDlgItem(h, IDC_WMACBURN)).SetCheck(BST_CHECKED);
             pl::ui::SetWindowText(pl::ui::GetDlgItem(h, IDC_MACCHECK), "0a:6e");
         },
         "勾选 烧录无线MAC时 需要勾选 无线MAC校验", "警告！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteStation(kStation);
        const std::string before = Ini();
        Boxes().Expect("确定不需要 保存设备ID归属吗？", IDYES);
        Boxes().Expect(c.box, IDOK);
        CParaSetup dlg;
        Open(dlg);
        c.edit(*this, dlg.GetSafeHwnd());
        Click(dlg.GetSafeHwnd(), IDOK);
        EXPECT_EQ(ModalResult(dlg), std::nullopt);
        EXPECT_EQ(Ini(), before);
        const auto shown = Boxes().shown();
        ASSERT_EQ(shown.size(), 3u) << "the login notice at opening, then two";
        if (c.caption != nullptr) {
            EXPECT_THAT(shown[2].caption, qvtest::GbkEq(c.caption));
        } else {
            EXPECT_NE(shown[2].caption, "错误");
        }
        dlg.EndModal();
        Boxes().Reset();
    }
}

class ScriptedChecks : public CParaSetup {
  public:
    bool capabilities = true;
    std::string oemServer;
    std::function<void()> onMes;

  protected:
    bool ConfirmCapabilityChecks() override { return capabilities; }
    bool CheckOemDefaults(std::string& message, std::string& field, std::string& server) override {
        message.clear();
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
        EXPECT_THAT(Boxes().shown().back().caption, qvtest::GbkEq("警告")) << "A6";
        EXPECT_EQ(Ini(), before);
        dlg.EndModal();
    }
}

TEST_F(OkButton, ChecksInsideTheSaveStopWithoutWritingTheFailedValue) {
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
        EXPECT_TRUE(Has(std::string(c.written).substr(0, std::string(c.written).find("\r"))));
        const auto model = qvtest::ReadFile(tmp_.Path("conf/model-a.conf"));
        EXPECT_EQ(model->find("verHead=0.0.1") != std::string::npos,
                  std::string(c.name).rfind("B11", 0) != 0)
            << "the model file is written at B9, after B8";
        dlg.EndModal();
        Boxes().Reset();
    }
}

TEST_F(OkButton, VerHeadGoesOnlyIntoAModelFileThatExists) {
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
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("blocker"), "x"));
    Boxes().Expect("确定不需要 保存设备ID归属吗？", IDYES);
    Boxes().Expect("配置保存失败: [IPCChecParam] bRecordIDBelong", IDOK);
    ScriptedChecks dlg;
    dlg.onMes = [&] { cfg::test::SetProgramFolder(tmp_.Path("blocker/station")); };
    Open(dlg);
    Click(dlg.GetSafeHwnd(), IDOK);
    EXPECT_EQ(ModalResult(dlg), std::nullopt) << "never reported as saved";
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
    const Case cases[] = {
        {"nClickParam 2 skips only the model-file demand",
         With(With(kStation, "nClickParam=0", "nClickParam=2"), "lastConf=@DIR@/conf/model-a.conf",
              "lastConf="),
         [](OkButton&, Hwnd) {},
         {"lastConf=", "nClickParam=1"}},
        {"router type without a selection",
         kStation,
         [](OkButton&, Hwnd h) {
             pl::ui::ComboBox(pl::ui::GetDlgItem(h, IDC_ROUTERTYPE)).SetCurSel(-1);
         },
         {"nCheckRSSIDevice=1"}},
        {"auto-off ticked writes 0",
         kStation,
         [](OkButton& t, Hwnd h) { t.Click(h, IDC_WLIGHTAUTOOFF); },
         {"bOnOffModeWhiteLight=0"}},
        {"internet Wi-Fi counts only for type 2",
         With(kStation, "bPrint=false", "bNetWIFIModule=true"),
         [](OkButton& t, Hwnd h) {
             t.SelectItem(h, IDC_DEVTYPE, 1);
             pl::ui::Button(pl::ui::GetDlgItem(h, IDC_NETWIFI)).SetCheck(BST_CHECKED);
         },
         {"bNetWIFIModule=false", "bNetwork=true", "bTestWiFiSingalBySearch=false"}},
        {"ownership ticked keeps the typed reminder",
         kStation,
         [](OkButton& t, Hwnd h) {
             t.Boxes().Reset();
             t.Boxes().Expect(
                 "请核对当前选择的 装机商 与 经销商，是否确认无误 进入测试？\r\n\r\n     装机商："
                 "甲，  代码：M1 \r\n\r\n     经销商：乙，  代码：D1",
                 IDYES);
             t.Boxes().Expect(cfg::DeviceTypeQuestion("Wireless"), IDYES);
             pl::ui::Button(pl::ui::GetDlgItem(h, IDC_IDBELONG)).SetCheck(BST_CHECKED);
             for (auto [id, text] :
                  {std::pair{IDC_MAKER, "甲"}, std::pair{IDC_MAKERCODE, "M1"},
                   std::pair{IDC_DEALER, "乙"}, std::pair{IDC_DEALERCODE, "D1"}}) {
                 pl::ui::ComboBox box(pl::ui::GetDlgItem(h, id));
                 box.AddString(text);
                 box.SetCurSel(0);
             }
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
    Click(dlg.GetSafeHwnd(), IDOK);
    ASSERT_EQ(ModalResult(dlg), IDOK);
    std::string reply;
    EXPECT_EQ(
        qvcommon::CameraHttpRequest(0, "127.0.0.1", camera.PortText(), "GET",
                                    "/NetSDK/System/deviceInfo", GetHttpAuthorization(), {}, reply),
        0);
    const auto requests = camera.Log().Snapshot();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].raw.find("\r\nAuthorization: Basic YWRtaW46dHN0LXB3\r\n"),
              std::string::npos)
        << requests[0].raw;
    const std::string logs = Logs();
    EXPECT_NE(logs.find("设备的用户名"), std::string::npos) << qvtest::DescribeGbk(logs);
    EXPECT_EQ(logs.find("tst-pw"), std::string::npos);
    EXPECT_EQ(logs.find("YWRtaW46dHN0LXB3"), std::string::npos);
}

TEST_F(OkButton, DamagedPasswordStopsBeforeAnyWrite) {
    WriteStation(kStation);
    std::string ini = Ini();
    const std::size_t at = ini.find("password=");
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, ini.find("\r\n", at) - at, "password=DP1:damaged");
    ASSERT_TRUE(qvtest::WriteFile(IniPath(), ini));
    SetHttpAuthorization("b2xkOm9sZA==");
    Boxes().Expect("确定不需要 保存设备ID归属吗？", IDYES);
    std::string password, error;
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
    GetCheckOptions()->bDevID = 7;
    const std::string expected = With(Ini(), "nClickParam=0", "nClickParam=1");
    CParaSetup dlg;
    Open(dlg);
    Click(dlg.GetSafeHwnd(), IDC_RTC);
    Click(dlg.GetSafeHwnd(), IDCANCEL);
    EXPECT_EQ(ModalResult(dlg), IDCANCEL);
    EXPECT_EQ(Ini(), expected);
    EXPECT_EQ(GetCheckOptions()->bDevID, 7);
}

}  // namespace
}  // namespace settingswin

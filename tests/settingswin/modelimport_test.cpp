// The model configuration file import in the real window: the refusal of a
// file that is not there, one row per rule of the import with a small model
// file (keys written at once, controls set, the order traps), the
// ownership block, and importing twice.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "pl/ui/controls.h"
#include "pl/utf8.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "settingswin_fixture.h"

namespace settingswin {
namespace {

using namespace pl;
using namespace settings::res;
using pl::ui::Hwnd;

class ImportProbe : public CParaSetup {
  public:
    using CParaSetup::ImportModelConf;
};

class ModelImport : public SettingsWindowTest {
  public:
    std::string ModelPath(std::string_view name = "m.conf") {
        return tmp_.Path("conf/" + std::string(name));
    }
    std::string Model(std::string_view text, std::string_view name = "m.conf") {
        const std::string path = ModelPath(name);
        EXPECT_TRUE(qvtest::WriteFile(path, text));
        return path;
    }
    bool Has(const std::string& line) const {
        return Ini().find("\r\n" + line + "\r\n") != std::string::npos;
    }
    // The station file without its protected camera password, which is
    // sealed afresh (new nonce) at every write.
    std::string IniBut() const {
        std::string text = Ini();
        const std::size_t at = text.find("\r\npassword=");
        if (at != std::string::npos) {
            text.erase(at, text.find("\r\n", at + 2) - at);
        }
        return text;
    }
    static std::string Section(const std::string& ini, const std::string& name) {
        const std::size_t at = ini.find("[" + name + "]\r\n");
        if (at == std::string::npos) {
            return {};
        }
        const std::size_t end = ini.find("\r\n[", at + 1);
        return ini.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    int Sel(Hwnd h, int id) { return pl::ui::ComboBox(pl::ui::GetDlgItem(h, id)).GetCurSel(); }
};

// Nothing at the path, or a folder named like a model file: a box, and the
// station file, the model box and the chooser's folder as they were.
TEST_F(ModelImport, MissingOrFolderIsRefused) {
    std::filesystem::create_directories(tmp_.Path("conf/x.conf"));
    for (const std::string& path : {tmp_.Path("conf/none.conf"), tmp_.Path("conf/x.conf")}) {
        SCOPED_TRACE(path);
        ImportProbe dlg;
        Open(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        const std::string before = Ini();
        const std::string box = Text(h, IDC_MODELCONF);
        const std::string folder = dlg.ModelFileDir();
        ExpectFileDialog(std::vector<std::string>{path});
        Boxes().Expect("型号配置文件不存在或无法读取: " + path, IDOK);
        Click(h, IDC_BROWSE);
        EXPECT_TRUE(Boxes().Unused().empty());
        EXPECT_EQ(Ini(), before);
        EXPECT_EQ(Text(h, IDC_MODELCONF), box);
        EXPECT_EQ(dlg.ModelFileDir(), folder);
        // Called directly, the import refuses the same way.
        Boxes().Expect("型号配置文件不存在或无法读取: " + path, IDOK);
        dlg.ImportModelConf(path);
        EXPECT_EQ(Ini(), before);
        dlg.EndModal();
    }
}

struct Row {
    const char* name = "";
    std::string model;
    std::vector<std::string> has = {};     // lines of the station file after the import
    std::vector<std::string> hasNot = {};  // texts the station file must not hold
    std::function<void(ModelImport&, Hwnd)> check = {};
    std::string station = {};  // sections appended to the station file
    std::vector<std::string> boxes = {};
};

// The import keeps no state of its own and reads both files afresh, so the
// rows share one window.
void RunRows(ModelImport& t, const std::vector<Row>& rows) {
    ImportProbe dlg;
    t.Open(dlg);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        t.WriteStation(kStation + row.station);
        const std::string path = t.Model(row.model);
        for (const std::string& box : row.boxes) {
            t.Boxes().Expect(box, IDOK);
        }
        dlg.ImportModelConf(path);
        EXPECT_TRUE(t.Boxes().Unused().empty());
        for (const std::string& line : row.has) {
            EXPECT_TRUE(t.Has(line)) << line;
        }
        for (const std::string& text : row.hasNot) {
            EXPECT_EQ(t.Ini().find(text), std::string::npos) << text;
        }
        if (row.check) {
            row.check(t, dlg.GetSafeHwnd());
        }
    }
    dlg.EndModal();
}

TEST_F(ModelImport, EmptyFileImportsEveryDefault) {
    RunRows(
        *this,
        {{"empty",
          "",
          {"account=admin",
           "Sleep=2000",
           "bGSMConnect=false",
           "bAlarm2=false",
           "Alarm2Path=",
           "iWifiRSSI=-100",
           "iDeviceRate=0",
           "bYTParam=false",
           "lablePrintIndex=0",
           "bMustExtendIDBy3630=1",
           "CurType=",
           "HDSensitivityIndex=2",
           "CurSelect=1",
           "bSupportPTZ=1",
           "bSetPTZ=0",
           "DevBelongCheck=0",
           "OneKeyCallState=false",
           "sdovbeginmac=0a:6e:c3",
           "bFastDisconnectMode=0",
           "bReCustomOEMAfterBurnSN=0",
           "CurCustom="},
          {"nWiFiNameWayIndex", "szTestWiFiName", "nWiFiSingnalStdBySearch", "CurMotorBeat"},
          [](ModelImport& t, Hwnd h) {
              for (int id : {IDC_DEVID, IDC_LABELID, IDC_VERSION, IDC_WIREDNIC, IDC_SDCARD, IDC_RTC,
                             IDC_WIFIMODULE, IDC_LED, IDC_AUDIO, IDC_CARD4G, IDC_WLIGHTAUTOOFF}) {
                  EXPECT_EQ(t.Check(h, id), BST_UNCHECKED) << id;
              }
              EXPECT_EQ(t.Check(h, IDC_ICCID), BST_CHECKED);
          }}});
}

TEST_F(ModelImport, RulesOfTheWrittenKeys) {
    RunRows(
        *this,
        {
            {"signal standard missing overwrites the rate",
             "[DeviceFunction]\r\nDeviceRSSI=-30\r\nDeviceRate=60\r\n",
             {"iWifiRSSI=-100", "iDeviceRate=0"}},
            {"signal standard given",
             "[DeviceFunction]\r\nDeviceRSSI=-30\r\nDeviceRate=60\r\n[SignalStandard]\r\nsignal="
             "70\r\n",
             {"iWifiRSSI=-30", "iDeviceRate=70"}},
            // The number saturates at the smallest int; the RSSI below it
            // must not wrap round to a huge positive value.
            {"signal standard below the int range",
             "[SignalStandard]\r\nsignal=-99999999999\r\n",
             {"iWifiRSSI=-2147483748", "iDeviceRate=-2147483648"}},
            {"burn-SN switch 2, extend-by 5, extended UID 2",
             "[BurnSNSet]\r\nbReCustomOEMAfterBurnSN=2\r\n[PrintModel]\r\nbMustExtendIDBy3630="
             "5\r\nUseExtendUID=2\r\n",
             {"bReCustomOEMAfterBurnSN=0", "bMustExtendIDBy3630=1", "bUseExtendUID=2"},
             {},
             [](ModelImport& t, Hwnd h) { EXPECT_EQ(t.Check(h, IDC_EXTENDCODE), BST_UNCHECKED); }},
            {"extended UID 2 with the 4G card",
             "[DeviceFunction]\r\nDevice4G=1\r\n[PrintModel]\r\nUseExtendUID=2\r\n",
             {"bUseExtendUID=2"},
             {},
             [](ModelImport& t, Hwnd h) {
                 EXPECT_EQ(t.Check(h, IDC_EXTENDCODE), BST_CHECKED);
                 EXPECT_TRUE(t.Enabled(h, IDC_CARD4G));
                 EXPECT_TRUE(t.Enabled(h, IDC_ICCID));
             }},
            {"pan/tilt control 1",
             "[DeviceFunction]\r\nCheckPZT=1\r\n",
             {"bYTCtrl=1"},
             {},
             [](ModelImport& t, Hwnd h) { EXPECT_EQ(t.Check(h, IDC_YTCTRL), BST_CHECKED); }},
            {"pan/tilt control missing", "[DeviceFunction]\r\n", {"bYTCtrl=0"}},
            {"hotspot standard missing",
             "[DeviceFunction]\r\nbTestWiFiSingalBySearch=1\r\n",
             {"nWiFiSingnalStdBySearch=-39", "nWiFiNameWayIndex=0"},
             {"szTestWiFiName"}},
            {"hotspot standard 0",
             "[DeviceFunction]\r\nbTestWiFiSingalBySearch=1\r\nnWiFiSingnalStdBySearch=0\r\n",
             {"nWiFiSingnalStdBySearch=-39"}},
            {"hotspot standard -1",
             "[DeviceFunction]\r\nbTestWiFiSingalBySearch=1\r\nnWiFiSingnalStdBySearch=-1\r\n",
             {"nWiFiSingnalStdBySearch=-1"}},
            {"hotspot standard -99",
             "[DeviceFunction]\r\nbTestWiFiSingalBySearch=1\r\nnWiFiSingnalStdBySearch=-99\r\n",
             {"nWiFiSingnalStdBySearch=-99"}},
            {"hotspot standard -100",
             "[DeviceFunction]\r\nbTestWiFiSingalBySearch=1\r\nnWiFiSingnalStdBySearch=-100\r\n",
             {"nWiFiSingnalStdBySearch=-39"}},
            {"hotspot switch 0",
             "[DeviceFunction]\r\nbTestWiFiSingalBySearch=0\r\nnWiFiSingnalStdBySearch=-50\r\n"
             "nWiFiNameWayIndex=5\r\n",
             {},
             {"nWiFiSingnalStdBySearch", "nWiFiNameWayIndex", "szTestWiFiName"}},
            {"hotspot by name",
             "[DeviceFunction]\r\nbTestWiFiSingalBySearch=1\r\nnWiFiNameWayIndex=5\r\n"
             "szTestWiFiName=LabAP\r\n",
             {"nWiFiNameWayIndex=1", "szTestWiFiName=LabAP"}},
            {"hotspot not by name",
             "[DeviceFunction]\r\nbTestWiFiSingalBySearch=1\r\nnWiFiNameWayIndex=0\r\n"
             "szTestWiFiName=LabAP\r\n",
             {"nWiFiNameWayIndex=0"},
             {"szTestWiFiName"}},
            {"protocol 3 with gaps",
             "[YTCtrl]\r\nCurSel=2\r\n",
             {"CurSel=2", "CurCustom=", "CurAddress=7", "CurBaudrate=9600", "CurDatabit=8",
              "CurStopbit=1"},
             {},
             {},
             "[Custom]\r\nCustom1=Pelco\r\n[Address]\r\nAddress1=1\r\n[Baudrate]\r\nBaudrate3="
             "9600\r\n"
             "[Databit]\r\nDatabit3=8\r\n[Stopbit]\r\nStopbit3=1\r\n[YTParamSet]\r\nCurAddress="
             "7\r\n"
             "CurCustom=Old\r\n"},
            {"motor beat on without a beat",
             "[YTCtrl]\r\nSetMotorBeat=1\r\n",
             {"bMotorBeat=true", "CurMotorBeat=(4)"}},
            {"motor beat off keeps the beat",
             "[YTCtrl]\r\nSetMotorBeat=0\r\nnMotorBeat=(8)\r\n",
             {"bMotorBeat=false", "CurMotorBeat=(9)", "CurDefSpeed_H=5", "bSpeedSet=false"},
             {},
             {},
             "[YTParamSet]\r\nCurMotorBeat=(9)\r\nCurDefSpeed_H=5\r\n"},
        });
}

TEST_F(ModelImport, RulesOfTheControls) {
    const std::string longText(300, 'x');
    RunRows(
        *this,
        {
            {"RTC then RTC test",
             "[DeviceFunction]\r\nDeviceTime=1\r\n[Devicecontrol]\r\nDeviceRTCTesr=1\r\n",
             {},
             {},
             [](ModelImport& t, Hwnd h) {
                 EXPECT_EQ(t.Check(h, IDC_RTCTEST), BST_CHECKED);
                 EXPECT_EQ(t.Check(h, IDC_RTC), BST_UNCHECKED);
             }},
            {"device type 2 takes valid area 1",
             "[DeviceConeConf]\r\nDeviceType=2\r\n[Devicecontrol]\r\nDeviceValidArea=0\r\n",
             {},
             {},
             [](ModelImport& t, Hwnd h) {
                 EXPECT_EQ(t.Sel(h, IDC_DEVTYPE), 2);
                 EXPECT_EQ(t.Sel(h, IDC_SHOWAREA), 1);
             }},
            {"4G version without the 4G card",
             "[DeviceFunction]\r\n4GVersionCheck=EC25EFAR06A03M4G\r\nDevice4G=0\r\n",
             {},
             {},
             [](ModelImport& t, Hwnd h) {
                 EXPECT_EQ(t.Check(h, IDC_ATI4G), BST_UNCHECKED);
                 EXPECT_FALSE(t.Enabled(h, IDC_ATI4G));
                 EXPECT_FALSE(t.Enabled(h, IDC_ATI4GLIST));
                 EXPECT_EQ(t.Text(h, IDC_ATI4GLIST), "");
             }},
            {"4G version with the 4G card",
             "[DeviceFunction]\r\n4GVersionCheck=EC25EFAR06A03M4G\r\nDevice4G=1\r\n",
             {},
             {},
             [](ModelImport& t, Hwnd h) {
                 EXPECT_EQ(t.Check(h, IDC_ATI4G), BST_CHECKED);
                 EXPECT_EQ(t.Text(h, IDC_ATI4GLIST), "EC25EFAR06A03M4G");
             }},
            {"display lists",
             "[DevicePara]\r\nDevicePowerShow=true\r\nDevicePowerShowOpen=TRUE\r\nCloudSimShow="
             "True\r\nCloudSimShowOpen=true\r\nDeviceVideoStreamIndex=3\r\n",
             {},
             {},
             [](ModelImport& t, Hwnd h) {
                 EXPECT_EQ(t.Sel(h, IDC_BATTERYSHOWLIST), 0);
                 EXPECT_THAT(t.Text(h, IDC_BATTERYSHOWLIST), qvtest::GbkEq("开启"));
                 EXPECT_EQ(t.Sel(h, IDC_CLOUDSIMLIST), 0);
                 EXPECT_THAT(t.Text(h, IDC_CLOUDSIMLIST), qvtest::GbkEq("关闭"));
                 EXPECT_EQ(t.Sel(h, IDC_RECORDSTREAMLIST), 1);
             }},
            {"format SD clears delete records",
             "[DeviceFunction]\r\nDeviceFormatSD=1\r\nDeviceSDVideoFile=1\r\n",
             {},
             {},
             [](ModelImport& t, Hwnd h) {
                 EXPECT_EQ(t.Check(h, IDC_FORMATSD), BST_CHECKED);
                 EXPECT_EQ(t.Check(h, IDC_DELRECORDS), BST_UNCHECKED);
             }},
            {"invalid new model: empty",
             "[DeviceCapabilities]\r\nDeviceCapabilities=1\r\nDeviceSetModel=1\r\n",
             {"bSetModel=1", "NewModel="},
             {},
             {},
             "",
             {"当前选择的型号配置文件中 需要定制的设备新型号 输入不合法:  (型号 只允许包含 "
              "数字、字母、-号)"}},
            {"invalid new model: underscore",
             "[DeviceCapabilities]\r\nDeviceCapabilities=1\r\nDeviceSetModel=1\r\n"
             "DeviceNewModel=QV_200\r\n",
             {"NewModel=QV_200"},
             {},
             {},
             "",
             {"当前选择的型号配置文件中 需要定制的设备新型号 输入不合法:QV_200  (型号 只允许包含 "
              "数字、字母、-号)"}},
            {"valid new model",
             "[DeviceCapabilities]\r\nDeviceCapabilities=1\r\nDeviceSetModel=1\r\n"
             "DeviceNewModel=QV-200\r\n",
             {"NewModel=QV-200"}},
            {"long value cut, texts copied byte for byte",
             "[DeviceWavPara]\r\nDeviceWavCfgfilePath=" + longText +
                 "\r\nDeviceWavbCfgfile=TRUE\r\n[4GSleep]\r\nCount=abc\r\n",
             {"CfgfilePath=" + longText.substr(0, 255), "bCfgfile=TRUE", "Count=abc"}},
            {"box value 2 leaves the box clear",
             "[DeviceFunction]\r\nDeviceID=2\r\nDeviceLED=1\r\n",
             {},
             {},
             [](ModelImport& t, Hwnd h) {
                 EXPECT_EQ(t.Check(h, IDC_DEVID), BST_UNCHECKED);
                 EXPECT_EQ(t.Check(h, IDC_LED), BST_CHECKED);
                 EXPECT_NE(t.Logs().find("DeviceID"), std::string::npos);
             }},
        });
}

// The lock rules come back only for exactly "true".
TEST_F(ModelImport, LockRulesOnlyForExactlyTrue) {
    for (auto [flag, locked] : {std::pair{"TRUE", false}, std::pair{"true", true}}) {
        SCOPED_TRACE(flag);
        WriteStation(
            With(kStation, "bSettingsDisable=false", std::string("bSettingsDisable=") + flag));
        const std::string path = Model("[DeviceFunction]\r\nDevicenetwork=1\r\n");
        ImportProbe dlg;
        Open(dlg);
        dlg.ImportModelConf(path);
        EXPECT_EQ(Enabled(dlg.GetSafeHwnd(), IDC_WIREDNIC), !locked);
        dlg.EndModal();
    }
}

// The camera password is stored protected; no log line holds it.
TEST_F(ModelImport, PasswordStoredProtectedNeverLogged) {
    const std::string path =
        Model("[DeviceAuthCode]\r\naccount=engineer\r\npassword=Cam-Secret-77\r\n");
    ImportProbe dlg;
    Open(dlg);
    dlg.ImportModelConf(path);
    EXPECT_TRUE(Has("account=engineer"));
    EXPECT_EQ(Ini().find("Cam-Secret-77"), std::string::npos);
    EXPECT_EQ(Logs().find("Cam-Secret-77"), std::string::npos);
    EXPECT_NE(Logs().find("engineer"), std::string::npos);
    dlg.EndModal();
}

// The same file twice gives the same bytes; a second file keeps what the
// first wrote under a condition the second does not meet.
TEST_F(ModelImport, TwiceAndASecondFile) {
    WriteStation(kStation +
                 "[Address]\r\nAddress1=3\r\n[Baudrate]\r\nBaudrate1=2400\r\n[Databit]\r\n"
                 "Databit1=8\r\n[Stopbit]\r\nStopbit1=1\r\n");
    const std::string first = Model(
        "[YTCtrl]\r\nSetMotorBeat=1\r\nnMotorBeat=(6)\r\nSetPTZSpeed=1\r\nnHSCheckSpeed=10\r\n"
        "nHDefSpeed=11\r\nnVSCheckSpeed=12\r\nnVDefSpeed=13\r\nCurSel=0\r\n",
        "first.conf");
    const std::string second = Model("[YTCtrl]\r\nCurSel=4\r\n", "second.conf");
    ImportProbe dlg;
    Open(dlg);
    dlg.ImportModelConf(first);
    const std::string once = IniBut();
    dlg.ImportModelConf(first);
    EXPECT_EQ(IniBut(), once);
    dlg.ImportModelConf(second);
    for (const char* line :
         {"CurMotorBeat=(6)", "CurSCheckSpeed_H=10", "CurDefSpeed_H=11", "CurSCheckSpeed_V=12",
          "CurDefSpeed_V=13", "CurAddress=3", "CurBaudrate=2400", "CurDatabit=8", "CurStopbit=1",
          "CurSel=4", "bMotorBeat=false", "bSpeedSet=false"}) {
        EXPECT_TRUE(Has(line)) << line;
    }
    dlg.EndModal();
}

// End to end: the chooser picks the model, OK confirms everything, the
// window opened again shows what the import set; the picture of the window
// after the import shows the banner.
TEST_F(ModelImport, ChooserImportOkAndReopen) {
    const std::string path = Model(
        // ConfType is copied raw; OK's device-type question reads it as UTF-8.
        "[DeviceConeConf]\r\nConfType=" + pl::U8(u8"纯无线") +
            "\r\n[PrintModel]\r\nUseExtendUID=1\r\n[DeviceFunction]\r\nDeviceID=1\r\nDevicenetwork="
            "1\r\nDeviceLED=0\r\n"
            "[DeviceBelongCheck]\r\nDevBelongCheck=1\r\nBelongCNName=" +
            pl::U8(u8"华东") +
            "\r\nBelongFieldName=east\r\n[CapabilitiesCheck]\r\nOneKeyCall=1\r\n"
            "OneKeyCallState=true\r\n",
        "full.conf");
    {
        ImportProbe dlg;
        Open(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        ExpectFileDialog(std::vector<std::string>{path});
        Click(h, IDC_BROWSE);
        EXPECT_EQ(Text(h, IDC_MODELCONF), path);
        ASSERT_TRUE(Visible(h, IDC_EDITION));
        EXPECT_THAT(Text(h, IDC_EDITION), qvtest::GbkEq("华东(east)"));
        SavePng(h, "import_full.png");
        EXPECT_TRUE(pl::test::LayoutProblems(dlg).empty());
        ExpectOkConfirmations();
        Boxes().Expect(
            "请确认当前的能力集校验设置 是否正确：\r\n\r\n  归属地校验: 华东 (east)\r\n\r\n  "
            "一键通话: 支持\r\n\r\n",
            IDYES);
        Click(h, IDOK);
        ASSERT_TRUE(ModalResult(dlg).has_value()) << [&] {
            std::string shown;
            for (const auto& box : ShownBoxes()) {
                shown += box.text + "\n";
            }
            return shown;
        }();
        EXPECT_EQ(*ModalResult(dlg), IDOK);
    }
    EXPECT_TRUE(Has("bDevID=true"));
    EXPECT_TRUE(Has("bNetwork=true"));
    EXPECT_TRUE(Has("bLed=false"));
    EXPECT_TRUE(Has("lastConf=" + path));
    ImportProbe again;
    Open(again);
    Hwnd h = again.GetSafeHwnd();
    EXPECT_EQ(Check(h, IDC_DEVID), BST_CHECKED);
    EXPECT_EQ(Check(h, IDC_LED), BST_UNCHECKED);
    EXPECT_EQ(Text(h, IDC_MODELCONF), path);
    EXPECT_TRUE(Visible(h, IDC_EDITION));
    again.EndModal();
}

// The station file after importing the checked-in model files, byte for
// byte (the expected files come from fixtures/make_modelimport_fixtures.py,
// worked out from the import's order of writes). The protected camera
// password is new at every write and left out of the comparison.
TEST_F(ModelImport, GoldenStationFiles) {
    const std::string protocol =
        "[Custom]\r\nCustom1=Pelco-D\r\nCustom2=Pelco-P\r\n[Address]\r\nAddress1=1\r\n"
        "Address2=2\r\n[Baudrate]\r\nBaudrate1=2400\r\nBaudrate2=9600\r\n[Databit]\r\n"
        "Databit1=8\r\nDatabit2=8\r\n[Stopbit]\r\nStopbit1=1\r\nStopbit2=1\r\n";
    struct Golden {
        const char* model;
        const char* expected;
        std::vector<std::string> boxes;
    };
    const Golden goldens[] = {
        {"empty.conf", "import-empty.ini", {}},
        {"full.conf",
         "import-full.ini",
         {"已根据型号配置文件中的设置，更新 装机商与经销商! "
          "\r\n\r\n装机商：华南装机\r\n装机商代码：M77\r\n经销商：深圳经销\r\n经销商代码：D88"}},
    };
    for (const Golden& g : goldens) {
        SCOPED_TRACE(g.model);
        WriteStation(kStation + protocol);
        const std::string path = Model(Fixture(g.model), g.model);
        ImportProbe dlg;
        Open(dlg);
        for (const std::string& box : g.boxes) {
            Boxes().Expect(box, IDOK);
        }
        dlg.ImportModelConf(path);
        EXPECT_TRUE(Boxes().Unused().empty());
        std::string expected = Fixture(g.expected);
        for (std::size_t at; (at = expected.find("@DIR@")) != std::string::npos;) {
            expected.replace(at, 5, tmp_.path());
        }
        expected = With(expected, "\r\npassword=@PASSWORD@", "");
        EXPECT_EQ(IniBut(), expected);
        EXPECT_EQ(Logs().find("Model-Pw-1"), std::string::npos) << "the password is never logged";
        if (std::string_view(g.model) == "full.conf") {
            Hwnd h = dlg.GetSafeHwnd();
            EXPECT_EQ(dlg.DeviceSonType(), 3);
            EXPECT_EQ(Text(h, IDC_BATCHNO), "批次2024-07");
            EXPECT_TRUE(Enabled(h, IDC_BATCHNO));
            EXPECT_EQ(Text(h, IDC_ATI4GLIST), "EC200U版本A");
            EXPECT_THAT(Text(h, IDC_EDITION), qvtest::GbkEq("华东(east)"));
            EXPECT_EQ(Check(h, IDC_RTC), BST_CHECKED);
            EXPECT_EQ(Check(h, IDC_DELRECORDS), BST_UNCHECKED);
            EXPECT_EQ(Check(h, IDC_WLIGHTAUTOOFF), BST_CHECKED);
            EXPECT_EQ(Check(h, IDC_ICCID), BST_UNCHECKED);
            EXPECT_EQ(Check(h, IDC_EXTENDCODE), BST_CHECKED);
            EXPECT_EQ(Sel(h, IDC_SOUNDTYPE), 1);
            EXPECT_EQ(Sel(h, IDC_MAKERCODE), 0);
            EXPECT_EQ(Sel(h, IDC_DEALERCODE), 0);
            EXPECT_EQ(Text(h, IDC_RELEASEDATETEXT), "2024-01-02T03:04:05");
            EXPECT_EQ(Text(h, IDC_WIREDMAC), "00:11:22");
            EXPECT_TRUE(Visible(h, IDC_WIREDMAC));
        }
        dlg.EndModal();
    }
}

// --- ownership ------------------------------------------------------------------------

class OwnershipImport : public ModelImport {
  public:
    void SetUp() override {
        ModelImport::SetUp();
        WriteStation(kStation + "[Maker]\r\nM01=老王装机\r\n[Dealer]\r\nD01=一号经销\r\n");
    }
    std::string Block(std::string_view save, std::string_view makerCode,
                      std::string_view dealerCode) {
        return "[IdBelongSet]\r\nSaveIdBelong=" + std::string(save) +
               "\r\nMakerCode=" + std::string(makerCode) +
               "\r\nMakerName=" + pl::U8(u8"文件装机商") +
               "\r\nDealerCode=" + std::string(dealerCode) +
               "\r\nDealerName=" + pl::U8(u8"新经销商") + "\r\n";
    }
    std::vector<std::string> Items(Hwnd h, int id) { return ComboItems(h, id); }
};

TEST_F(OwnershipImport, NoSectionAndSwitchedOff) {
    ImportProbe dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    pl::ui::Button(pl::ui::GetDlgItem(h, IDC_IDBELONG)).SetCheck(BST_CHECKED);
    SelectItem(h, IDC_MAKERCODE, 0);
    dlg.ImportModelConf(Model("[DeviceFunction]\r\n"));
    EXPECT_EQ(Check(h, IDC_IDBELONG), BST_CHECKED) << "no section: nothing changes";
    EXPECT_EQ(Logs().find("初始化 ID归属设置"), std::string::npos);
    dlg.ImportModelConf(Model(Block("0", "M01", "D01")));
    EXPECT_EQ(Check(h, IDC_IDBELONG), BST_UNCHECKED);
    EXPECT_NE(Logs().find("初始化 ID归属设置"), std::string::npos);
    EXPECT_EQ(Sel(h, IDC_MAKERCODE), 0) << "selections unchanged";
    EXPECT_TRUE(ShownBoxes().empty());
    dlg.EndModal();
}

TEST_F(OwnershipImport, IncompleteOrUnholdableCodes) {
    for (auto [makerCode, dealerCode] :
         {std::pair{"", "D01"}, std::pair{"A=B", "D01"}, std::pair{"M01", "[D9"}}) {
        SCOPED_TRACE(makerCode);
        WriteStation(kStation + "[Maker]\r\nM01=老王装机\r\n[Dealer]\r\nD01=一号经销\r\n");
        const std::string before = Ini();
        ImportProbe dlg;
        Open(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        const std::string path = Model(Block("1", makerCode, dealerCode));
        Boxes().Expect(
            std::string("填写的装机商、经销商不全! \r\n\r\n装机商:文件装机商\r\n装机商代码:") +
                makerCode + "\r\n经销商:新经销商\r\n经销商代码:" + dealerCode,
            IDOK);
        dlg.ImportModelConf(path);
        EXPECT_TRUE(Boxes().Unused().empty());
        for (int id : {IDC_MAKER, IDC_MAKERCODE, IDC_DEALER, IDC_DEALERCODE}) {
            EXPECT_EQ(Sel(h, id), -1) << id;
        }
        for (const char* section : {"Maker", "Dealer"}) {
            EXPECT_EQ(Section(Ini(), section), Section(before, section)) << section;
        }
        dlg.EndModal();
    }
}

TEST_F(OwnershipImport, KnownMakerNewDealerAndACaseOnlyVariant) {
    ImportProbe dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    const std::string path = Model(Block("1", "M01", "D09"));
    const char* update =
        "已根据型号配置文件中的设置，更新 装机商与经销商! "
        "\r\n\r\n装机商：文件装机商\r\n装机商代码：M01\r\n经销商：新经销商\r\n经销商代码：D09";
    Boxes().Expect(update, IDOK);
    dlg.ImportModelConf(path);
    EXPECT_TRUE(Boxes().Unused().empty());
    EXPECT_EQ(Check(h, IDC_IDBELONG), BST_CHECKED);
    EXPECT_EQ(Sel(h, IDC_MAKER), 0);
    EXPECT_EQ(Sel(h, IDC_MAKERCODE), 0);
    EXPECT_THAT(Text(h, IDC_MAKER), qvtest::GbkEq("老王装机")) << "the station's name wins";
    EXPECT_EQ(Items(h, IDC_DEALERCODE), (std::vector<std::string>{"D01", "D09"}));
    EXPECT_EQ(Sel(h, IDC_DEALER), 1);
    EXPECT_EQ(Sel(h, IDC_DEALERCODE), 1);
    EXPECT_TRUE(Has("D09=新经销商")) << "GBK from the UTF-8 name";
    EXPECT_NE(Logs().find("装机商代码:M01"), std::string::npos) << "ASCII colons in the log";
    // Again: found this time, nothing added.
    const std::string once = IniBut();
    Boxes().Expect(update, IDOK);
    dlg.ImportModelConf(path);
    EXPECT_EQ(IniBut(), once);
    EXPECT_EQ(Items(h, IDC_DEALERCODE).size(), 2u);
    // A code differing only in case: a new list entry, the file's line stays.
    Boxes().Expect(
        "已根据型号配置文件中的设置，更新 装机商与经销商! "
        "\r\n\r\n装机商：文件装机商\r\n装机商代码：m01\r\n经销商：新经销商\r\n经销商代码：D09",
        IDOK);
    dlg.ImportModelConf(Model(Block("1", "m01", "D09")));
    EXPECT_EQ(Items(h, IDC_MAKERCODE), (std::vector<std::string>{"M01", "m01"}));
    EXPECT_EQ(Sel(h, IDC_MAKERCODE), 1);
    EXPECT_EQ(Section(Ini(), "Maker"), Section(once, "Maker"));
    EXPECT_NE(Logs().find("只差大小写"), std::string::npos);
    dlg.EndModal();
}

// Long UTF-8 names are cut between two characters, as UTF-8: "AB" and 60
// three-byte characters keep "AB" and 41 of them in 127 bytes (the GBK rule
// would cut inside the 42nd and leave a stray "?"), and so does the region
// name of the ownership check in 255 bytes.
TEST_F(OwnershipImport, LongUtf8NamesAreCutBetweenCharacters) {
    std::string makerU8 = "AB";
    std::string makerGbk = "AB";
    std::string regionU8 = "A";
    std::string regionGbk = "A";
    for (int i = 0; i < 100; ++i) {
        if (i < 60) {
            makerU8 += pl::U8(u8"新");
        }
        if (i < 41) {
            makerGbk += "新";
        }
        regionU8 += pl::U8(u8"区");
        if (i < 84) {
            regionGbk += "区";
        }
    }
    ImportProbe dlg;
    Open(dlg);
    const std::string path =
        Model("[IdBelongSet]\r\nSaveIdBelong=1\r\nMakerCode=M77\r\nMakerName=" + makerU8 +
              "\r\nDealerCode=D01\r\nDealerName=" + pl::U8(u8"新经销商") +
              "\r\n[DeviceBelongCheck]\r\nDevBelongCheck=1\r\nBelongCNName=" + regionU8 + "\r\n");
    Boxes().Expect("已根据型号配置文件中的设置，更新 装机商与经销商! \r\n\r\n装机商：" + makerGbk +
                       "\r\n装机商代码：M77\r\n经销商：新经销商\r\n经销商代码：D01",
                   IDOK);
    dlg.ImportModelConf(path);
    EXPECT_TRUE(Boxes().Unused().empty());
    EXPECT_TRUE(Has("M77=" + makerGbk));
    EXPECT_TRUE(Has("BelongCNName=" + regionGbk));
    dlg.EndModal();
}

}  // namespace
}  // namespace settingswin

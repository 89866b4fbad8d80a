// The advanced OEM parameters: the rules that stop the edit, what each
// switch writes, and the summary the operator reads.
#include <gtest/gtest.h>

#include "custom/oemcustom.h"
#include "custom/oemjson.h"
#include "custom_fixture.h"

namespace customtest {
namespace {

// Writes an [AdvancedOEM] section to the ini file, loads it into the session and checks the JSON
// that the edit functions leave behind. Apply edits an empty object directly; the summary test
// reads the operator's text instead, and the last test runs CustomizeOem against the simulated
// camera. Many settings are a switch and a value, such as bhz and hzindex. Success is coded
// differently at each level: ApplyAdvancedParams returns 1 for good and 0 for a broken rule, while
// m_nAdvancedResult holds 0 for good and 1 for a failure.
class Advanced : public CustomTest {
  protected:
    // Loads [AdvancedOEM] from `lines` and runs the edit on an empty
    // "Function"; returns its result and leaves the printed object in doc_.
    int Apply(std::vector<std::string> lines) {
        // The lines come in by value, so the section header can go in front without changing the
        // caller's table row.
        lines.insert(lines.begin(), "[AdvancedOEM]");
        WriteIni(lines);
        session_->LoadAdvancedOemConfig();
        custom::JsonPtr function(cJSON_CreateObject());
        const int rc = custom::ApplyAdvancedParams(*session_, function.get());
        // cJSON allocates this text; doc_ takes a copy, and the original has to be given back with
        // cJSON_free.
        char* printed = cJSON_PrintUnformatted(function.get());
        doc_ = printed;
        cJSON_free(printed);
        return rc;
    }
    // Returns the member as JSON text, so strings keep their quotes, and an absent member gives an
    // empty string.
    std::string Member(const char* name) const { return Value(doc_, nullptr, name); }

    std::string doc_;
};

// Values before a broken rule stay in the document.
TEST_F(Advanced, BrokenRuleStopsAfterEarlierValues) {
    // The values are handled in turn: an output gain of 100 is still accepted, an output volume of
    // 101 breaks its rule and ends the edit, and so the frequency setting is not written. The
    // capitals in TRUE count as on.
    EXPECT_EQ(Apply({"baudioInputGain=true", "audioInputGain=10", "baudioInputVolume=true",
                     "audioInputVolume=20", "baudioOutputGain=TRUE", "audioOutputGain=100",
                     "baudioOutputVolume=true", "audioOutputVolume=101", "bhz=true", "hzindex=1"}),
              0);
    EXPECT_EQ(doc_, "{\"audioInputGain\":10,\"audioInputVolume\":20,\"audioOutputGain\":100}");
    EXPECT_TRUE(Shown("输出强度参数值非法"));
    EXPECT_EQ(LogCount("输出强度参数值非法"), 2) << "status and channel log";

    const struct {
        const char* name;
        std::vector<std::string> lines;
        const char* text;
    } cases[] = {
        {"gain -1", {"baudioInputGain=true", "audioInputGain=-1"}, "输入增益参数值非法"},
        {"short address", {"bp2pServerIp=true", "p2pServerIp=192.168.1"}, "服务器地址非法"},
        {"address 256", {"bp2pServerIp=true", "p2pServerIp=10.0.0.256"}, "服务器地址非法"},
    };
    // Here the broken value is the only one, so the object stays empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Apply(c.lines), 0);
        EXPECT_TRUE(Shown(c.text));
        EXPECT_EQ(doc_, "{}");
    }
    EXPECT_EQ(Apply({"bp2pServerIp=true", "p2pServerIp=47.91.1.2"}), 1);
    EXPECT_EQ(Member("p2pServerIp"), "\"47.91.1.2\"");
}

TEST_F(Advanced, OrientationPirAndHumanDetection) {
    // An empty string means the member is not written at all. Type 3 writes false for both, which
    // resets the picture, while type 4 writes neither and still counts as success.
    const struct {
        int t;
        const char* flip;
        const char* mirror;
    } reversal[] = {
        {0, "true", "true"}, {1, "true", ""}, {2, "", "true"}, {3, "false", "false"}, {4, "", ""}};
    for (const auto& c : reversal) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(Apply({"bImageReversal=true", "ImageReversalTypeindex=" + std::to_string(c.t)}),
                  1);
        EXPECT_EQ(Member("flipEnabled"), c.flip);
        EXPECT_EQ(Member("mirrorEnabled"), c.mirror);
    }

    // Modes 0 and 1 both enable the PIR, but the edge is written only when bPIRThouch is on. Mode
    // 2 disables it and writes no edge even with that flag on. Mode 3 is out of range and fails
    // the edit before either member is written.
    const struct {
        int m;
        const char* touch;
        int result;
        const char* trigger;
        const char* enabled;
    } pir[] = {
        {0, "true", 1, "\"fallingEdge\"", "true"},
        {1, "TRUE", 1, "\"risingEdge\"", "true"},
        {0, "false", 1, "", "true"},
        {1, "false", 1, "", "true"},
        {2, "true", 1, "", "false"},
        {3, "true", 0, "", ""},
    };
    for (const auto& c : pir) {
        SCOPED_TRACE(std::to_string(c.m) + " " + c.touch);
        // Messages of the row before would otherwise still be found by Shown below.
        cells_[0].Clear();
        EXPECT_EQ(Apply({"bPirTriggerWay=true", "iPirTriggerWayIndex=" + std::to_string(c.m),
                         std::string("bPIRThouch=") + c.touch}),
                  c.result);
        EXPECT_EQ(Member("pirTrigger"), c.trigger);
        EXPECT_EQ(Member("pirEnabled"), c.enabled);
        EXPECT_EQ(Shown("PIR设置失败！！！"), c.result == 0);
    }
    // The range rules in the test above leave two log lines each time, because they write to the
    // channel log as well.
    EXPECT_EQ(LogCount("PIR设置失败"), 1) << "the PIR failure is a status only";

    // bHD and bHDDrawRegion only say that the setting is to be written; the matching Open key
    // holds the value. So bHD=true with bHDOpen=false writes hdEnabled as false instead of leaving
    // it out.
    EXPECT_EQ(Apply({"bHD=true", "bHDOpen=false", "bHDDrawRegion=true", "bHDDrawRegionOpen=true",
                     "bHDSensitivity=true", "HDSensitivityIndex=7"}),
              1);
    EXPECT_EQ(doc_, "{\"hdEnabled\":false,\"hdDrawRegion\":true,\"hdSensitivityStep\":\"normal\"}");
}

TEST_F(Advanced, IrCutSwitchingModeOutsideTheTableIsNight) {
    EXPECT_EQ(Apply({"bIRCutModeConfig=true", "IRCutModeConfigTypeindex=3"}), 1);
    EXPECT_EQ(Member("irCutMode"), "\"daylight\"");
    // An index outside the table does not fail the edit as the PIR mode does: it falls back to
    // night, returns 1 and leaves the number in the log.
    EXPECT_EQ(Apply({"bIRCutModeConfig=true", "IRCutModeConfigTypeindex=9"}), 1);
    EXPECT_EQ(Member("irCutMode"), "\"night\"");
    EXPECT_EQ(LogCount("IRCUT切换模式序号超出范围(9)"), 1);
    // A separate setting despite the similar name: it has its own switch and writes
    // irCutControlMode, not irCutMode.
    EXPECT_EQ(Apply({"birCutControlMode=true", "iIrcutmodeIndex=0"}), 1);
    EXPECT_EQ(Member("irCutControlMode"), "\"software\"");
}

TEST_F(Advanced, DeviceNameAndLensCorrection) {
    // The index picks the key, so 2 reads deviceName2, and the bracketed number in front of the
    // value is cut off: "(1)35" becomes 35. The %s in the first name has to come out as it went
    // in, which shows that the name is not used as a format. A lens value of 0 writes nothing,
    // while 35 writes both the switch and the distance.
    const struct {
        const char* name;
        std::vector<std::string> lines;
        const char* model;  // "Model" after the edit
        const char* ae;
    } cases[] = {
        {"bracketed name",
         {"[AdvancedOEM]", "bOemDeviceName=true", "OemDeviceNameindex=2", "[OemDeviceName]",
          "deviceName2=(1)门口%s"},
         "{\"deviceName\":\"门口%s\"}",
         "{}"},
        {"missing key",
         {"[AdvancedOEM]", "bOemDeviceName=true", "OemDeviceNameindex=4"},
         "{}",
         "{}"},
        {"switch off",
         {"[AdvancedOEM]", "OemDeviceNameindex=2", "[OemDeviceName]", "deviceName2=(1)门口"},
         "{}",
         "{}"},
        {"LDC 0",
         {"[AdvancedOEM]", "bOemLDC=true", "OemLDCindex=1", "[OemLDC]", "LDC1=(1)0"},
         "{}",
         "{}"},
        {"LDC 35",
         {"[AdvancedOEM]", "bOemLDC=true", "OemLDCindex=1", "[OemLDC]", "LDC1=(1)35"},
         "{}",
         "{\"ldc_enabled\":true,\"distance\":35}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni(c.lines);
        session_->LoadAdvancedOemConfig();
        custom::JsonPtr model(cJSON_CreateObject());
        custom::JsonPtr ae(cJSON_CreateObject());
        // Having nothing to set still counts as success; the null objects at the end of the test
        // are what give 0.
        EXPECT_EQ(custom::SetOemDeviceName(*session_, model.get()), 1);
        EXPECT_EQ(custom::SetOemLdc(*session_, ae.get()), 1);
        EXPECT_EQ(custom::PrintUnformatted(model.get()), c.model);
        EXPECT_EQ(custom::PrintUnformatted(ae.get()), c.ae);
    }
    // This comes from the missing key row alone: with the switch off the name is not looked up, so
    // nothing is logged.
    EXPECT_EQ(LogCount("deviceName4 = OEM设备名称为空，不设置设备名称"), 1);
    EXPECT_EQ(custom::SetOemDeviceName(*session_, nullptr), 0);
    EXPECT_EQ(custom::SetOemLdc(*session_, nullptr), 0);
}

TEST_F(Advanced, SummaryLines) {
    // Turns on many settings together, which also fixes the order of the summary lines.
    // bHDDrawRegionOpen is left out on purpose of the expected text, where the frame then reads as
    // off.
    WriteIni({"[AdvancedOEM]",
              "baudioInputGain=true",
              "audioInputGain=10",
              "baudioInputVolume=true",
              "audioInputVolume=20",
              "baudioOutputGain=true",
              "audioOutputGain=30",
              "baudioOutputVolume=true",
              "audioOutputVolume=40",
              "bp2pServerIp=true",
              "p2pServerIp=47.91.1.2",
              "birCutControlMode=true",
              "iIrcutmodeIndex=1",
              "blp2p=true",
              "lp2pserver=NQF",
              "bhz=true",
              "hzindex=0",
              "bOemDeviceName=true",
              "OemDeviceNameindex=1",
              "bOemLDC=true",
              "OemLDCindex=1",
              "bMicrophoneType=true",
              "MicrophoneTypeindex=1",
              "bImageReversal=true",
              "ImageReversalTypeindex=2",
              "bIRCutModeConfig=true",
              "IRCutModeConfigTypeindex=1",
              "bPirTriggerWay=true",
              "iPirTriggerWayIndex=0",
              "bHD=true",
              "bHDOpen=true",
              "bHDDrawRegion=true",
              "bHDSensitivity=true",
              "HDSensitivityIndex=4",
              "[OemDeviceName]",
              "deviceName1=(1)门口",
              "[OemLDC]",
              "LDC1=(3)35"});
    session_->LoadAdvancedOemConfig();
    // Two lines carry nearly the same label: the first gives the control mode from
    // iIrcutmodeIndex, the later one the switching mode from IRCutModeConfigTypeindex. The name
    // and lens values appear without their bracketed numbers.
    EXPECT_EQ(custom::AdvancedSummary(*session_),
              "当前设置项：\r\n"
              "音频输入增益为：10\r\n"
              "音频输入强度为：20\r\n"
              "音频输出增益为：30\r\n"
              "音频输出强度为：40\r\n"
              "p2p服务器为：47.91.1.2\r\n"
              "IRCUT切换模式为：hardware\r\n"
              "LP2P服务器：NQF\r\n"
              "当前图像采样频率：50HZ\r\n"
              "设备名称：门口\r\n"
              "镜头校正参数：35\r\n"
              "音频定制：无源\r\n"
              "图像功能：水平翻转\r\n"
              "IRCUT切换模式：全彩\r\n"
              "PIR触发为：下降沿触发\r\n"
              "人形侦测报警：开启\r\n"
              "人形画框：关闭\r\n"
              "人形侦测灵敏度：最高 （highest）\r\n");

    // One setting at a time, for branches that the full list cannot reach. A missing LP2P server
    // gets a notice, microphone index 2 gives no line at all, and switching mode 8 reads as night,
    // in step with the fallback in the edit. Frequency index 3 reads as 60HZ, as index 1 does.
    // With nothing switched on only the heading is left.
    const struct {
        std::vector<std::string> lines;
        const char* summary;
    } alone[] = {
        {{"blp2p=true"}, "当前设置项：\r\n没有选择对应的LP2P服务器,不进行设置\r\n"},
        {{"bMicrophoneType=true", "MicrophoneTypeindex=2"}, "当前设置项：\r\n"},
        {{"bImageReversal=true", "ImageReversalTypeindex=3"},
         "当前设置项：\r\n图像功能：恢复默认\r\n"},
        {{"bIRCutModeConfig=true", "IRCutModeConfigTypeindex=8"},
         "当前设置项：\r\nIRCUT切换模式：夜晚\r\n"},
        {{"bPirTriggerWay=true", "iPirTriggerWayIndex=2"},
         "当前设置项：\r\nPIR触发为：禁用PIR触发\r\n"},
        {{"bhz=true", "hzindex=3"}, "当前设置项：\r\n当前图像采样频率：60HZ\r\n"},
        {{}, "当前设置项：\r\n"},
    };
    for (const auto& c : alone) {
        SCOPED_TRACE(c.summary);
        std::vector<std::string> lines = c.lines;
        lines.insert(lines.begin(), "[AdvancedOEM]");
        WriteIni(lines);
        session_->LoadAdvancedOemConfig();
        EXPECT_EQ(custom::AdvancedSummary(*session_), c.summary);
    }
}

// Through the step: the summary is shown once and logged once; a broken rule
// fails the advanced parameters and the document is still written.
TEST_F(Advanced, StepShowsTheSummaryOrTheFailure) {
    WriteIni({"[AdvancedOEM]", "bhz=true", "hzindex=1"});
    session_->badvanced = 1;
    session_->LoadAdvancedOemConfig();
    EXPECT_EQ(session_->CustomizeOem(0), 0);
    EXPECT_TRUE(Shown("高级参数设置成功!"));
    EXPECT_EQ(ShownCount("当前设置项：\r\n当前图像采样频率：60HZ\r\n"), 1);
    EXPECT_EQ(LogCount("当前设置项："), 2) << "the status's log line and the session log line";
    EXPECT_EQ(session_->m_nAdvancedResult.load(), 0);
    // Reads the document held by the simulated camera, so the value must have been sent and
    // stored, not just set in a local object. Index 1 stands for 60, written as a number without
    // quotes.
    EXPECT_EQ(
        Value(camera_.State().Document(camsim::kOemPath), "Function", "powerLineFrequencyMode"),
        "60");

    WriteIni(
        {"[AdvancedOEM]", "bhz=true", "hzindex=0", "baudioInputGain=true", "audioInputGain=300"});
    session_->LoadAdvancedOemConfig();
    cells_[0].Clear();
    // The step returns 0 here just as in the good run, so its return value does not reveal a
    // failed advanced part. The failure shows in the message and in the two result fields.
    EXPECT_EQ(session_->CustomizeOem(0), 0);
    EXPECT_TRUE(Shown("高级参数设置失败!"));
    EXPECT_EQ(session_->m_nAdvancedResult.load(), 1);
    EXPECT_EQ(session_->m_nLastResult.load(), 1);
    // Counted over both runs, one POST each.
    EXPECT_EQ(Bodies("POST", "/custom/OEM").size(), 2u);
}

}  // namespace
}  // namespace customtest

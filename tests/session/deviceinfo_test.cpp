// The session's readers and rules of the camera's identity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/logfile.h"
#include "pl/win.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir_fixture.h"
#include "session/deviceinfo.h"
#include "session/prompts.h"

namespace {

// Guards the gateway choice: "contains GATEWAY" and a major number above 2
// read like atoi ("V3.0" is 0, so such a gateway is read like a camera).
TEST(DeviceInfo, GatewayTestDeviceChoice) {
    // The number is read up to the first non-digit and must be greater than 2: "2.9" is 2 and
    // stays out, "3" is enough, and "12.0" is 12, not 1. Leading spaces are skipped, as in " 4.0".
    // A number too large for an int must still count as above 2 and not wrap to something small.
    // The type is matched with case, anywhere in the text.
    const struct {
        const char* version;
        const char* type;
        bool gateway;
    } cases[] = {
        {"3.1.0.2", "GATEWAY", true},
        {"2.9", "GATEWAY", false},
        {"V3.0", "GATEWAY", false},
        {"3.1.0.2", "xGATEWAYx", true},
        {"3", "GATEWAY", true},
        {"12.0", "GATEWAY", true},
        {"3.1.0.2", "gateway", false},
        {"3.1.0.2", "IPC", false},
        {"", "GATEWAY", false},
        {" 4.0", "GATEWAY", true},
        {"99999999999999999999", "GATEWAY", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " / " + c.type);
        EXPECT_EQ(UseGatewayTestDevice(c.version, c.type), c.gateway);
    }
}

TEST(DeviceInfo, ReadersTakeOnlyStringMembers) {
    // The dash given to value_or below equals none of the expected values, so a member that was
    // not read fails the comparison with a clear text.
    const DeviceInfoFields cam = ParseCameraDeviceInfo(
        R"({"serialNumber":"VRN12345678901","firmwareVersion":"V3.2","model":"QV-SIM1",)"
        R"("macAddress":"00:11","wmacAddress":"00:22","firmwareReleaseDate":"2024-06-01"})");
    EXPECT_TRUE(cam.parsed);
    EXPECT_EQ(cam.serial.value_or("-"), "VRN12345678901");
    EXPECT_EQ(cam.firmware.value_or("-"), "V3.2");
    EXPECT_EQ(cam.model.value_or("-"), "QV-SIM1");
    EXPECT_EQ(cam.releaseDate.value_or("-"), "2024-06-01");
    EXPECT_EQ(cam.wiredMac, "00:11");
    EXPECT_EQ(cam.wirelessMac, "00:22") << "wmacAddress when wirelessMacAddress is missing";

    // With both spellings present, wirelessMacAddress wins and wmacAddress is just the fallback.
    // The numeric serialNumber leaves its field empty but does not spoil the rest of the reply.
    const DeviceInfoFields both =
        ParseCameraDeviceInfo(R"({"wirelessMacAddress":"AA","wmacAddress":"BB","serialNumber":7})");
    EXPECT_EQ(both.wirelessMac, "AA");
    EXPECT_FALSE(both.serial) << "a number is not the serial number";

    // "null", the list and the quoted text are valid JSON but not objects, so a parse that
    // succeeds is not enough to set parsed.
    for (const char* bad : {"", "null", "[1,2]", "{", "\"text\"", "<html>"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseCameraDeviceInfo(bad).parsed);
        EXPECT_FALSE(ParseGatewayDeviceInfo(bad).parsed);
    }
    // Gateways use other member names for the same three facts, hence a reader of their own that
    // fills the same structure.
    const DeviceInfoFields gw =
        ParseGatewayDeviceInfo(R"({"UID":"U1","FWVersion":"3.1.0.2","DeviceModel":"GW"})");
    EXPECT_EQ(gw.serial.value_or("-"), "U1");
    EXPECT_EQ(gw.firmware.value_or("-"), "3.1.0.2");
    EXPECT_EQ(gw.model.value_or("-"), "GW");
}

TEST(DeviceInfo, DeviceIdRule) {
    using V = DeviceIdVerdict;
    // The length decides which rule applies. With 20 characters, an ending of 111A in either case
    // is enough; otherwise the first four must be in the comma-separated list, so "abcd" passes
    // with "4401,ABCD,9" while "ZZZZ" fails with "4401". With 14, the H1 start, a 0 or D in fourth
    // place and lower case are refused. The wkb flag lets the 18-character ID through but not an
    // empty one.
    const struct {
        const char* name;
        const char* id;
        const char* head;
        bool wkb;
        V verdict;
    } cases[] = {
        {"20 ending 111A", "ZZZZ123456789012111A", "4401", false, V::Valid},
        {"20 ending 111a", "ZZZZ123456789012111a", "4401", false, V::Valid},
        {"20 ending 111B, head unknown", "ZZZZ123456789012111B", "4401", false, V::BadContent},
        {"20 head in a list, any case", "abcd123456789012345X", "4401,ABCD,9", false, V::Valid},
        {"20 default head", "4401123456789012345X", "4401", false, V::Valid},
        {"14 valid", "VRN12345678901", "", false, V::Valid},
        {"14 begins H1", "H1N12345678901", "", false, V::NoMatch},
        {"14 H2 is fine", "H2N12345678901", "", false, V::Valid},
        {"14 fourth 0", "VRN02345678901", "", false, V::NoMatch},
        {"14 fourth D", "VRND2345678901", "", false, V::NoMatch},
        {"14 fourth C", "VRNC2345678901", "", false, V::Valid},
        {"14 lower case", "vrn12345678901", "", false, V::NoMatch},
        {"18 with bWKB", "ABCDEFGHIJKLMNOPQR", "", true, V::WkbAccepted},
        {"18 without bWKB", "ABCDEFGHIJKLMNOPQR", "", false, V::BadLength},
        {"empty with bWKB", "", "", true, V::Empty},
        {"empty", "", "", false, V::Empty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JudgeDeviceId(c.id, c.head, c.wkb), c.verdict);
    }
}

TEST(DeviceInfo, IdOverlayLines) {
    const std::string id65(65, 'x');
    // Up to 30 characters stay on one line. A longer ID gives off lines of 20 until the rest fits
    // in 24: 44 leaves 24 and makes two lines, while 45 leaves 25, which is split again into 20
    // and 5.
    const struct {
        size_t length;
        std::vector<size_t> parts;  // characters of the ID per line
    } cases[] = {{14, {14}},     {30, {30}},        {31, {20, 11}},
                 {44, {20, 24}}, {45, {20, 20, 5}}, {65, {20, 20, 20, 5}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string id;
        for (size_t i = 0; i < c.length; ++i) {
            // Running through the alphabet makes neighbouring characters differ, so a lost,
            // doubled or swapped piece shows when the lines are joined again.
            id += static_cast<char>('a' + i % 26);
        }
        const std::vector<std::string> lines = DeviceIdOverlayLines(id);
        // An ASSERT, because the loop below indexes the expected parts by line and the prefix
        // check reads the first line.
        ASSERT_EQ(lines.size(), c.parts.size());
        std::string rebuilt;
        for (size_t i = 0; i < lines.size(); ++i) {
            // The first line starts with the four characters "ID: ", which do not count towards
            // its part of the ID.
            const std::string part = i == 0 ? lines[i].substr(4) : lines[i];
            EXPECT_EQ(part.size(), c.parts[i]);
            rebuilt += part;
        }
        EXPECT_EQ(lines[0].substr(0, 4), "ID: ");
        EXPECT_EQ(rebuilt, id);
    }
}

// The prompts and their once-only notices are shared by the whole program, so each test starts
// with fresh notices and puts the default prompts back at its end.
class PromptSeamTest : public qvtest::TempDirTest {
  protected:
    void SetUp() override {
        SetLogDir(tmp_.Path("logs"));
        sessiontest::ResetPromptNotices();
    }
    void TearDown() override {
        // An empty function restores the default. A test may install a lambda that refers to its
        // own local variables, and that must not stay installed after the test has ended.
        SetCheckCodePrompt({});
        SetLabelIdScanPrompt({});
    }
};

// Without the windows installed no item may wait: the defaults answer at
// once and say once which window is missing.
TEST_F(PromptSeamTest, DefaultsAnswerAtOnceAndSayWhatIsMissing) {
    CheckCodePromptArgs args;
    EXPECT_EQ(ShowCheckCodePrompt(args), pl::IDCANCEL);
    EXPECT_EQ(ShowCheckCodePrompt(args), pl::IDCANCEL);
    EXPECT_EQ(ShowLabelIdScan(0, "VRN12345678901"), "");
    const std::string log = qvtest::AllFilesBelow(tmp_.Path("logs"));
    size_t count = 0;
    // Counts the occurrences by searching on from one past the last hit. Two calls were made
    // above, and one notice is expected.
    for (size_t at = log.find("校验码窗口未安装"); at != std::string::npos;
         at = log.find("校验码窗口未安装", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 1u);
}

TEST_F(PromptSeamTest, InstalledPromptsAnswerAndScansAreCapped) {
    std::vector<std::string> calls;
    SetCheckCodePrompt([&](const CheckCodePromptArgs& a) {
        calls.push_back(a.makerName + "/" + a.makerCode + "/" + a.dealerName + "/" + a.dealerCode +
                        "@" + std::to_string(a.window));
        return 7;  // anything but OK counts as cancel
    });
    CheckCodePromptArgs args{2, "M", "MC", "D", "DC"};
    EXPECT_EQ(ShowCheckCodePrompt(args), pl::IDCANCEL);
    // Replaces the first prompt instead of adding to it, which is why calls holds a single entry
    // although two prompts were shown.
    SetCheckCodePrompt([](const CheckCodePromptArgs&) { return pl::IDOK; });
    EXPECT_EQ(ShowCheckCodePrompt(args), pl::IDOK);
    EXPECT_EQ(calls, (std::vector<std::string>{"M/MC/D/DC@2"}));

    // The answer is 2 + 40 = 42 characters long and must come back cut to 31.
    SetLabelIdScanPrompt([](int, const std::string& id) { return id + std::string(40, 'x'); });
    EXPECT_EQ(ShowLabelIdScan(1, "AB").size(), 31u);
}

}  // namespace

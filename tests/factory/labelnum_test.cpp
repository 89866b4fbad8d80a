// Label serials, check characters, capability masks and codes, the
// device-type rules and the extended ID, on the fake session with a real
// Quorvex.ini, scripted boxes and the manual clock.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "factory_fixture.h"
#include "pl/clock.h"
#include "pl/thread.h"
#include "production/labelnum.h"

namespace factorytest {
namespace {

// 2025-03-05 04:00 UTC: 5 March in UTC and in Asia/Shanghai alike.
const auto kMarch5 = std::chrono::system_clock::from_time_t(1741147200);

// Checks label numbering, capability and device-type functions by their return value and by what
// each call leaves behind: the counter in the settings file, the message boxes, the log text and
// the session fields. The functions take their input partly from the settings file and partly from
// the session, so a test sets both before it calls. The wall clock stands on one fixed day, which
// fixes the date prefix of the serials and the day of the log that is read back. Settings and
// session fields last for a whole test, so table rows must reset whatever the row before could
// have changed.
class LabelNumTest : public FactoryTest {
  protected:
    void SetUp() override {
        // The base set-up runs first, so the time set next is the one the test body sees.
        FactoryTest::SetUp();
        clock_.SetWall(kMarch5);
    }
    std::string StoredSerial() {
        return pl::ProfileString(IniPath(), "VORNIPC_PrintInfo", "PrintSN", "<none>");
    }
    // The day given here has to match kMarch5, or the log searches would look at another day's
    // text.
    std::string Log() { return MainLog("2025-03-05"); }
    // The rules choose by the pair of configured text and index, so both are set together: "T9V"
    // at index 1 and at index 2 falls under different rules.
    void SetType(const std::string& type, int index) {
        SetIni("IPCChecParam", "sDevType", type);
        session.fields.deviceTypeIndex = index;
    }
    // Replaces the whole set. Without the reset, texts from an earlier table row would stay and
    // add their bits to the mask. An empty list leaves every text empty, which is the "unknown"
    // state.
    void Caps(std::initializer_list<std::pair<int, const char*>> texts) {
        session.fields.capabilities = {};
        for (const auto& [index, text] : texts) {
            session.fields.capabilities[index] = text;
        }
    }
};

// A counter read wrongly, or a new day not noticed, repeats a label serial.
TEST_F(LabelNumTest, NextSerialFollowsTodaysStoredCounter) {
    struct Case {
        const char* stored;  // nullptr: no key at all
        const char* next;
    };
    // The first eight characters must be today's date and the next four are the counter; otherwise
    // counting starts at 0001. "2025030512345" counts as 1234 and gives 1235, so the fifth digit
    // is ignored. "20250305abcd" has today's date but no number and gives 0001.
    const Case cases[] = {
        {"202503050042", "202503050043"},
        {"202503050009", "202503050010"},
        {"202503050099", "202503050100"},
        {"202503050999", "202503051000"},
        {"202503040042", "202503050001"},
        {nullptr, "202503050001"},
        {"", "202503050001"},
        {"2025", "202503050001"},
        {"20250305abcd", "202503050001"},
        {"2025030512345", "202503051235"},
        {"202503059998", "202503059999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored != nullptr ? c.stored : "(no key)");
        if (c.stored != nullptr) {
            SetIni("VORNIPC_PrintInfo", "PrintSN", c.stored);
        } else {
            // A null key removes the whole section, so this row runs without the section as well
            // as without the key.
            ASSERT_TRUE(pl::WritePrivateProfileString("VORNIPC_PrintInfo", nullptr, nullptr,
                                                      IniPath().c_str()));
        }
        EXPECT_EQ(NextPrintSn(session), c.next);
        // The new serial must be in the file when the call returns, since the next call counts on
        // from there.
        EXPECT_EQ(StoredSerial(), c.next);
    }
    // Even missing or malformed counters restart at 0001 without bothering the operator.
    EXPECT_TRUE(Boxes().empty());
}

// After 9999 labels of a day a five-digit serial would read back as 1000x
// and the day's serials would repeat: the station refuses instead.
TEST_F(LabelNumTest, DayLimitRefusesAndKeepsTheCounter) {
    SetIni("VORNIPC_PrintInfo", "PrintSN", "202503059999");
    EXPECT_EQ(NextPrintSn(session), "");
    // The counter stays at the limit, so another try on the same day is refused again and does not
    // start over.
    EXPECT_EQ(StoredSerial(), "202503059999");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "当日标签流水号已达上限9999");
    EXPECT_NE(Log().find("0 = 当日标签流水号已达上限9999"), std::string::npos);
}

// A serial the settings file cannot keep would be handed out again: it is
// refused, and the operator is told which key failed, not the day's limit.
TEST_F(LabelNumTest, SerialTheSettingsFileCannotKeepIsRefused) {
    std::filesystem::remove(IniPath());
    // A directory in place of the settings file makes the write fail for every user, root
    // included, which permission bits would not do.
    ASSERT_TRUE(std::filesystem::create_directory(IniPath()));
    std::string refusal;
    // The optional second argument receives the same text that the box shows, so a caller can pass
    // the reason on.
    EXPECT_EQ(NextPrintSn(session, &refusal), "");
    EXPECT_EQ(refusal, "配置保存失败: [VORNIPC_PrintInfo] PrintSN");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, refusal);
    EXPECT_NE(Log().find("0 = " + refusal), std::string::npos);
}

// A negative or overlong sum must still pick a character of the alphabet.
TEST(CheckCharBase62, PicksTheAlphabetCharacterOfTheByteSum) {
    struct Case {
        std::string body;
        char check;
    };
    // The expected characters fix the alphabet order: digits are 0 to 9, lower case 10 to 35,
    // upper case 36 to 61. Remainder 41 is therefore 36 + 5, 'F'. Bytes count as signed: three of
    // 0x80 read as unsigned would give 384, remainder 12 and 'c' where 'O' is expected.
    const Case cases[] = {
        {"0000057_A1B2C3D4E5", 'F'},         // sum 1033, 1033 mod 62 = 41
        {"0000051_A1B2C3D4E5", 'z'},         // sum 1027, 35
        {"", '0'},                           // nothing summed
        {std::string(2, '>'), '0'},          // 124 = 2 x 62
        {std::string(62, '\x01'), '0'},      // 62
        {"\x80\x80\x80", 'O'},               // -384: remainder 50, not -12
        {"\xFF", 'Z'},                       // -1: remainder 61
        {std::string(100000, '\x80'), 'o'},  // -12 800 000: remainder 24
    };
    for (const Case& c : cases) {
        // Cut short so that a failure in the 100000-byte row does not flood the output.
        SCOPED_TRACE(c.body.substr(0, 20));
        EXPECT_EQ(CheckCharBase62(c.body), c.check);
    }
}

// Each capability text sets its own bit, exactly "true" only; bit 5 needs
// bLinkvisualDev, bit 9 is never set; no texts at all is "unknown".
TEST_F(LabelNumTest, CapabilityMaskHasOneBitPerText) {
    // Text index to bit number. From index 9 on the bit is one higher than the index, because bit
    // 9 is left out.
    const int bitOf[14] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14};
    for (int text = 0; text < 14; ++text) {
        SCOPED_TRACE(text);
        Caps({{text, "true"}});
        session.fields.linkvisualDev = 1;
        EXPECT_EQ(GetCapabilityMask(session), 1 << bitOf[text]);
        session.fields.linkvisualDev = 0;
        EXPECT_EQ(GetCapabilityMask(session), text == kSpLinkvisual ? 0 : 1 << bitOf[text]);
        // The mask is 0 and not -1: a text that is present but not "true" still makes the
        // capabilities known.
        Caps({{text, "True"}});
        EXPECT_EQ(GetCapabilityMask(session), 0);
    }
    Caps({});
    EXPECT_EQ(GetCapabilityMask(session), -1);
    // The bits add up: bit 0 and bit 2 give 1 + 4 = 5.
    Caps({{kSpLte, "true"}, {kSpSoundPair, "true"}});
    EXPECT_EQ(GetCapabilityMask(session), 0x0005);
}

// Old firmware of two model families announces QR pairing it cannot do:
// the bit is dropped and stays dropped for the rest of the test.
TEST_F(LabelNumTest, VersionWindowsDropQrPairing) {
    struct Case {
        const char* model;
        const char* version;
        bool dropped;
    };
    const Case cases[] = {
        {"F5-R-K01", "3.0.0.9", true}, {"F5-R-K01", "3.0.1.0", false}, {"X1-4G", "3.6.29.0", false},
        {"X1-4G", "3.6.30.0", true},   {"X1-4G", "3.6.35.2", true},    {"X1-4G", "3.6.40.0", true},
        {"X1-4G", "3.6.41.0", false},  {"X1-4G", "3.7.0.0", true},     {"X1-4G", "3.7.40.0", true},
        {"X1-4G", "3.7.41.0", false},  {"X1-WIFI", "3.6.35.2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.version);
        // Set again for each row, because a dropping row writes "false" into the session and the
        // next row would start without the bit.
        Caps({{kSpQRPair, "true"}});
        session.fields.model = c.model;
        session.fields.firmwareVersion = c.version;
        session.fields.serialNumber = "SN001";
        EXPECT_EQ(GetCapabilityMask(session), c.dropped ? 0 : 0x0008);
        // The mask alone would not show that the text was rewritten. The rewritten text is what
        // keeps the bit away on later calls.
        EXPECT_EQ(session.fields.capabilities[kSpQRPair], c.dropped ? "false" : "true");
    }
    const std::string log = Log();
    EXPECT_NE(
        log.find(
            "] 该设备型号F5-R-K 且版本号 小于等于 3.0.0，计算扩展码时 已忽略 二维码配网能力\r\n"),
        std::string::npos);
    EXPECT_NE(
        log.find("] 该4G设备固件版本大于等于3.6.30小于等于3.6.40 或 大于等于3.7.0小于等于3.7.40，"
                 "计算扩展码时 已忽略 二维码配网能力 = SN001  X1-4G  3.6.35.2\r\n"),
        std::string::npos);
}

// While the version comparison is not installed it would call every version
// equal; the windows are skipped instead of dropping every camera's bit.
TEST_F(LabelNumTest, VersionWindowsSkippedWithoutComparison) {
    session.hasVersionCompare = false;
    session.fields.model = "X1-4G";
    // This version lies outside both windows. A comparison that always answers "equal" would
    // satisfy both the lower and the upper bound and drop the bit, so a mask of 8 shows that no
    // window was applied.
    session.fields.firmwareVersion = "3.9.0.0";
    Caps({{kSpQRPair, "true"}});
    EXPECT_EQ(GetCapabilityMask(session), 0x0008);
    EXPECT_EQ(session.fields.capabilities[kSpQRPair], "true");
}

// With known capabilities the code is the mask itself. Only an unknown mask falls back to the
// configured type, and there -1 means that the combination has no code.
TEST_F(LabelNumTest, CapabilityCodeFromTheConfiguredTypeWhenUnknown) {
    struct Case {
        int index;
        const char* type;
        bool gateway;
        int code;
    };
    // Text, index and gateway flag decide together: "Wire" gives 0 at index 1, -1 at index 0, and
    // 1 at index 3 on a gateway. The values are masks too, so 18 is 16 + 2, bits 4 and 1.
    const Case cases[] = {
        {0, "Wireless_Panoramic", false, 18},
        {1, "4G", false, 1},
        {1, "Wire_Wireless", false, 2},
        {1, "Wire", false, 0},
        {1, "T9V", true, -1},
        {3, "Wireless", false, 2},
        {0, "Wire", false, -1},
        {2, "T9M-2", true, 0},
        {2, "T9M-4G", true, 1},
        {3, "Wire", true, 1},
        {2, "T9M-2", false, -1},
    };
    Caps({});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + c.type);
        SetType(c.type, c.index);
        session.fields.isGateway = c.gateway;
        EXPECT_EQ(GetCapabilityCode(session), c.code);
    }
    // The last row left a configuration that yields -1, so the 1 expected here can only come from
    // the camera's own mask.
    Caps({{kSpLte, "true"}});
    EXPECT_EQ(GetCapabilityCode(session), 1);
    const std::string log = Log();
    // The log names the source of the code, configuration or searched device, so a wrong label can
    // be traced back to one of them.
    EXPECT_NE(log.find("0 = 根据配置文件定义的设备类型，获取设备能力集"), std::string::npos);
    EXPECT_NE(log.find("0 = 设备能力集为:18"), std::string::npos);
    EXPECT_NE(log.find("0 = 通过搜索设备获取的能力集为:1"), std::string::npos);
}

// One row per line of the device-type rules: result, print flag, box and
// log text as the operator and the label printing see them.
TEST_F(LabelNumTest, DeviceTypeRulesRowByRow) {
    // kPlain sets one text that is neither fisheye nor LTE. That makes the mask known, which
    // several rows judge differently from kUnknown.
    enum Mask { kUnknown, kPlain, kFisheye, kLte };
    struct Case {
        const char* name;
        int index;
        const char* type;
        Mask mask;
        bool gateway;
        int wifi;   // GetWifiModuleStatus answer
        int fourG;  // Check4GModule answer
        int gateway4G;
        int result;
        bool print;
        const char* box;  // "" none
        const char* log;  // "" none
    };
    // The number in each name is the rule row. Box and log are listed apart because their texts
    // can differ or one can be absent. Row 5 returns -1 yet keeps printing on and shows no box:
    // only the extended ID is refused. Row 9 takes the pairs no earlier row covers, such as index
    // 0 with "Wire", and passes them only when the mask is known.
    const Case cases[] = {
        {"1 wireless fails", 0, "Wireless_Panoramic", kFisheye, false, -1, 0, 0, -1, false,
         "当前设备不是无线设备，请确认设备类型", "当前设备不是无线设备，请确认设备类型"},
        {"1 no fisheye", 0, "Wireless_Panoramic", kPlain, false, 0, 0, 0, -1, false,
         "当前设备不是无线全景设备，请确认设备类型", "当前设备不是无线设备，请确认设备类型"},
        {"1 ok", 0, "Wireless_Panoramic", kFisheye, false, 0, 0, 0, 0, true, "", ""},
        {"1 ok unknown", 0, "Wireless_Panoramic", kUnknown, false, 0, 0, 0, 0, true, "", ""},
        {"2 4G fails", 1, "4G", kLte, false, 0, -1, 0, -1, false,
         "当前设备不是4G设备，请确认设备类型", "当前设备不是4G设备，请确认设备类型"},
        {"2 4G ok", 1, "4G", kUnknown, false, 0, 0, 0, 0, true, "", ""},
        {"2 Wire_Wireless fails", 1, "Wire_Wireless", kPlain, false, 404, 0, 0, -1, false,
         "当前设备不是无线设备，请确认设备类型", "当前设备不是无线设备，请确认设备类型"},
        {"2 empty", 1, "", kPlain, false, 0, 0, 0, -1, false,
         "测试配置文件ConfType参数有误，请检查配置文件",
         "测试配置文件ConfType参数有误，请检查配置文件"},
        {"2 Wire", 1, "Wire", kUnknown, false, 0, 0, 0, 0, true, "", ""},
        {"2 other unknown", 1, "T9V", kUnknown, false, 0, 0, 0, -1, false,
         "无法获取当前设备能力集，请检查当前设备是否为:T9V", "无法获取当前设备能力集"},
        {"2 other known", 1, "T9V", kPlain, false, 0, 0, 0, 0, true, "", ""},
        {"3 wireless fails", 3, "Wireless", kPlain, false, -1, 0, 0, -1, false,
         "当前设备不是无线设备，请确认设备类型", "当前设备不是无线设备，请确认设备类型"},
        {"3 ok", 3, "Wireless", kUnknown, false, 0, 0, 0, 0, true, "", ""},
        {"4 empty", 2, "", kPlain, true, 0, 0, 0, -1, false,
         "测试配置文件ConfType参数有误，请检查配置文件",
         "测试配置文件ConfType或DeviceType参数有误，请检查配置文件"},
        {"5 T9M-3", 2, "T9M-3", kPlain, true, 0, 0, 0, -1, true, "",
         "当前T9M-3、T9V 不支持打印扩展ID"},
        {"5 T9V", 2, "T9V", kPlain, true, 0, 0, 0, -1, true, "", "当前T9M-3、T9V 不支持打印扩展ID"},
        {"6 GateWay", 2, "GateWay", kPlain, true, 0, 0, 0, -1, false,
         "当前普通GateWay和IPC路由器不支持打印扩展ID",
         "当前普通GateWay和IPC路由器不支持打印扩展ID"},
        {"6 IPC_Router", 2, "IPC_Router", kPlain, true, 0, 0, 0, -1, false,
         "当前普通GateWay和IPC路由器不支持打印扩展ID",
         "当前普通GateWay和IPC路由器不支持打印扩展ID"},
        {"7 not gateway", 2, "T9M-4G", kLte, false, 0, 0, 0, -1, false, "当前设备不是4G_GateWay",
         "当前设备不是4G_GateWay"},
        {"7 no lte", 2, "T9M-4G", kPlain, true, 0, 0, 0, -1, false, "当前GateWay 设备不是4G类型",
         "当前GateWay 设备不是4G类型"},
        {"7 lte", 2, "T9M-4G", kLte, true, 0, 0, 0, 0, true, "", ""},
        {"8 not gateway", 2, "T9M-2", kPlain, false, 0, 0, 0, -1, false, "当前设备不是T9M-2",
         "当前设备不是T9M-2"},
        {"8 gateway", 2, "T9M-2", kUnknown, true, 0, 0, 0, 0, true, "", ""},
        {"9 unknown", 0, "Wire", kUnknown, false, 0, 0, 0, -1, false,
         "无法获取当前设备能力集，请检查当前设备是否为:Wire", "无法获取当前设备能力集"},
        {"9 known", 3, "4G", kPlain, false, 0, 0, 0, 0, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session for each row, so that a print flag or capability text from the row
        // before cannot decide this one.
        qvtest::FakeProductionSession s;
        s.fields.deviceTypeIndex = c.index;
        s.fields.isGateway = c.gateway;
        s.wifiAnswers = {c.wifi};
        s.fourGAnswers = {c.fourG};
        s.gateway4GAnswer = c.gateway4G;
        if (c.mask == kPlain) {
            s.fields.capabilities[kSpWifiPair] = "true";
        } else if (c.mask == kFisheye) {
            s.fields.capabilities[kSpFisheye] = "true";
        } else if (c.mask == kLte) {
            s.fields.capabilities[kSpLte] = "true";
        }
        SetIni("IPCChecParam", "sDevType", c.type);
        ClearBoxes();
        // The log grows across rows; its length before the call marks where this row's text
        // begins.
        const std::string before = Log();
        EXPECT_EQ(CheckDeviceTypeRules(s), c.result);
        EXPECT_EQ(s.PrintAllowed(), c.print);
        const auto boxes = Boxes();
        if (*c.box != '\0') {
            ASSERT_EQ(boxes.size(), 1u);
            // The result and the box are checked together because the operator sees only the box,
            // while the caller acts on the result.
            EXPECT_EQ(boxes[0].text, c.box);
            EXPECT_EQ(boxes[0].caption, "");
            EXPECT_EQ(boxes[0].flags, static_cast<unsigned>(pl::MB_OK));
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        const std::string added = Log().substr(before.size());
        if (*c.log != '\0') {
            // Skips the bracketed prefix and the blank after it. Comparing the whole rest, line
            // end included, also shows that the row wrote exactly one line.
            EXPECT_EQ(added.substr(added.find(']') + 2), std::string("0 = ") + c.log + "\r\n");
        } else {
            EXPECT_EQ(added, "");
        }
    }
}

// Row 2: three tries without a pause, stopping at the first success.
TEST_F(LabelNumTest, FourGRuleTriesThreeTimes) {
    SetType("4G", 1);
    // Success comes only on the last permitted try, so a rule that gave up earlier would return
    // -1.
    session.fourGAnswers = {-1, -1, 0};
    EXPECT_EQ(CheckDeviceTypeRules(session), 0);
    EXPECT_EQ(session.fourGCalls, 3);
    // A second session starts with its own call count. The type "4G" still comes from the settings
    // file written above, so only the index is set here.
    qvtest::FakeProductionSession failing;
    failing.fields.deviceTypeIndex = 1;
    // One scripted answer for three tries: the result is -1 only if the second and third try fail
    // as well.
    failing.fourGAnswers = {-1};
    EXPECT_EQ(CheckDeviceTypeRules(failing), -1);
    EXPECT_EQ(failing.fourGCalls, 3);
    EXPECT_EQ(clock_.SleeperCount(), 0u);
}

// Row 7 with an unknown mask: the link check is paused while the gateway
// object answers and through the 2000 ms that follow, then resumed.
TEST_F(LabelNumTest, GatewayFourGCheckPausesTheLinkCheck) {
    SetType("T9M-4G", 2);
    session.fields.isGateway = true;
    session.gateway4GAnswer = -1;
    // 1 is neither of the rule's results, so as long as it is read here the rule has not returned.
    std::atomic<int> result{1};
    // The rule sleeps on the manual clock, which only the test moves on. Called on the test's own
    // thread it would never wake.
    auto worker = pl::Thread::Begin(
        [&] {
            result = CheckDeviceTypeRules(session);
            return 0u;
        },
        false, "Rules");
    ASSERT_NE(worker, nullptr);
    // The worker must be asleep before time moves on. An earlier Advance would be spent before the
    // sleep began, and the Join below would hang.
    ASSERT_TRUE(clock_.WaitForSleepers(1));
    EXPECT_TRUE(session.linkCheckPaused.load());
    // Recorded by the fake while the gateway question was being answered. The flag itself shows
    // only the present state and could have been set after the answer.
    EXPECT_TRUE(session.pausedDuringGatewayCheck);
    // One millisecond short of the wait: the pause must still hold and no result may be out.
    clock_.Advance(1999);
    EXPECT_TRUE(session.linkCheckPaused.load());
    EXPECT_EQ(result.load(), 1);
    clock_.Advance(1);
    // After the Join the worker has finished, so result and flag are final.
    ASSERT_TRUE(worker->Join());
    EXPECT_FALSE(session.linkCheckPaused.load());
    EXPECT_EQ(result.load(), -1);
    EXPECT_FALSE(session.PrintAllowed());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "当前GateWay 设备不是4G类型");
}

// The ID is 'E', the check character, six places for the capability code, a kind digit of 7 for a
// gateway or 1 otherwise, an underscore and the device ID. Code 5 on a gateway gives
// "0000057_A1B2C3D4E5"; its check character is 'F', taken over everything after the first two
// characters.
TEST_F(LabelNumTest, ExtendedIdWrapsTheIdInCodeKindAndCheck) {
    SetType("Wire", 1);
    Caps({{kSpLte, "true"}, {kSpSoundPair, "true"}});
    session.fields.isGateway = true;
    EXPECT_EQ(MakeExtendedId(session, "A1B2C3D4E5"), "EF0000057_A1B2C3D4E5");
    EXPECT_EQ(session.fields.extendId, "EF0000057_A1B2C3D4E5");
    session.fields.isGateway = false;
    EXPECT_EQ(MakeExtendedId(session, "A1B2C3D4E5"), "Ez0000051_A1B2C3D4E5");
    // No capability texts, configured as index 1 "Wire": code 0.
    Caps({});
    // The first two characters are cut off because this check is about the code and kind digits
    // alone.
    EXPECT_EQ(MakeExtendedId(session, "A1B2C3D4E5").substr(2), "0000001_A1B2C3D4E5");
}

TEST_F(LabelNumTest, ExtendedIdEmptyWhenSwitchedOffOrRefused) {
    SetType("4G", 1);
    session.fields.useExtendUid = 0;
    // A leftover ID must be cleared and not just left out of the return value, or the next label
    // could carry the previous device's ID.
    session.fields.extendId = "old";
    EXPECT_EQ(MakeExtendedId(session, "A1B2C3D4E5"), "");
    EXPECT_EQ(session.fields.extendId, "");
    EXPECT_EQ(session.fourGCalls, 0);  // no rule ran, no camera request
    EXPECT_TRUE(Boxes().empty());

    session.fields.useExtendUid = 1;
    session.fields.extendId = "old";
    SetType("T9V", 2);  // row 5: refused, printing stays on
    Caps({{kSpLte, "true"}});
    EXPECT_EQ(MakeExtendedId(session, "A1B2C3D4E5"), "");
    EXPECT_EQ(session.fields.extendId, "");
    EXPECT_TRUE(session.PrintAllowed());
}

// The type chooses both the text on the label and the settings section that describes its layout.
TEST_F(LabelNumTest, DeviceTypeTextAndLabelSection) {
    struct Case {
        const char* type;
        const char* text;
        const char* section;
    };
    // An unlisted type such as "T9V" appears as it is and uses the general section. An empty type
    // falls back to the model name. A type equal to the model, the "M1" row, selects a section of
    // that name.
    const Case cases[] = {
        {"4G", "4G", "4G_LablePrint"},
        {"Wireless_Panoramic", "无线全景", "Wireless_Panoramic_LablePrint"},
        {"Wireless", "纯无线", "Wireless_LablePrint"},
        {"Wire_Wireless", "普通无线", "LablePrint"},
        {"GateWay", "GateWay", "LablePrint"},
        {"Wire", "有线", "LablePrint"},
        {"", "M1", "LablePrint"},
        {"T9V", "T9V", "LablePrint"},
        {"M1", "M1", "M1"},
    };
    session.fields.model = "M1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SetIni("IPCChecParam", "sDevType", c.type);
        session.fields.labelPrintIndex = 1;
        EXPECT_EQ(GetDeviceTypeText(session), c.text);
        EXPECT_EQ(GetLabelSectionName(session), c.section);
        // With index 0 the text is the model whatever the type, so "M1" is expected in every row.
        session.fields.labelPrintIndex = 0;
        EXPECT_EQ(GetDeviceTypeText(session), "M1");
    }
}

}  // namespace
}  // namespace factorytest

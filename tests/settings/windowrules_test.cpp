// The settings window's rules without the window: the title's version
// numbers, the version and release-date checks, the signal standard as
// typed, the customer-name cleaning, the verbatim writer and the label-print
// fields of the check options.
#include <gtest/gtest.h>

#include <array>

#include "settings/checkoptions.h"
#include "settings/printsettings.h"
#include "settings/stationini.h"
#include "settings/windowrules.h"
#include "station_test.h"

namespace {

using namespace cfg;
using settingstest::StationTest;

TEST(WindowRules, VersionSplitAndTitle) {
    struct Case {
        const char* version;
        std::array<int, 4> parts;
    };
    const Case cases[] = {
        {"2.1.0.17", {2, 1, 0, 17}}, {" 2 . 1 . 0 . 17 ", {2, 1, 0, 17}}, {"3.4", {3, 4, 0, 0}},
        {"", {0, 0, 0, 0}},          {"1.2.3.4.5", {1, 2, 3, 4}},         {"a.7b.", {0, 7, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitProductVersion(c.version), c.parts) << c.version;
    }
    EXPECT_EQ(SettingsWindowTitle("2.1.0.17"), "Quorvex-Mult 外发 Version 2.1.0.17 ");
}

TEST(WindowRules, VersionDateAndSignalChecks) {
    EXPECT_TRUE(VersionTextAccepted(""));
    EXPECT_FALSE(VersionTextAccepted("1.2"));
    EXPECT_TRUE(VersionTextAccepted("1.2.3"));
    EXPECT_FALSE(ReleaseDateAccepted("2022-06-17"));
    EXPECT_FALSE(ReleaseDateAccepted(""));
    EXPECT_TRUE(ReleaseDateAccepted("2022-06-17T08:30:00"));
    struct Case {
        const char* typed;
        int value;
        bool accepted;
    };
    const Case cases[] = {{"-5x", -5, true}, {"-1", -1, true},      {"-99", -99, true},
                          {"0", 0, false},   {"-100", -100, false}, {"", 0, false},
                          {"x-5", 0, false}, {" -45", -45, true},   {"12", 12, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(ParseSignalStandard(c.typed), c.value) << c.typed;
        EXPECT_EQ(SignalStandardAccepted(ParseSignalStandard(c.typed)), c.accepted) << c.typed;
    }
}

TEST(WindowRules, CustomerNameKeepsDoubleByteCharacters) {
    EXPECT_EQ(CleanCustomerName("a/b"), "ab");
    EXPECT_EQ(CleanCustomerName("*\\:/?\"<>|"), "");
    // A double-byte character whose trail byte is a backslash stays whole.
    EXPECT_EQ(CleanCustomerName("\xA5\x5C客户"), "\xA5\x5C客户");
    EXPECT_FALSE(HasForbiddenNameChars("\xA5\x5C"));
    EXPECT_TRUE(HasForbiddenNameChars("a|b"));
    // A lead byte without a trail byte after it never hides the next
    // character: "/", ":", "?" or a quote there is still refused.
    EXPECT_EQ(CleanCustomerName("\x81/..\xFE:x\x90?\xA5\""), "\x81..\xFEx\x90\xA5");
    EXPECT_TRUE(HasForbiddenNameChars("\x81/"));
    // A removed "/" brings two stray lead bytes together: the pair they make
    // hides no backslash, and cleaning the result again changes nothing.
    const std::string cleaned = CleanCustomerName("\xD0.\xC4/\xE1\\");
    EXPECT_EQ(cleaned, "\xD0.\xC4\xE1");
    EXPECT_EQ(CleanCustomerName(cleaned), cleaned);
    EXPECT_FALSE(HasForbiddenNameChars(cleaned));
}

TEST_F(StationTest, VerbatimWriterStoresAsTypedAndRefusesLineBreaks) {
    EXPECT_TRUE(WriteVerbatim(SignalStanard::signalOut, "-5x"));
    EXPECT_TRUE(WriteVerbatim(IPCChecParam::nRemindQTY, "5x"));
    EXPECT_FALSE(WriteVerbatim(SignalStanard::signalIn, "-5\r\n[SystemSet]"));
    EXPECT_FALSE(WriteVerbatim(SignalStanard::signalIn, std::string("-5\0x", 4)));
    EXPECT_FALSE(WriteVerbatim(IPCChecParam::password, "plain"));
    EXPECT_EQ(Ini(), "[SignalStanard]\r\nsignalOut=-5x\r\n\r\n[IPCChecParam]\r\nnRemindQTY=5x\r\n");
    EXPECT_EQ(ReadInt(SignalStanard::signalOut, kSettingsWnd), -5);
}

TEST_F(StationTest, PrintSettingsComeFromTheFileWithTheirDefaults) {
    ASSERT_TRUE(
        WriteIni("[IPCChecParam]\r\nLabelPrinterModel=ZD421\r\nbPrintPaperIndex=2\r\n"
                 "GWordpx=7\r\n"));
    CCheckOptions options;
    LoadPrintSettings(options);
    EXPECT_EQ(options.LabelPrinterModel, "ZD421");
    EXPECT_EQ(options.bPrintPaperIndex, 2);
    EXPECT_EQ(options.GWordpx, "7");
    EXPECT_EQ(options.sRightstr, "Model");
    EXPECT_EQ(options.iBarcodeHeight, "40");
}

}  // namespace

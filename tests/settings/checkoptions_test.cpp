// CCheckOptions at start-up: the nine main switches from [IPCChecParam] with
// their exact-"true" rule and default "true", every other field untouched
// until the settings window's OK fills it.
#include "settings/checkoptions.h"

#include <gtest/gtest.h>

#include <optional>

#include "settings/stationini.h"
#include "station_test.h"

namespace {

using settingstest::StationTest;

// Checks which fields CCheckOptions fills from an ini file when it is built, and that
// GetCheckOptions builds its record once. This table of member pointers lets a loop reach the nine
// switches as options.*kNine[i]; the names and the expected values use the same index. The first
// two tests build their own record from IniPath(), so each file they write is read afresh. The
// last one uses the shared record, which keeps its values when the file changes later.
constexpr std::int32_t CCheckOptions::*kNine[] = {
    &CCheckOptions::bDevID,      &CCheckOptions::bLabelID,       &CCheckOptions::bEncryptionChip,
    &CCheckOptions::bWIFIModule, &CCheckOptions::bNetWIFIModule, &CCheckOptions::bResetKey,
    &CCheckOptions::bCallKey,    &CCheckOptions::bPrint,         &CCheckOptions::bScanCode,
};
// Same order as kNine, since a failure is labelled by index. A new switch has to be added to both
// tables, to the expected rows and to the loops that stop at 9.
constexpr const char* kNineNames[] = {"bDevID",      "bLabelID",       "bEncryptionChip",
                                      "bWIFIModule", "bNetWIFIModule", "bResetKey",
                                      "bCallKey",    "bPrint",         "bScanCode"};

TEST_F(StationTest, NineSwitchesTakeOnlyExactTrue) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // nullopt: no file
        // In kNine order, not in the order of the file's lines: bDevID is index 0, bResetKey 5 and
        // bPrint 7.
        int expected[9];
    };
    // A missing key gives 1, but a key that is present counts as on only if its value is exactly
    // "true". In the last case [ipcchecparam] and BDEVID still match, so the case of section and
    // key names does not matter and index 0 is 1. The value "1" turns bLabelID off, and the empty
    // value turns bResetKey off rather than falling back to the default, so indexes 1 and 5 are 0.
    const Case cases[] = {
        {"no file", std::nullopt, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"empty section", "[IPCChecParam]\r\n", {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"no section", "[NewParam]\r\nbDevID=false\r\n", {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"TRUE is off",
         "[IPCChecParam]\r\nbDevID=TRUE\r\nbPrint=True\r\n",
         {0, 1, 1, 1, 1, 1, 1, 0, 1}},
        {"all false",
         "[IPCChecParam]\r\nbDevID=false\r\nbLabelID=false\r\nbEncryptionChip=false\r\n"
         "bWIFIModule=false\r\nbNetWIFIModule=false\r\nbResetKey=false\r\nbCallKey=false\r\n"
         "bPrint=false\r\nbScanCode=false\r\n",
         {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"other texts",
         "[ipcchecparam]\r\nBDEVID=true\r\nbLabelID=1\r\nbResetKey=\r\n",
         {1, 0, 1, 1, 1, 0, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file of the case before, so that "no file" really runs without one whatever
        // its place in the table.
        std::remove(IniPath().c_str());
        if (c.file) {
            ASSERT_TRUE(WriteIni(*c.file));
        }
        // A record of its own for each case; the one from GetCheckOptions() would keep the values
        // of its first build.
        CCheckOptions options(IniPath());
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(options.*kNine[i], c.expected[i]) << kNineNames[i];
        }
    }
}

// Until the settings window's OK, everything but the nine is 0 or empty,
// whatever the file holds.
TEST_F(StationTest, NothingElseIsReadAtConstruction) {
    // The file gives non-zero or non-empty values to fields outside the nine, in three sections,
    // so a constructor that read one of them would fail the checks below.
    ASSERT_TRUE(
        WriteIni("[IPCChecParam]\r\nbDevVersion=true\r\niDeviceTypeIndex=2\r\n"
                 "LabelPrinterModel=X\r\nsRightstr=Y\r\nGBarCodepx=9\r\n"
                 "[SyncToMES]\r\nbSyncToMES=true\r\n[AdvancedOEM]\r\nbadvanced=true\r\n"));
    CCheckOptions options(IniPath());
    // None of the nine is in this file, so they start at the default 1. They are cleared here so
    // that the list below can demand 0 of every entry, including those that belong to the nine.
    for (int i = 0; i < 9; ++i) {
        options.*kNine[i] = 0;
    }
    const CCheckOptions& o = options;
    // The braced list needs one common type, which is why the integer switches, the texts and the
    // byte flags are checked in separate loops. A field added to CCheckOptions is not covered
    // until it is listed here by hand.
    for (std::int32_t v : {o.bLabelID,
                           o.bDevID,
                           o.bDevVersion,
                           o.bNetwork,
                           o.bSDCard,
                           o.bWIFIModule,
                           o.bNetWIFIModule,
                           o.bRTC,
                           o.bRTCTest,
                           o.bResetKey,
                           o.bCallKey,
                           o.bAudio,
                           o.bPIR,
                           o.bPIRdebug,
                           o.bEncryptionChip,
                           o.bRecoveryFactory,
                           o.bPrint,
                           o.bPrintPaperIndex,
                           o.iWirelessConnectIndex,
                           o.bChangeSound,
                           o.iSoundTypeIndex,
                           o.bLed,
                           o.iDeviceTypeIndex,
                           o.bRecKey,
                           o.bStitching,
                           o.iShowAreaIndex,
                           o.iAudioStreamIndex,
                           o.bwifimac,
                           o.bOemWhiteLight,
                           o.iOemWhitrLightTypeIndex,
                           o.bOemAlarmLight,
                           o.iOemAlarmLightTypeIndex,
                           o.bOemInFraRed,
                           o.iOemInFraRedTypeIndex,
                           o.bPowerShow,
                           o.iPowerShowIndex,
                           o.bIRToAlarm,
                           o.iIRToAlarmIndex,
                           o.bVideoStreamSet,
                           o.iVideoStreamSetIndex,
                           o.bCloudShow,
                           o.iCloudSimID,
                           o.bScanCode,
                           o.badvanced,
                           o.bYTParam,
                           o.bcustomvoice}) {
        EXPECT_EQ(v, 0);
    }
    // Pointers avoid copying the strings. Sizes and positions such as iBarcodeHeight are kept as
    // text, whatever their prefix suggests, so unset means empty and not 0.
    for (const std::string* s :
         {&o.LabelPrinterModel, &o.sPrintDevModel, &o.sRightstr,   &o.iBarcodeHeight,
          &o.iLabelHeight,      &o.iLabelWeight,   &o.iWordHeight, &o.iWordWeight,
          &o.GBarCodepx,        &o.GBarCodepy,     &o.GWordpx,     &o.GWordpy,
          &o.GModelwordpx,      &o.GModelwordpy,   &o.GDevModelpx, &o.GDevModelpy,
          &o.sHostName,         &o.sMesConfigPath, &o.ApiServer,   &o.ApiURL,
          &o.DeviceId,          &o.StationName,    &o.GroupName,   &o.SFPStationName,
          &o.SFPGroupName,      &o.LineName}) {
        EXPECT_TRUE(s->empty());
    }
    for (std::uint8_t b :
         {o.bSyncToMES, o.bBeginStationCheck, o.bAfterStationCheck, o.bSFPBeginStationCheck,
          o.bSFPAfterStationCheck, o.bUploadLineName, o.bUploadStationName}) {
        EXPECT_EQ(b, 0);
    }
}

// The one record is built from the station's own Quorvex.ini at the first
// call (the program makes that call first thing in main).
TEST_F(StationTest, GetCheckOptionsBuildsTheOneRecordFromTheStationFile) {
    // The file must be in place before the process first calls GetCheckOptions(), because that
    // call fixes the values. bDevID is then 0 from the file, and bLabelID is 1 because its key is
    // missing.
    ASSERT_TRUE(WriteIni("[IPCChecParam]\r\nbDevID=false\r\n"));
    CCheckOptions* options = GetCheckOptions();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->bDevID, 0);
    EXPECT_EQ(options->bLabelID, 1);
    // The file now says the opposite; the same pointer and an unchanged 0 show that the second
    // call did not read it again.
    ASSERT_TRUE(WriteIni("[IPCChecParam]\r\nbDevID=true\r\n"));
    EXPECT_EQ(GetCheckOptions(), options);
    EXPECT_EQ(options->bDevID, 0);  // built once; the settings window's OK updates it
}

}  // namespace

// The retest of failed items: which steps run again, in the retest's own
// order, and how it dispatches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runfixture.h"
#include "settings/checkoptions.h"

namespace {

class Retest : public runtest::RunTest {
  protected:
    // A stand-in for each step number that records itself and passes.
    void RecordAll(CDevTestSession& s, const std::vector<int>& steps) {
        for (int step : steps) {
            s.SetStepBody(step, [this, step](CDevTestSession&) {
                Record(step);
                return StepEnd::Done;
            });
        }
    }
};

// Guards the retest's order, which differs from the run's (sync and talk
// keys after the Wi-Fi steps, Bluetooth after the alarm light), and the
// steps that also run when never run (-1).
TEST_F(Retest, BlockOrderWithEverySwitchOn) {
    WriteIni({"[IPCChecParam]", "wiredbeginmac=00:11:22", "[NewParam]", "bTestGSensor=1"});
    CDevTestSession& s = Session(0);
    const std::vector<int> all = {1,  3,  4,  5,  6,  7,  8,  9,  10, 1112, 13, 14, 15, 16,
                                  17, 18, 19, 20, 21, 22, 23, 24, 25, 26,   27, 28, 29, 30,
                                  31, 32, 33, 34, 35, 36, 37, 38, 39, 40,   41, 42, 43, 44};
    RecordAll(s, all);
    for (int* sw :
         {&s.bDevID,    &s.bDevVersion,    &s.bEncryptionChip, &s.bDANA,       &s.bNetwork,
          &s.bRTC,      &s.bcustomvoice,   &s.bCloudShow,      &s.bPowerShow,  &s.bVideoStreamSet,
          &s.bLed,      &s.bAudio,         &s.bRecKey,         &s.bMCKey,      &s.bCallKey,
          &s.bYTCtrl,   &s.bInfraRedLight, &s.bWhiteLight,     &s.bAlarmLight, &s.bwifimac,
          &s.bScanCode, &s.bResetKey,      &s.bSDCard}) {
        *sw = 1;
    }
    s.bPIR = 1;
    s.bBatteryChip = 1;
    s.bBluetooth = 1;
    s.m_run = RunSettings{};
    s.m_run.bReleaseDate = 1;
    s.m_run.iSetCapabilities = 1;
    s.m_run.bBurnWMAC = 1;
    s.m_run.bTest4G = 1;
    s.m_run.bSDVideoDel = 1;
    s.m_run.bSDFormat = 1;
    s.iShowAreaIndex = 0;
    for (CDevTestSession::Flag* v :
         {&s.m_nDevIDResult,       &s.m_nDevVersionResult,    &s.m_nEncryptionChipResult,
          &s.m_nDANAResult,        &s.m_nNetworkResult,       &s.m_nReleaseDateResult,
          &s.m_nBatteryChipResult, &s.m_nRTCResult,           &s.m_nCustomVoiceResult,
          &s.m_nAdvancedResult,    &s.m_nCloudSimResult,      &s.m_nLedResult,
          &s.m_nPIRResult,         &s.m_nAudioResult,         &s.m_nRecKeyResult,
          &s.m_nWIFIModuleResult,  &s.m_nNetWIFIModuleResult, &s.m_nMCKeyResult,
          &s.m_nCallKeyResult,     &s.m_nGSensorResult,       &s.m_nStitchingResult,
          &s.m_nValidAreaResult,   &s.m_nYTCtrlResult,        &s.m_nInfraRedLightResult,
          &s.m_nWhiteLightResult,  &s.m_nAlarmLightResult,    &s.m_nBluetoothResult,
          &s.m_nScanCodeResult,    &s.m_nResetKeyResult,      &s.m_n4GResult,
          &s.m_nSDCardResult,      &s.m_nSDVideoDelResult}) {
        *v = 1;
    }
    // "Not 0" rows also run when never run.
    for (CDevTestSession::Flag* v :
         {&s.m_nCapabilitiesResult, &s.m_nPowerShowResult, &s.m_nVideoStreamSetResult,
          &s.m_nBurnWMacResult, &s.m_nWifiMacResult, &s.m_nWiredMacResult, &s.m_nSDFormatResult}) {
        *v = -1;
    }
    s.m_sDevSerial = "VRN10000000001";
    s.m_nLastResult = 1;
    s.m_bTestRunning = 1;
    s.RetestFailedItems();
    EXPECT_EQ(Calls(),
              (std::vector<int>{1,  3,  4,  5,  6,  7,  8,  9,  10, 1112, 13, 14, 15, 16,
                                17, 18, 19, 20, 23, 24, 21, 22, 25, 26,   27, 32, 33, 34,
                                35, 36, 31, 28, 29, 30, 37, 38, 39, 40,   41, 42, 43, 44}));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
}

// The run failed only at the SD card: the retest runs nothing of block A,
// then the card and, now that it passes, the format that never ran.
TEST_F(Retest, OnlyTheSdCardFailed) {
    WriteIni({"[IPCChecParam]", "bSDFormat=1"});
    CDevTestSession& s = Session(0);
    InstallStandIns(s);
    bool sdFails = true;
    s.SetStepBody(41, [&](CDevTestSession& session) {
        Record(41);
        session.m_nSDCardResult = sdFails ? 1 : 0;
        if (sdFails) {
            session.m_nLastResult = 1;
        }
        return StepEnd::Done;
    });
    s.SetStepBody(43, [&](CDevTestSession& session) {
        Record(43);
        session.m_nSDFormatResult = 0;
        return StepEnd::Done;
    });
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(Calls(), (std::vector<int>{1, 17, 41})) << "no format after a failure";
    sdFails = false;
    s.StartRetestThread();
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 2; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(Calls(), (std::vector<int>{1, 17, 41, 41, 43}));
    EXPECT_EQ(FinishResults(0), (std::vector<bool>{false, true}));
}

// A camera whose OEM document the camera rejected, with only a light or
// the sound of the document switched on (not the advanced parameters): the
// retest customises it again, and a second rejection fails it again.
TEST_F(Retest, RejectedOemDocumentIsCustomisedAgain) {
    const struct {
        const char* name;
        void (*on)(CCheckOptions&);
    } cases[] = {
        {"white light", [](CCheckOptions& o) { o.bOemWhiteLight = 1; }},
        {"sound",
         [](CCheckOptions& o) {
             o.bOemWhiteLight = 0;
             o.bChangeSound = 1;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDevTestSession& s = Session(0);
        c.on(*GetCheckOptions());  // read again by each camera's start
        InstallStandIns(s);
        modules_.oemScripted = true;
        modules_.oemResult = -1;  // the camera's answer to the document is no JSON
        modules_.Clear();
        const int finishes = Finishes(0);
        Connect(0);
        ASSERT_TRUE(RunUntil([&] { return Finishes(0) == finishes + 1; }, 30000));
        ASSERT_TRUE(RunUntilIdle(0));
        EXPECT_EQ(modules_.Count("CustomizeOem"), 1);
        s.StartRetestThread();
        ASSERT_TRUE(RunUntil([&] { return Finishes(0) == finishes + 2; }, 30000));
        ASSERT_TRUE(RunUntilIdle(0));
        EXPECT_EQ(modules_.Count("CustomizeOem"), 2);
        EXPECT_EQ(FinishResults(0).back(), false);
        Unplug(0);
    }
}

TEST_F(Retest, NothingFailedPassesUnlessTheIdIsEmpty) {
    CDevTestSession& s = Session(0);
    s.m_bTestRunning = 1;
    s.m_nLastResult = 0;
    s.m_sDevSerial = "VRN10000000001";
    s.RetestFailedItems();
    EXPECT_TRUE(Has(Cell(0).Texts(1), "没有失败项!"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});

    s.m_sDevSerial.clear();
    s.RetestFailedItems();
    EXPECT_TRUE(Has(Cell(0).Texts(0), "ID为空"));
    EXPECT_EQ(FinishResults(0), (std::vector<bool>{true, false}));
}

}  // namespace

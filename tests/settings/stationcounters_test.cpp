// The daily counters and the signals between windows, one thread at a time
// (the concurrent cases are in stationshared_threads_test.cpp).
#include "settings/stationcounters.h"

#include <gtest/gtest.h>

#include "settings/stationini.h"
#include "settings/windowsignals.h"
#include "station_test.h"

namespace {

using namespace cfg;
using settingstest::StationTest;

TEST_F(StationTest, StartDayResetsOnlyOnAnotherDay) {
    ASSERT_TRUE(
        WriteIni("[IPCChecParam]\r\nsBeginTime=2024-06-02\r\nnTotalNum=12\r\n"
                 "nSuccessNum=10\r\nnFailNum=2\r\n"));
    DailyCounts counts;
    ASSERT_TRUE(StartDay("2024-06-02", counts));
    EXPECT_EQ(counts, (DailyCounts{12, 10, 2}));
    ASSERT_TRUE(StartDay("2024-06-03", counts));
    EXPECT_EQ(counts, (DailyCounts{0, 0, 0}));
    EXPECT_EQ(Ini(),
              "[IPCChecParam]\r\nsBeginTime=2024-06-03\r\nnTotalNum=0\r\n"
              "nSuccessNum=0\r\nnFailNum=0\r\n");
    // An exact comparison: another spelling of the same day is another day.
    ASSERT_TRUE(AddToCounter(IPCChecParam::nTotalNum, 1, counts));
    ASSERT_TRUE(StartDay("2024-6-3", counts));
    EXPECT_EQ(counts, (DailyCounts{0, 0, 0}));
}

TEST_F(StationTest, StartDayOnAFreshStationCreatesTheFile) {
    DailyCounts counts{7, 7, 7};
    ASSERT_TRUE(StartDay("2024-06-03", counts));
    EXPECT_EQ(counts, (DailyCounts{0, 0, 0}));
    EXPECT_EQ(Ini(),
              "[IPCChecParam]\r\nsBeginTime=2024-06-03\r\nnTotalNum=0\r\n"
              "nSuccessNum=0\r\nnFailNum=0\r\n");
}

TEST_F(StationTest, AddToCounterAddsToTheStoredTotal) {
    ASSERT_TRUE(WriteIni("[IPCChecParam]\r\nnTotalNum=3\r\nnSuccessNum=abc\r\n"));
    DailyCounts counts;
    ASSERT_TRUE(AddToCounter(IPCChecParam::nTotalNum, 1, counts));
    EXPECT_EQ(counts, (DailyCounts{4, 0, 0}));
    ASSERT_TRUE(AddToCounter(IPCChecParam::nSuccessNum, 1, counts));
    ASSERT_TRUE(AddToCounter(IPCChecParam::nFailNum, 2, counts));
    EXPECT_EQ(counts, (DailyCounts{4, 1, 2}));
    // A hand edit between two finishes is what the next one adds to.
    ASSERT_TRUE(WriteIni("[IPCChecParam]\r\nnTotalNum=100\r\nnSuccessNum=1\r\nnFailNum=2\r\n"));
    ASSERT_TRUE(AddToCounter(IPCChecParam::nTotalNum, 1, counts));
    EXPECT_EQ(counts, (DailyCounts{101, 1, 2}));

    EXPECT_FALSE(AddToCounter(IPCChecParam::iWifiRSSI, 1, counts));  // not a counter
    EXPECT_EQ(Logged().size(), 1u);
}

TEST_F(StationTest, SettingsSignalIsTakenOnce) {
    EXPECT_FALSE(TakeSettingsSignal());  // no file
    ASSERT_TRUE(SignalSettingsClosed());
    EXPECT_EQ(ReadSettingsSignal(), 1);
    EXPECT_TRUE(TakeSettingsSignal());
    EXPECT_EQ(ReadSettingsSignal(), 0);
    EXPECT_FALSE(TakeSettingsSignal());

    // 2 is honoured by its reader and left as it is.
    ASSERT_TRUE(WriteIni("[IPCChecParam]\r\nnClickParam=2\r\n"));
    EXPECT_FALSE(TakeSettingsSignal());
    EXPECT_EQ(ReadSettingsSignal(), 2);
    EXPECT_EQ(Ini(), "[IPCChecParam]\r\nnClickParam=2\r\n");
}

TEST_F(StationTest, DeviceSonTypeIsResetAtClose) {
    ASSERT_TRUE(WriteIni("[NewParam]\r\ndeviceSonType=5\r\n"));
    ASSERT_TRUE(ResetDeviceSonType());
    EXPECT_EQ(ReadText(NewParam::deviceSonType, kSession), "0");
}

}  // namespace

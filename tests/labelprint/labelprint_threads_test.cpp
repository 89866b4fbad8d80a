// Four windows whose cameras pass at once print their labels one after
// another under the label lock (the fake library's begin/end lines never
// interleave), and each camera is finished once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "finishfixture.h"
#include "session/productionprovider.h"

namespace {

class LabelStationThreads : public finishtest::FinishTest {
  protected:
    void TearDown() override {
        SetProductionProvider(nullptr);
        ::unsetenv("LABELPRINT_FAKE_LOG");
        ::unsetenv("LABELPRINT_FAKE_HOLD_MS");
        finishtest::FinishTest::TearDown();
    }
};

TEST_F(LabelStationThreads, FourWindowsPrintOneAfterAnother) {
    WriteIni({"[NewParam]", "lablePrintIndex=1", "[LablePrint]", "lable1=Demo_IPC",
              "[IPCChecParam]", "bUseExtendUID=0"});
    std::filesystem::copy_file(LABELPRINT_FAKE_REPORT, Work("libVornReport.so"));
    ::setenv("LABELPRINT_FAKE_LOG", Work("fake.log").c_str(), 1);
    ::setenv("LABELPRINT_FAKE_HOLD_MS", "20", 1);
    for (int w = 0; w < 4; ++w) {
        InstallItems(Session(w));
    }
    SetProductionProvider(nullptr);  // the station's own label printing
    for (int w = 0; w < 4; ++w) {
        Connect(w);
    }
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) + Finishes(1) + Finishes(2) + Finishes(3) == 4; },
                         120000));
    for (int w = 0; w < 4; ++w) {
        ASSERT_TRUE(RunUntilIdle(w));
        EXPECT_EQ(FinishResults(w), std::vector<bool>{true}) << "window " << w;
    }
    const std::string events = qvtest::ReadFile(Work("fake.log")).value_or("");
    int prints = 0;
    size_t at = 0;
    while ((at = events.find("begin\nend\nprint ", at)) != std::string::npos) {
        ++prints;
        at += 6;
    }
    EXPECT_EQ(prints, 4) << events;
    // Whatever the order, a begin is always followed by its own end.
    EXPECT_EQ(events.find("begin\nbegin"), std::string::npos) << events;
    EXPECT_TRUE(LabelLockFree());
}

}  // namespace

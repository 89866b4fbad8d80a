// The label-ID check over several cameras of one window: each camera's
// scanned label is compared with that camera's own label ID, also when its
// label print does not name the ID (the check then works it out from the
// device ID).
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "runfixture.h"
#include "session/prompts.h"

namespace {

using runtest::RunTest;

class LabelIdCheck : public RunTest {
  protected:
    void TearDown() override {
        SetLabelIdScanPrompt({});
        RunTest::TearDown();
    }
};

// The operator scans the right label of each camera: "X" and the last ten
// characters of its device ID, as the stand-in makes extended IDs. The
// stand-in print sets no label ID, like the serial-number print.
TEST_F(LabelIdCheck, EachCameraIsComparedWithItsOwnLabel) {
    WriteIni({"[NewParam]", "lablePrintIndex=1"});
    EditOptions([](CCheckOptions& o) { o.bLabelID = 1; });
    std::mutex mutex;
    std::vector<std::string> asked;
    SetLabelIdScanPrompt([&](int, const std::string& id) {
        std::lock_guard<std::mutex> lock(mutex);
        asked.push_back(id);
        return "X" + id.substr(id.size() - 10);
    });
    CDevTestSession& s = Session(0);
    InstallStandIns(s);
    const char* const ids[] = {"VRN10000000001", "VRN20000000002", "VRN30000000003"};
    int finishes = 0;
    for (const char* id : ids) {
        camsim::Identity identity = Camera(0).State().GetIdentity();
        identity.deviceId = id;
        Camera(0).State().SetIdentity(identity);
        Connect(0);
        ++finishes;
        ASSERT_TRUE(RunUntil([&] { return Finishes(0) == finishes; }, 60000)) << id;
        ASSERT_TRUE(RunUntilIdle(0));
        Unplug(0);
    }
    EXPECT_EQ(asked, std::vector<std::string>(std::begin(ids), std::end(ids)));
    EXPECT_EQ(FinishResults(0), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(s.m_sLabelId, "X0000000003");
}

}  // namespace

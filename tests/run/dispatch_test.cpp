// How a run ends: the early exits of the prologue (nothing recorded), the
// failed finish (once), the passed finish, and the dispatch's own failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "runfixture.h"
#include "settings/checkoptions.h"

namespace {

class RunExits : public runtest::RunTest {};

TEST_F(RunExits, NoItemSelectedRecordsNothing) {
    // These three are the items on by default here, the steps 1, 17 and 41 seen in the later
    // tests.
    EditOptions([](CCheckOptions& o) {
        o.bDevID = 0;
        o.bLed = 0;
        o.bSDCard = 0;
    });
    InstallStandIns(Session(0));
    Connect(0);
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_TRUE(Has(Cell(0).Results(1), "未选择测试项"));
    EXPECT_EQ(Finishes(0), 0);
    EXPECT_EQ(IniInt("IPCChecParam", "nTotalNum"), 0);
    // The record database must not even exist: a run without items leaves neither a count nor a
    // row.
    EXPECT_FALSE(qvtest::ReadFile(Work("Recode_TestInfo.db")).has_value());
    EXPECT_TRUE(Calls().empty());
}

TEST_F(RunExits, PirDebugTestsNothing) {
    EditOptions([](CCheckOptions& o) { o.bPIRdebug = 1; });
    InstallStandIns(Session(0));
    Connect(0);
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_TRUE(Has(Cell(0).Results(1), "开启人体感应调试，请尝试触发......"));
    EXPECT_EQ(Finishes(0), 0);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(IniInt("IPCChecParam", "nTotalNum"), 0);
}

TEST_F(RunExits, CapabilityMismatchListsTheEditionAndEndsWithoutFinish) {
    // The nonzero module result makes the capability check fail; the two names below fill the
    // message as "品牌 (field)".
    modules_.intResult = 1;
    CDevTestSession& s = Session(0);
    s.BelongCNName = "品牌";
    s.BelongFieldName = "field";
    InstallStandIns(s);
    Connect(0);
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_TRUE(Has(Cell(0).Texts(0), "不是【品牌 (field)】版"));
    EXPECT_EQ(Finishes(0), 0);
    EXPECT_TRUE(Calls().empty());
    EXPECT_GE(LogCount("能力集校验失败"), 1);
}

// Guards "a failing item does not stop the run": the later items still run
// and the camera is failed once, by the dispatch.
TEST_F(RunExits, EarlyFailureStillRunsTheRestAndFailsOnce) {
    failDevId = true;
    InstallStandIns(Session(0));
    Connect(0);
    ASSERT_TRUE(RunUntilIdle(0));
    // Step 1 fails, yet 17 and 41 are still called, in order.
    EXPECT_EQ(Calls(), (std::vector<int>{1, 17, 41}));
    EXPECT_TRUE(Has(Cell(0).Results(1), "检测不合格"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    // One line of output means one row, so the failure was stored once.
    EXPECT_EQ(Sql("Recode_TestInfo.db", "SELECT TestResult FROM Record;"), "fail\n");
}

TEST_F(RunExits, UnplugWhileAStepWaitsFailsOnceAndRunsNothingMore) {
    waitLed = true;
    InstallStandIns(Session(0));
    Connect(0);
    // Unplugging only once the LED step waits puts the loss inside step 17, not in the prologue.
    ASSERT_TRUE(RunUntil([&] { return ledWaiting.load(); }, 30000));
    Unplug(0);
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_TRUE(Has(Cell(0).Results(1), "网络断开，检测退出"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    EXPECT_EQ(Calls(), (std::vector<int>{1, 17})) << "no step after the loss";
}

TEST_F(RunExits, LinkCheckBeforeTheDispatch) {
    // Step 41 is the last one enabled, so no later step can notice the loss.
    dropLinkInSdStep = true;
    InstallStandIns(Session(0));
    Connect(0);
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_TRUE(Has(Cell(0).Texts(0), "网络断开，检测退出"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

TEST_F(RunExits, RefusedOwnershipRowFailsTheCamera) {
    // No step fails in this test, so the failed finish can only come from the refused row.
    production_.recordIdBelong = true;
    production_.dealerCode = "";  // the real store refuses a row without it
    InstallStandIns(Session(0));
    Connect(0);
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_TRUE(Has(Cell(0).Results(1), "保存设备ID归属 失败 "));
    EXPECT_TRUE(Has(Cell(0).Texts(0), "保存设备ID归属 失败 "));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

// Guards against a camera passing an item nobody tested.
TEST_F(RunExits, EnabledStepWithoutBodyFailsItsItem) {
    EditOptions([](CCheckOptions& o) { o.bResetKey = 1; });
    InstallStandIns(Session(0));
    // The option stays on while step 39 has nothing to call, and its result must become 1, not
    // stay unset.
    Session(0).SetStepBody(39, nullptr);  // the reset key without its body
    Connect(0);
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_TRUE(Has(Cell(0).Texts(0), "S15-复位键 测试项未实现"));
    EXPECT_EQ(Session(0).m_nResetKeyResult.load(), 1);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

TEST_F(RunExits, LongDeviceIdWrapsOnTheOverlay) {
    camsim::Identity id = Camera(0).State().GetIdentity();
    // 65 characters make pieces of 20, 20, 20 and 5; the "ID: " prefix does not count towards the
    // first 20.
    id.deviceId = std::string(20, 'A') + std::string(20, 'B') + std::string(20, 'C') + "DDDDD";
    Camera(0).State().SetIdentity(id);
    InstallStandIns(Session(0));
    Connect(0);
    ASSERT_TRUE(RunUntilIdle(0));
    const std::vector<std::string> info = Cell(0).Results(5);
    // Stops the test before info[4] is read from a shorter list.
    ASSERT_GE(info.size(), 5u);
    EXPECT_EQ(info[1], "ID: " + std::string(20, 'A'));
    EXPECT_EQ(info[2], std::string(20, 'B'));
    EXPECT_EQ(info[3], std::string(20, 'C'));
    EXPECT_EQ(info[4], "DDDDD");
}

}  // namespace

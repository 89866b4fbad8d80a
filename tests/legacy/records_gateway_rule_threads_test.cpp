// The main window's device-type rule for a 4G gateway whose capabilities
// discovery did not bring: the gateway object's 4G query runs with the link
// check paused, and the pause holds through the 2000 ms that follow the
// answer, so the link check does not take the gateway's slow 4G start-up
// for a lost camera. The rule runs on a thread of its own; the test moves
// the manual clock.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "legacy_records_sink.h"
#include "qvtest/sessionfakes.h"
#include "session_fixture.h"

namespace sessiontest {
namespace {

class MainWindowGatewayRule : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        flow_ = legacytest::MakeMainWindowSession(sink_, camera_);
        flow_->m_pTestDevice = &device_;
        flow_->m_bUseTestDevice = 1;
    }
    void TearDown() override {
        flow_->m_pTestDevice = nullptr;
        flow_.reset();
        SessionTest::TearDown();
    }

    FakeTestDevice device_;
    legacytest::RecordingSink sink_;
    std::unique_ptr<CDevTestSession> flow_;
};

TEST_F(MainWindowGatewayRule, FourGQueryHoldsThePauseOverItsWait) {
    WriteIni({"[IPCChecParam]", "sDevType=T9M-4G"});
    struct Case {
        const char* name;
        int answer;
        int result;
        bool printAllowed;
    };
    const Case cases[] = {
        {"gateway with a 4G module", 0, 0, true},
        {"gateway without a 4G module", -1, -1, false},
    };
    pl::ManualClock& clock = clock_.clock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flow_->iDeviceTypeIndex = 2;
        flow_->m_bIsGateway = 1;
        flow_->m_sCapability = {};  // no search bits: the object is asked
        flow_->m_bPrintAllowed = 1;
        device_.result = c.answer;
        sink_.boxes.clear();
        const std::size_t queries = device_.Positions().size();
        const std::size_t sleepers = clock.SleeperCount();

        std::atomic<int> result{1};
        std::atomic<bool> done{false};
        std::thread worker([&] {
            result = flow_->CheckDeviceTypeRules();
            done = true;
        });
        // The worker has asked the object and sleeps out its wait.
        ASSERT_TRUE(clock.WaitForSleepers(sleepers + 1));
        EXPECT_EQ(device_.Positions().size(), queries + 1);
        EXPECT_EQ(device_.Positions().back(), kTestDevice4G);
        EXPECT_TRUE(flow_->LinkCheckPaused());
        clock.Advance(1999);
        EXPECT_FALSE(done.load());
        EXPECT_TRUE(flow_->LinkCheckPaused()) << "still paused 1 ms before the wait ends";
        clock.Advance(1);
        worker.join();
        EXPECT_FALSE(flow_->LinkCheckPaused());
        EXPECT_EQ(result.load(), c.result);
        EXPECT_EQ(flow_->m_bPrintAllowed.load() != 0, c.printAllowed);
        if (c.answer == 0) {
            EXPECT_TRUE(sink_.boxes.empty());
        } else {
            EXPECT_EQ(sink_.boxes, std::vector<std::string>{"当前GateWay 设备不是4G类型"});
        }
    }
    EXPECT_TRUE(Boxes().empty()) << "the main window's box, no preview window's";
}

}  // namespace
}  // namespace sessiontest

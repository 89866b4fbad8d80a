// The production operations on real sessions in the station harness: the
// factory-server failure text in the failed finish (and not in the next
// camera's), and the gateway row of the device-type rules through the
// session's own test-device guard while the link check is paused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "finishfixture.h"
#include "pl/thread.h"
#include "qvtest/refused_port.h"
#include "session/productionadapter.h"

namespace {

class FactoryWiring : public finishtest::FinishTest {
  protected:
    // The failure descriptions the failed finishes showed, in order.
    std::vector<std::string> FailureDescriptions() {
        std::vector<std::string> out;
        for (const std::string& line : Cell(0).Results(1)) {
            if (line.rfind("\r\n失败项：", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
};

// A camera whose serial request failed shows why in its failure
// description; the next camera of the window, failing before any label,
// must not show the earlier camera's text.
TEST_F(FactoryWiring, FailedFinishCarriesTheServerTextOfItsOwnCamera) {
    WriteIni({"[FactoryServer]", "Host=127.0.0.1:" + std::to_string(qvtest::RefusedPort())});
    CDevTestSession& s = Session(0);
    InstallItems(s);
    std::atomic<bool> fetch{true};
    std::string serial = "unset";
    s.SetStepBody(1, [&](CDevTestSession& session) {
        if (fetch.load()) {
            serial = session.GetFuselageMarkSn();
        }
        session.m_nLastResult = 1;
        session.ListResult("S1-设备ID检测失败", 0);
        session.m_nDevIDResult = 1;
        return StepEnd::Done;
    });
    RunCamera(0);
    EXPECT_EQ(serial, "");
    EXPECT_TRUE(Has(Cell(0).Results(1), "从服务器获取SN失败,请重试"));
    EXPECT_TRUE(Has(Cell(0).Texts(0), "访问服务器失败:jsRoot=NULL"));
    auto descriptions = FailureDescriptions();
    ASSERT_EQ(descriptions.size(), 1u);
    const std::string tail = "\r\n从服务器获取SN失败";
    ASSERT_GE(descriptions[0].size(), tail.size());
    EXPECT_EQ(descriptions[0].substr(descriptions[0].size() - tail.size()), tail);

    fetch = false;
    RunCamera(0, 2);
    descriptions = FailureDescriptions();
    ASSERT_EQ(descriptions.size(), 2u);
    EXPECT_EQ(descriptions[1].find("从服务器获取SN失败"), std::string::npos) << descriptions[1];
}

// Row 7 with an unknown capability mask on a real session: without a
// gateway test-device object its 4G check answers -1 ("网关测试对象不可用"),
// the link check stays paused through the 2000 ms that follow, and the
// labels of this test are refused.
TEST_F(FactoryWiring, GatewayRuleAsksTheTestDeviceWithTheLinkCheckPaused) {
    WriteIni({"[IPCChecParam]", "sDevType=T9M-4G"});
    CDevTestSession& s = Session(0);
    s.iDeviceTypeIndex = 2;
    s.m_bIsGateway = 1;
    s.m_sCapability = {};
    Boxes().Expect("当前GateWay 设备不是4G类型", pl::IDOK);
    std::atomic<int> result{1};
    auto worker = pl::Thread::Begin(
        [&] {
            result = s.CheckDeviceTypeRules();
            return 0u;
        },
        false, "Rules");
    ASSERT_NE(worker, nullptr);
    // The flag is set before the query; the worker then parks in its 2000 ms
    // sleep, which only the clock below can end.
    for (int i = 0; i < 5000 && !s.LinkCheckPaused(); ++i) {
        ::usleep(1000);
    }
    EXPECT_TRUE(s.LinkCheckPaused());
    const std::uint64_t start = Clock().NowMs();
    ASSERT_TRUE(RunUntil([&] { return result.load() != 1; }, 10000));
    EXPECT_GE(Clock().NowMs() - start, 2000u);
    ASSERT_TRUE(worker->Join(10000));
    EXPECT_FALSE(s.LinkCheckPaused());
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(s.m_bPrintAllowed.load(), 0);
    EXPECT_GE(LogCount("当前GateWay 设备不是4G类型"), 1);
}

// The extended ID through the session's own fields: the capability texts
// discovery copied and the gateway flag.
TEST_F(FactoryWiring, ExtendedIdFromTheSessionsFields) {
    WriteIni({"[IPCChecParam]", "sDevType=Wire", "iDeviceTypeIndex=1"});
    CDevTestSession& s = Session(0);
    s.iDeviceTypeIndex = 1;
    s.m_bIsGateway = 1;
    s.m_sCapability = {};
    s.m_sCapability[0] = "true";
    s.m_sCapability[2] = "true";
    EXPECT_EQ(MakeSessionExtendedId(s, "A1B2C3D4E5"), "EF0000057_A1B2C3D4E5");
    EXPECT_EQ(s.m_sExtendId, "EF0000057_A1B2C3D4E5");
}

}  // namespace

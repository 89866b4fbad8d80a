// The day's ICCID list against camera texts that hold control characters:
// one passed camera is one record of six fields, whatever its report says.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "camsim/modulereport.h"
#include "custom/fourg.h"
#include "custom_fixture.h"
#include "loaded_budgets.h"

namespace customtest {
namespace {

// Runs the full 4G test on camera reports and then reads the day's ICCID list back as raw bytes.
// Reports with a line break or tab in an identity must pass the test yet leave the list empty. A
// plain report afterwards must still produce its record, which shows that the earlier refusals did
// not block the list.
class IccidList : public RecordedOutputTest {
  protected:
    void SetUp() override {
        RecordedOutputTest::SetUp();
        UseLoadedMachineBudgets();
        session_->m_sDevSerial = "QVSIMABCDEF123456";
        session_->m_sDevModel = "QV-4G1";
        session_->LoadSimOperatorHeads();
        // One reading and no SIM retries, so each case is decided by its single report.
        WriteIni({"[4GSleep]", "Count=1", "SIMErrCount=0"});
    }
    std::string List() const {
        std::ifstream in(Work("Save4GICCIDDir/2024-06-03_4GICCID.txt"), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(IccidList, ControlCharactersInCameraTextsAddNoRecord) {
    const struct {
        const char* name;
        const char* iccid;
        const char* imei;
    } cases[] = {
        {"line break in the ICCID", "89860312345678901234\r\nQV-4G1\tFORGED", "866123045678901"},
        {"tab in the IMEI", "89860312345678901234", "8661230\t45678901"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camsim::FourGReport report;
        report.iccid = c.iccid;
        report.imei = c.imei;
        camera_.ClearRoutes();
        camera_.AddRoute(camsim::FourGReportRoute({report}));
        sink_.lines.clear();
        EXPECT_EQ(session_->Test4G(), 0) << "the list is not the verdict";
        EXPECT_EQ(List(), "");
        EXPECT_EQ(sink_.Count(std::string("status:\r\n 保存ICCID、IMEI ") + c.iccid + "失败"), 1);
    }
    // A plain report is listed as one record.
    camera_.ClearRoutes();
    camera_.AddRoute(camsim::FourGReportRoute({camsim::FourGReport{}}));
    EXPECT_EQ(session_->Test4G(), 0);
    const std::string list = List();
    // The prefix covers the first five fields with their tabs; the time that follows is left out
    // of the comparison.
    EXPECT_EQ(list.rfind("QV-4G1\tQVSIMABCDEF123456\tCDEF123456\t89860312345678901234\t"
                         "866123045678901\t",
                         0),
              0u)
        << list;
    // The first line break found is also the last two bytes of the file, so there is exactly one
    // record and it is complete.
    EXPECT_EQ(list.find("\r\n"), list.size() - 2) << list;
}

}  // namespace
}  // namespace customtest

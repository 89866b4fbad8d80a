// One whole camera passing in the station harness leaves its label,
// rendered by the real library, with the camera's extended ID on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "finishfixture.h"
#include "pl/codepage.h"
#include "qvtest/gbk.h"
#include "qvtest/programs.h"
#include "session/productionprovider.h"

namespace {

namespace fs = std::filesystem;

class LabelStation : public finishtest::FinishTest {
  protected:
    void TearDown() override {
        SetProductionProvider(nullptr);
        ::unsetenv("VORNREPORT_RENDER_DIR");
        finishtest::FinishTest::TearDown();
    }
};

TEST_F(LabelStation, PassedCameraLeavesItsRenderedLabel) {
    WriteIni({"[NewParam]", "lablePrintIndex=1", "[LablePrint]", "lable1=Demo_IPC",
              "[IPCChecParam]", "sDevType=Wire", "iDeviceTypeIndex=1", "bUseExtendUID=1"});
    fs::create_symlink(LABELPRINT_REAL_REPORT, Work("libVornReport.so"));
    fs::create_directories(Work("ReportTbl"));
    fs::copy_file(std::string(LABELPRINT_SAMPLES) + "/Demo_IPC.fr3",
                  Work("ReportTbl/Demo_IPC.fr3"));
    fs::create_directories(Work("out"));
    ::setenv("VORNREPORT_RENDER_DIR", Work("out").c_str(), 1);
    CDevTestSession& s = Session(0);
    InstallItems(s);
    SetProductionProvider(nullptr);
    RunCamera(0);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
    ASSERT_FALSE(s.m_sLabelId.empty());
    std::string text;
    for (const auto& entry : fs::directory_iterator(Work("out"))) {
        if (entry.path().extension() == ".pdf") {
            text += pl::cp::ToGbk(pl::Utf8String::FromBytes(
                qvtest::RunProgram({"pdftotext", entry.path().string(), "-"}).out));
        }
    }
    EXPECT_NE(text.find(s.m_sLabelId), std::string::npos)
        << qvtest::DescribeGbk(s.m_sLabelId) << "\n"
        << text;
    EXPECT_EQ(s.m_sLabelId, s.m_sExtendId);
    EXPECT_EQ(s.m_sLabelId.size(), 20u);
}

// A label that fails after it made the extended ID and finishes the camera
// itself (no fuselage serial from the factory server): the failed record
// carries that extended ID.
TEST_F(LabelStation, LabelFailureRecordsTheExtendedIdItMade) {
    WriteIni({"[NewParam]", "lablePrintIndex=1", "[LablePrint]", "lable1=Vorn_IPC",
              "[IPCChecParam]", "sDevType=Wire", "iDeviceTypeIndex=1", "bUseExtendUID=1",
              "[VORNIPC_PrintInfo]", "PrintType=1"});
    fs::create_symlink(LABELPRINT_REAL_REPORT, Work("libVornReport.so"));
    CDevTestSession& s = Session(0);
    InstallItems(s);
    SetProductionProvider(nullptr);
    RunCamera(0);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    ASSERT_EQ(s.m_sExtendId.size(), 20u);
    EXPECT_EQ(Sql("Recode_TestInfo.db", "SELECT Extend_ID FROM Record WHERE TestResult='fail';"),
              s.m_sExtendId + "\n");
}

}  // namespace

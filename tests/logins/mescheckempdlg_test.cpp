// The MES employee-barcode dialog under Qt's offscreen platform against the
// MES simulator: what OK does with an empty, refused and accepted barcode,
// and that the barcode shows in no box and no log line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/logfile.h"
#include "mescheckemp_dialog.h"
#include "messim/server.h"
#include "pl/test/uitest.h"
#include "production/factory.h"
#include "production/ui/mescheckempdlg.h"
#include "production/uploadfields.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir.h"

namespace {

using namespace production::res;
using pl::ui::Hwnd;
using ::testing::HasSubstr;
using ::testing::Not;

// The "&Emp=" inside the value would turn into a second form field if the dialog's text were sent
// unescaped. The tests also use "12&Emp=8" as a wrong barcode, which shares the first six
// characters.
constexpr const char* kBarcode = "12&Emp=9";

// Runs the dialog against a simulator that accepts kBarcode at station ST-1. A test calls
// Configure before OpenModal, queues the boxes it expects, and then drives the controls;
// ModalResult stays without a value while the dialog is open.
class MesCheckEmpDialogTest : public pl::test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        UseRealClock();  // the simulator answers in real time
        SetLogDir(tmp_.Path("log"));
        budgets_.connectMs = 500;
        budgets_.sendMs = 500;
        budgets_.receiveMs = 500;
        production::test::SetFactoryClientBudgets(&budgets_);
        mes_.SetPath("/api/mes");
        ASSERT_EQ(mes_.Start(), 0);
        mes_.Accept("CheckEmp", kBarcode, "ST-1");
    }
    void TearDown() override {
        // "12&Emp" is common to the accepted and the refused barcode, so one search covers both,
        // here in the log and below in the boxes.
        EXPECT_THAT(qvtest::AllFilesBelow(tmp_.Path("log")), Not(HasSubstr("12&Emp")));
        for (const auto& box : Boxes().shown()) {
            EXPECT_THAT(box.text, Not(HasSubstr("12&Emp")));
        }
        production::test::SetFactoryClientBudgets(nullptr);
        mes_.Stop();
        UiTest::TearDown();
    }
    void Configure(CMES_CheckEmpDlg& dlg) {
        MesConfig cfg;
        cfg.apiServer = "127.0.0.1:" + std::to_string(mes_.Port());
        cfg.apiUrl = "/api/mes";
        cfg.deviceId = "DEV-1";
        // The station has to match the one given to Accept in SetUp, since the barcode is accepted
        // for that station.
        cfg.stationName = "ST-1";
        dlg.SetMesConfig(cfg);
    }

    qvtest::TempDir tmp_;
    qvcommon::HttpBudgets budgets_;
    messim::Server mes_;
};

TEST_F(MesCheckEmpDialogTest, SetMesConfigFillsTheFourValues) {
    CMES_CheckEmpDlg dlg;
    Configure(dlg);
    EXPECT_EQ(dlg.m_strMesHost, "127.0.0.1:" + std::to_string(mes_.Port()));
    EXPECT_EQ(dlg.m_strMesPath, "/api/mes");
    EXPECT_EQ(dlg.m_strDevice, "DEV-1");
    EXPECT_EQ(dlg.m_strStation, "ST-1");
}

TEST_F(MesCheckEmpDialogTest, EmptyThenRefusedThenAcceptedBarcode) {
    CMES_CheckEmpDlg dlg;
    Configure(dlg);
    OpenModal(dlg);
    const Hwnd h = dlg.GetSafeHwnd();
    EXPECT_THAT(Text(h, IDC_MES_EMP_LABEL), qvtest::GbkEq("请输入MES员工条码"));
    SavePng(h, "mescheckemp_dialog.png");
    // Empty: a box, nothing sent, still open.
    Boxes().Expect("请输入有效的员工条码", pl::IDOK);
    // The expected box is queued before the click because the click itself makes the dialog show
    // it.
    Click(h, pl::IDOK);
    EXPECT_FALSE(ModalResult(dlg).has_value());
    EXPECT_TRUE(mes_.Requests().empty());
    // Refused (Enter in the field is OK): the box masks the barcode.
    const std::string refusal =
        "员工条码 \"******\" 验证失败，输入错误或无权限，请检查后重试 (res:NG, msg:不在本站)";
    Boxes().Expect(refusal, pl::IDOK);
    TypeText(h, IDC_MES_EMP_BARCODE, "12&Emp=8", true);
    EXPECT_FALSE(ModalResult(dlg).has_value());
    // A count of one also confirms that the earlier OK with an empty field sent nothing.
    ASSERT_EQ(mes_.Requests().size(), 1u);
    EXPECT_EQ(mes_.Requests()[0].Field("Emp"), "12&Emp=8");
    // Accepted: the whole barcode arrives as one value and the dialog ends with OK.
    dlg.SetDlgItemText(IDC_MES_EMP_BARCODE, kBarcode);
    // The same dialog is used after two failed attempts, so this also checks that a refusal leaves
    // it able to try again.
    Click(h, pl::IDOK);
    EXPECT_EQ(ModalResult(dlg), pl::IDOK);
    ASSERT_EQ(mes_.Requests().size(), 2u);
    EXPECT_EQ(mes_.Requests()[1].Field("Emp"), kBarcode);
    EXPECT_EQ(mes_.Requests()[1].fields.size(), 4u);
    // An expected box that never appeared would still be listed here.
    EXPECT_TRUE(Boxes().Unused().empty());
    EXPECT_THAT(qvtest::AllFilesBelow(tmp_.Path("log")), HasSubstr("获取到 MES员工条码 = ******"));
}

TEST_F(MesCheckEmpDialogTest, ServerFailuresKeepTheDialogOpen) {
    // The two answers are used up in order: the first OK gets the 404, the second the 200 whose
    // body is no JSON.
    mes_.Script("CheckEmp", {messim::Answer::With(404, "", "", "gone"),
                             messim::Answer::With(200, "", "", "not json")});
    CMES_CheckEmpDlg dlg;
    Configure(dlg);
    OpenModal(dlg);
    const Hwnd h = dlg.GetSafeHwnd();
    Boxes().Expect("MES服务器访问失败，错误码:404 (gone)", pl::IDOK);
    TypeText(h, IDC_MES_EMP_BARCODE, kBarcode, true);
    EXPECT_FALSE(ModalResult(dlg).has_value());
    Boxes().Expect("员工条码 \"******\" 验证失败，输入错误或无权限，请检查后重试 (res:, msg:)",
                   pl::IDOK);
    // Nothing is typed again before this OK. The refusal text, instead of the one asking for a
    // barcode, shows that the field kept its content after the first failure.
    Click(h, pl::IDOK);
    EXPECT_FALSE(ModalResult(dlg).has_value());
    EXPECT_TRUE(Boxes().Unused().empty());
    // Neither failure ended the dialog, so it is cancelled here to finish the modal run.
    Click(h, pl::IDCANCEL);
    EXPECT_EQ(ModalResult(dlg), pl::IDCANCEL);
}

TEST_F(MesCheckEmpDialogTest, CloseBoxCancels) {
    CMES_CheckEmpDlg dlg;
    Configure(dlg);
    OpenModal(dlg);
    // Closing the window counts as Cancel, not as OK, and therefore starts no check.
    CloseBox(dlg.GetSafeHwnd());
    EXPECT_EQ(ModalResult(dlg), pl::IDCANCEL);
    EXPECT_TRUE(mes_.Requests().empty());
}

}  // namespace

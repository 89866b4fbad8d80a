// The main window's finishes on the main window itself: what its boxes,
// buttons, counters, test-record store and ID file hold after a failed and
// a passed camera, the label-ID failure that turns a pass into one failure,
// and the serial registration on a record server of our own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "common/base64.h"
#include "common/camerarequest.h"
#include "legacy/legacycontrols.h"
#include "pl/secrets.h"
#include "pl/time.h"
#include "pl/ui/wnd.h"
#include "qvtest/camerabudgets.h"
#include "qvtest/files.h"
#include "qvtest/programs.h"
#include "session/prompts.h"
#include "windowfixture.h"

namespace {

using camsim::Reply;
using camsim::Route;

constexpr char kId[] = "A2B3000000000000111A";  // fifth character "0": short ID of 9

class LegacyFinish : public wintest::MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        char cwd[PATH_MAX] = {};
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        ASSERT_EQ(::chdir(tmp_.Path(".").c_str()), 0);  // the stores' bare file names land here
        ASSERT_TRUE(
            qvtest::WriteFile(tmp_.Path("station-secrets.ini"),
                              "[Secrets]\nSnLogKey=Kq7-dummy#1\nSnLogWord=Wd-dummy-word4\n"
                              "RecordServerUser=rs-user\nRecordServerPassword=Rs-dummy-pw\n"));
        camera_.AddRoute(Route::Scripted(
            "GET", "/NetSDK/System/deviceInfo",
            {Reply::Json(std::string("{\"serialNumber\":\"") + kId +
                         "\",\"firmwareVersion\":\"3.1.0\",\"model\":\"IPC-M1\","
                         "\"macAddress\":\"AA:01\",\"wirelessMacAddress\":\"BB:02\"}")}));
        ASSERT_EQ(camera_.Start("127.0.0.1"), 0);
        budgets_.Set(3000);
    }
    void TearDown() override {
        SetLabelIdScanPrompt({});
        SetOperatorPrompts({});
        MainWindowTest::TearDown();
        camera_.Stop();
        budgets_.Restore();
        EXPECT_EQ(::chdir(oldCwd_.c_str()), 0);
    }
    // The main window with `ini`, its flow connected to the simulator and
    // testing camera kId of type "Wire" (index 1).
    LegacyFlow& Start(const std::string& ini) {
        // Today's counters, kept by the windows' start.
        CQuorvexDlg& dlg = Open("[IPCChecParam]\r\nsDevType=Wire\r\nsBeginTime=" +
                                pl::FormatLocalTime("%Y-%m-%d") + "\r\n" + ini);
        LegacyFlow& flow = dlg.Flow();
        CDevTestSession& s = flow.Session();
        s.SetDeviceAddress("127.0.0.1", camera_.PortText());
        s.m_sDevSerial = kId;
        s.m_sDevModel = "IPC-M1";
        s.iDeviceTypeIndex = 1;
        s.iShowAreaIndex = 1;  // no valid-area item
        s.m_run.bUseExtendUID = 0;
        // The window's start switched the default items on: each test
        // switches on what it lists.
        s.bDevID = 0;
        s.bEncryptionChip = 0;
        s.bWIFIModule = 0;
        s.bResetKey = 0;
        s.bLabelID = 0;
        s.bPrint = 0;
        flow.SetConnected(true);
        return flow;
    }
    std::string Text(int id) { return dlg_->GetDlgItemText(id); }
    bool Enabled(int id) { return pl::ui::IsWindowEnabled(dlg_->GetDlgItem(id).GetSafeHwnd()); }
    std::string Ini() { return qvtest::ReadFile(IniPath()).value_or(""); }
    std::string Sql(const std::string& statement) {
        const qvtest::ProgramResult r =
            qvtest::RunProgram({"sqlite3", tmp_.Path("Recode_TestInfo.db"), statement});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    // The finishes log texts with their own line ends: the raw log.
    bool Logged(const std::string& line) {
        return qvtest::AllFilesBelow(tmp_.Path("Pelmora_log")).find("] " + line + "\r") !=
               std::string::npos;
    }

    camsim::Camera camera_;
    qvtest::CameraBudgets budgets_;
    std::string oldCwd_;
};

TEST_F(LegacyFinish, FailedCameraListsRecordsAndCounts) {
    // A total below passes and failures logs no negative unfinished count.
    LegacyFlow& flow = Start("nTotalNum=0\r\nnSuccessNum=0\r\nnFailNum=0\r\n");
    CDevTestSession& s = flow.Session();
    s.bDevID = 1;
    s.m_nDevIDResult = 0;
    s.bSDCard = 1;
    s.m_nSDCardResult = 1;
    s.m_bFactoryServerFlag = 1;
    s.m_sFactoryServerText = "从服务器获取SN失败";
    flow.FinishFailed();
    Settle();
    EXPECT_NE(
        Text(legacy::IDC_STATUS_BOX)
            .find("\r\n合格项：\r\nS1-设备ID\r\n\r\n失败项：\r\nS5-SD/TF卡\r\n从服务器获取SN失败"
                  "\r\n\r\n检测失败\r\n"),
        std::string::npos)
        << Text(legacy::IDC_STATUS_BOX);
    EXPECT_EQ(Text(legacy::IDC_RESULT_BOX), "检测失败");
    EXPECT_EQ(flow.ResultState(), 1);
    EXPECT_TRUE(Logged("检测失败"));
    EXPECT_TRUE(Logged("检测合格次数：0,检测不合格次数：1,未测完次数：0"));
    EXPECT_NE(Ini().find("nFailNum=1"), std::string::npos);
    EXPECT_EQ(Sql("select DevType, DevID, TestResult from Record"),
              std::string("Wire_Dev|") + kId + "|fail\n");
    EXPECT_TRUE(Enabled(legacy::IDC_TEST_CONFIG));
    EXPECT_TRUE(Enabled(legacy::IDC_RETEST_FAILED));
}

// A label ID that does not match turns the pass into one failed finish:
// one "fail" record, no "success", the pass counter unchanged.
TEST_F(LegacyFinish, LabelIdFailureIsOneFailure) {
    LegacyFlow& flow = Start("nTotalNum=1\r\n");
    CDevTestSession& s = flow.Session();
    s.bLabelID = 1;
    SetLabelIdScanPrompt([](int, const std::string&) { return std::string("000000000"); });
    flow.FinishPassed();
    Settle();
    EXPECT_EQ(flow.ResultState(), 1);
    EXPECT_EQ(s.m_nLabelIDResult.load(), 1);
    EXPECT_EQ(Sql("select TestResult from Record"), "fail\n");
    const std::string ini = Ini();
    EXPECT_NE(ini.find("nFailNum=1"), std::string::npos);
    EXPECT_EQ(ini.find("nSuccessNum=1"), std::string::npos);
    const std::string status = Text(legacy::IDC_STATUS_BOX);
    EXPECT_NE(status.find("标签ID检测失败!"), std::string::npos);
    EXPECT_NE(status.find("失败项：\r\nS31-标签ID"), std::string::npos) << status;
    EXPECT_EQ(status.find("检测合格"), std::string::npos);
}

TEST_F(LegacyFinish, PassedCamera) {
    struct Case {
        const char* name;
        const char* extraIni;
        bool retestEnabled;
    };
    const Case cases[] = {
        {"retest of passed cameras off", "", false},
        {"retest of passed cameras on", "bAllowSucReTest=1\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LegacyFlow& flow = Start(std::string("nTotalNum=3\r\n") + c.extraIni);
        CDevTestSession& s = flow.Session();
        s.bDevID = 1;
        s.m_nDevIDResult = 0;
        s.bLabelID = 1;
        s.m_run.bLinkvisualDev = 1;  // and no spLinkvisual: the warning
        SetLabelIdScanPrompt([](int, const std::string&) { return std::string("00000111A"); });
        flow.FinishPassed();
        Settle();
        EXPECT_EQ(flow.ResultState(), 2);
        EXPECT_EQ(Text(legacy::IDC_RESULT_BOX), "检测合格");
        EXPECT_NE(
            Text(legacy::IDC_STATUS_BOX)
                .find("设备ID标签合格!\r\n\r\n合格项：\r\nS1-设备ID\r\nS31-标签ID\r\n\r\n检测合格"
                      "\r\n\r\n注意：设备不是阿里云，却勾选了阿里云\r\n"),
            std::string::npos)
            << Text(legacy::IDC_STATUS_BOX);
        EXPECT_EQ(Text(legacy::IDC_PASS_COUNT), "1") << "distinct IDs passed today";
        EXPECT_EQ(s.m_nPassedToday.load(), 1);
        EXPECT_TRUE(Enabled(legacy::IDC_TEST_CONFIG));
        EXPECT_EQ(Enabled(legacy::IDC_RETEST_FAILED), c.retestEnabled);
        EXPECT_NE(Ini().find("nSuccessNum=1"), std::string::npos);
        EXPECT_TRUE(Logged("检测合格次数：1,检测不合格次数：0,未测完次数：2"));
        Close();
    }
    EXPECT_EQ(Sql("select TestResult from Record"), "success\nsuccess\n");
}

// The run's ID file and serial registration: the record server is a
// simulator on loopback that records the raw form and its account.
TEST_F(LegacyFinish, IdFileAndSerialRegistration) {
    camsim::Camera server;
    Route route = Route::Scripted("POST", "/UidMacApi/set_sn_mac.php", {Reply::Text(200, "ok")});
    server.AddRoute(route);
    ASSERT_EQ(server.Start("127.0.0.1"), 0);
    std::vector<std::string> asked;
    OperatorPrompts prompts;
    prompts.serialEntry = [&](CDevTestSession& session) {
        asked.push_back(std::to_string(session.m_nWndIndex));
        return std::string("SN 1&x=1");
    };
    SetOperatorPrompts(prompts);

    LegacyFlow& flow = Start(
        "[NewParam]\r\nbDov=1\r\n[RecordServer]\r\nHost=127.0.0.1:" + server.PortText() + "\r\n");
    CDevTestSession& s = flow.Session();
    s.m_sWiredMac = "AA:01";
    s.m_sWirelessMac = "BB:02";
    EXPECT_TRUE(flow.SaveIdAndRegisterSerial());
    Settle();
    EXPECT_EQ(asked, std::vector<std::string>{"-1"}) << "the main window's prompt";
    const std::string idFile =
        tmp_.Path("SaveIdDir/" + pl::FormatLocalTime("%Y-%m-%d") + "_ID.txt");
    EXPECT_EQ(qvtest::ReadFile(idFile).value_or(""), std::string(kId) + "\r\n");
    const std::vector<camsim::Request> posts = server.Log().Snapshot();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body,
              std::string("UID=") + kId + "&sn=SN%201%26x%3D1&mac=AA%3A01&w_mac=BB%3A02");
    EXPECT_EQ(posts[0].HeaderValue("Authorization").value_or(""),
              "Basic " + Base64Encode("rs-user:Rs-dummy-pw"));
    const std::string status = Text(legacy::IDC_STATUS_BOX);
    EXPECT_NE(status.find(std::string("\r\n 保存ID号") + kId + " 成功"), std::string::npos);
    EXPECT_NE(status.find("\r\n流水号信息登记成功"), std::string::npos);
    EXPECT_TRUE(Logged("200")) << "the status on a line of its own";
    EXPECT_EQ(qvtest::AllFilesBelow(tmp_.Path("Pelmora_log")).find("Rs-dummy-pw"),
              std::string::npos);

    // No server configured: no request, the registration fails the camera.
    WriteIni("[IPCChecParam]\r\nsDevType=Wire\r\n[NewParam]\r\nbDov=1\r\n");
    EXPECT_FALSE(flow.SaveIdAndRegisterSerial());
    Settle();
    EXPECT_EQ(server.Log().Count(), 1u);
    EXPECT_EQ(flow.ResultState(), 1);
    EXPECT_EQ(s.m_nSnRegisterResult.load(), 1);
    EXPECT_NE(Text(legacy::IDC_STATUS_BOX).find("\r\n流水号信息登记失败"), std::string::npos);
    EXPECT_EQ(Sql("select TestResult from Record"), "fail\n");

    // An empty ID writes nothing and says so.
    s.m_sDevSerial.clear();
    EXPECT_TRUE(flow.SaveIdAndRegisterSerial());
    Settle();
    EXPECT_NE(Text(legacy::IDC_STATUS_BOX).find("\r\n 保存ID号 失败"), std::string::npos);
    server.Stop();
}

}  // namespace

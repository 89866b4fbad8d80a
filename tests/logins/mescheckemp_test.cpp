// The MES's employee-barcode check against the MES simulator on loopback:
// what the MES receives, how each answer is judged, and that the barcode
// never reaches the log or an error text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/logfile.h"
#include "messim/server.h"
#include "production/factory.h"
#include "production/mescheckemp.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The value carries "&Emp=9" so that a client which posts it unescaped is caught: the MES would
// see the value end at the "&" and a second Emp field begin.
constexpr const char* kBarcode = "EMP7731&Emp=9";

// Gives the tests a running MES simulator, a log directory inside the temporary directory, and a
// target that points at both the simulator's port and its path. SetUp builds target_ last because
// the port is known only once the simulator has started.
class MesCheckEmpTest : public qvtest::TempDirTest {
  protected:
    void SetUp() override {
        SetLogDir(tmp_.Path("log"));
        qvcommon::HttpBudgets budgets;
        budgets.connectMs = 500;
        budgets.sendMs = 500;
        budgets.receiveMs = 500;
        budgets_ = budgets;
        // The client is handed the address of a member, so TearDown passes null to leave no
        // pointer to a destroyed fixture behind.
        production::test::SetFactoryClientBudgets(&budgets_);
        mes_.SetPath("/api/mes");
        ASSERT_EQ(mes_.Start(), 0);
        // The blank in "DEV 1" and the "&" in "ST&A" make these values need percent-encoding too,
        // not only the barcode.
        target_ = {"127.0.0.1:" + std::to_string(mes_.Port()), "/api/mes", "DEV 1", "ST&A"};
    }
    void TearDown() override {
        production::test::SetFactoryClientBudgets(nullptr);
        // Searching for the leading part alone catches the barcode in its plain, percent-encoded
        // and JSON-escaped forms, because those differ only from the "&" onwards.
        EXPECT_THAT(Logs(), Not(HasSubstr("EMP7731")));
        mes_.Stop();
    }
    std::string Logs() const { return qvtest::AllFilesBelow(tmp_.Path("log")); }

    qvcommon::HttpBudgets budgets_;
    messim::Server mes_;
    MesEmpTarget target_;
};

TEST_F(MesCheckEmpTest, TheMesReceivesEveryValueWholeWithAnEmptyAccount) {
    mes_.Accept("CheckEmp", kBarcode, "ST&A");
    std::string error;
    EXPECT_TRUE(MES_CheckEmp(target_, kBarcode, error)) << error;
    EXPECT_EQ(error, "");
    const std::vector<messim::MesRequest> requests = mes_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Field("Emp"), kBarcode);
    EXPECT_EQ(requests[0].Field("Station"), "ST&A");
    EXPECT_EQ(requests[0].Field("Device"), "DEV 1");
    EXPECT_EQ(requests[0].Field("action"), "CheckEmp");
    // Exactly four fields prove the escaping: a bare "&" in the station or the barcode would have
    // split off a further one.
    EXPECT_EQ(requests[0].fields.size(), 4u);
    const std::vector<camsim::Request> raw = mes_.Log().Snapshot();
    ASSERT_EQ(raw.size(), 1u);
    // "Og==" is the Base64 form of a single colon, that is, an empty user name and an empty
    // password.
    EXPECT_EQ(raw[0].HeaderValue("Authorization").value_or(""), "Basic Og==");
    EXPECT_EQ(raw[0].HeaderValue("Content-Type").value_or(""), "application/x-www-form-urlencoded");
    const std::string logs = Logs();
    // The logged form shows the encoded values, "DEV 1" as DEV%201 and "ST&A" as ST%26A, while the
    // barcode is replaced as a whole.
    EXPECT_THAT(logs,
                HasSubstr("InputData:Device=DEV%201&Station=ST%26A&action=CheckEmp&Emp=******"));
    EXPECT_THAT(logs, HasSubstr("MES员工条码 验证成功 = ******"));
}

TEST_F(MesCheckEmpTest, AnswersAndTheirJudgement) {
    struct Case {
        const char* name;
        messim::Answer answer;
        bool ok;
        const char* error;
    };
    // Two kinds of failure have different texts: a status other than 200 is reported with its
    // number and the body, while a 200 without a passing "res" is a refusal that quotes res and
    // msg, both empty when the body is no JSON.
    const Case cases[] = {
        {"pass in lower case", messim::Answer::With(200, "pass"), true, ""},
        {"refused with a UTF-8 message",
         messim::Answer::With(200, "NG", "\xE6\x97\xA0\xE6\x9D\x83\xE9\x99\x90"), false,
         "员工条码 \"******\" 验证失败，输入错误或无权限，请检查后重试 (res:NG, msg:无权限)"},
        {"200 that is no JSON", messim::Answer::With(200, "", "", "<html>oops</html>"), false,
         "员工条码 \"******\" 验证失败，输入错误或无权限，请检查后重试 (res:, msg:)"},
        {"404", messim::Answer::With(404, "", "", "nope"), false,
         "MES服务器访问失败，错误码:404 (nope)"},
        // A MES repeating the barcode, as typed or as sent: masked in the
        // error text, and (TearDown) in the log.
        {"refusal naming the barcode", messim::Answer::With(200, "NG", "EMP7731&Emp=9 denied"),
         false,
         "员工条码 \"******\" 验证失败，输入错误或无权限，请检查后重试 (res:NG, msg:****** "
         "denied)"},
        {"error page repeating the form",
         messim::Answer::With(400, "", "", "bad form: Emp=EMP7731%26Emp%3D9"), false,
         "MES服务器访问失败，错误码:400 (bad form: Emp=******)"},
        // A JSON writer that escapes "&" (as .NET's does by default) or
        // writes a slash as "\/": the reply's text holds the barcode only
        // in that escaped form, and the log line must not either.
        {"refusal naming the barcode escaped",
         messim::Answer::With(200, "", "",
                              "{\"res\":\"NG\",\"msg\":\"EMP7731\\u0026Emp=9 denied\"}"),
         false,
         "员工条码 \"******\" 验证失败，输入错误或无权限，请检查后重试 (res:NG, msg:****** "
         "denied)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mes_.Script("CheckEmp", {c.answer});
        std::string error;
        EXPECT_EQ(MES_CheckEmp(target_, kBarcode, error), c.ok);
        // The text is compared whole, so a remnant such as "%26Emp%3D9" after the mask would fail
        // the case.
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(MesCheckEmpTest, NothingIsSentWithoutBarcodeOrServer) {
    struct Case {
        const char* name;
        std::string host;
        std::string path;
        const char* barcode;
        const char* error;
    };
    const Case cases[] = {
        {"empty barcode", target_.host, "/api/mes", "", "请输入有效的员工条码"},
        {"no host", "", "/api/mes", kBarcode, "MES服务器未配置"},
        {"no path", target_.host, "", kBarcode, "MES服务器未配置"},
        {"host with a path", "127.0.0.1/x", "/api/mes", kBarcode, "MES服务器地址无效"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Working on a copy keeps a case's host and path from leaking into the next one.
        MesEmpTarget target = target_;
        target.host = c.host;
        target.path = c.path;
        std::string error;
        EXPECT_FALSE(MES_CheckEmp(target, c.barcode, error));
        EXPECT_EQ(error, c.error);
    }
    // The cases with an empty barcode and an empty path still name the live simulator, so this
    // shows that the checks come before the sending.
    EXPECT_TRUE(mes_.Requests().empty());
    EXPECT_THAT(Logs(), HasSubstr("MES_CheckEmp Post = 请输入有效的员工条码"));
}

TEST_F(MesCheckEmpTest, ASilentServerEndsWithinTheBudgets) {
    messim::Answer silent;
    // The answer comes after 3000 ms, six times the 500 ms receive budget, so the call has to give
    // up first. Only the start of the error text is checked, which leaves the error number open.
    silent.delayMs = 3000;
    mes_.Script("CheckEmp", {silent});
    std::string error;
    EXPECT_FALSE(MES_CheckEmp(target_, kBarcode, error));
    EXPECT_THAT(error, HasSubstr("MES服务器访问失败，错误码:"));
}

}  // namespace

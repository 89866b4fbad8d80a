// The two platform logins against the simulator: what the platform receives
// (paths, decoded fields, signs it recomputes itself), what the operator is
// told on every kind of failure, and that no log ever shows the password,
// its digest or a token.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/httppostbycurl.h"
#include "platform/platformlogin.h"
#include "platform/qmrreply.h"
#include "platform_fixture.h"

namespace platformtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The account holds the form separators & and = and a plus sign, so a body that left them
// unencoded would reach the platform split or with a space in place of the plus.
constexpr const char* kAccount = "a&b=1+x";
constexpr const char* kPassword = "pw+&=1";
// hashlib.md5(b"pw+&=1").hexdigest()
constexpr const char* kDigest = "c61b8ecb1e6258c7b63935b7d826c519";

// The checks sit in TearDown, so they run after each test of this fixture, the refused and failed
// logins included. A log line that leaks a secret on one error path fails the test that took that
// path.
class LoginTest : public PlatformTest {
  protected:
    void TearDown() override {
        // Whatever a test did, nothing secret reached the log folder.
        const std::string logs = Logs();
        EXPECT_THAT(logs, Not(HasSubstr(kPassword)));
        EXPECT_THAT(logs, Not(HasSubstr(kDigest)));
        // The two sim tokens are the ones the simulator grants on success; tok-secret is the one
        // the scripted replies in RepliesTheDialogRefuses carry.
        EXPECT_THAT(logs, Not(HasSubstr("sim-owner-token-1")));
        EXPECT_THAT(logs, Not(HasSubstr("sim-tool-token-1")));
        EXPECT_THAT(logs, Not(HasSubstr("tok-secret")));
        // The base teardown comes last, after the logs have been read.
        PlatformTest::TearDown();
    }
};

// The body builders turn strings into strings, so this needs neither the simulator nor the
// fixture. The sign is taken over the raw account, while the body carries it percent-encoded:
// a&b=1+x travels as a%26b%3D1%2Bx. Signing the encoded text would give a different sign.
TEST(LoginForm, SignsOverRawValuesAsThePlatformComputesThem) {
    // Expected values from python3 hashlib over the platform's sign texts.
    EXPECT_EQ(qvplatform::QmrPasswordDigest(kPassword), kDigest);
    EXPECT_EQ(qvplatform::MakeToolLoginBody(kAccount, kDigest, kSignKey),
              std::string("sign=0d6838084bae4fc450adf2c960ac0cdb&account=a%26b%3D1%2Bx&password=") +
                  kDigest);
    // The ownership body has toolImei as a fourth field, and its sign differs from the tool
    // login's for the same account, digest and key. The two builders can't stand in for each
    // other.
    EXPECT_EQ(qvplatform::MakeOwnershipLoginBody(kAccount, kDigest, kToolId, kSignKey),
              std::string("sign=d3aec6d6420ad3bdbe34d32a6471f25b&account=a%26b%3D1%2Bx&password=") +
                  kDigest + "&toolImei=" + kToolId);
}

// Runs both logins against the TLS listener and compares what the simulator decoded with the raw
// inputs, so an encoding mistake shows up as a changed field and not only as a bad sign.
TEST_F(LoginTest, BothLoginsReachTheirPathsWithFieldsWhole) {
    struct Case {
        const char* name;
        bool ownership;
        const char* target;
        const char* token;
    };
    const Case cases[] = {
        {"ownership login keeps the double slash", true, "//CollectDeviceOwnership/toolLogin",
         "sim-owner-token-1"},
        {"production-tool login", false, "/ToolClientConfigManageApi/toolLogin",
         "sim-tool-token-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the simulator's request list, so the count of one below holds for the second
        // login too. The station's own logs keep growing and are read after the loop.
        sim_->ClearLog();
        const qvplatform::QmrLoginResult r =
            c.ownership ? qvplatform::QmrOwnershipToolLogin(sim_->HttpsBase(), kAccount, kPassword)
                        : qvplatform::QmrToolLogin(sim_->HttpsBase(), kAccount, kPassword);
        EXPECT_TRUE(r.ok) << r.box;
        EXPECT_EQ(r.token, c.token);
        // Only the ownership login brings a maker code and name; the tool login must leave both
        // empty.
        EXPECT_EQ(r.makerCode, c.ownership ? "7001" : "");
        EXPECT_EQ(r.makerName, c.ownership ? "测试厂" : "");
        const std::vector<SimRequest> requests = sim_->Requests();
        // An ASSERT, because requests[0] is read next and must exist.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].listener, "https");
        EXPECT_EQ(requests[0].target, c.target);
        EXPECT_EQ(requests[0].signOk, 1);
        EXPECT_EQ(requests[0].Field("account"), kAccount);
        EXPECT_EQ(requests[0].Field("password"), kDigest);
        // Field answers <missing> for a field that was not sent, so this also proves that the tool
        // login sends no toolImei at all.
        EXPECT_EQ(requests[0].Field("toolImei"), c.ownership ? kToolId : "<missing>");
    }
    const std::string logs = Logs();
    EXPECT_THAT(logs, HasSubstr("请求登录QMR产测接口账号 user = a&b=1+x"));
    // The log shows the path with one slash although the request target above has two. The two
    // texts are compared separately and should not be unified.
    EXPECT_THAT(logs, HasSubstr("登录QMR产测接口账号 url = /CollectDeviceOwnership/toolLogin"));
    EXPECT_THAT(logs, HasSubstr("获取login_token或producterId成功"));
    EXPECT_THAT(logs, HasSubstr("获取login_token成功"));
}

// Logs in twice over plain HTTP, because a warning that comes only once can't be told from a
// repeated one after a single login.
TEST_F(LoginTest, PlainBaseSendsBasicAccountAndWarnsOnce) {
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(qvplatform::QmrOwnershipToolLogin(sim_->HttpAddress(), kAccount, kPassword).ok);
    }
    const std::vector<SimRequest> requests = sim_->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].listener, "http");
    // The plain address gives a single slash here, unlike the HTTPS base in the test above.
    EXPECT_EQ(requests[0].target, "/CollectDeviceOwnership/toolLogin");
    EXPECT_THAT(requests[0].head, HasSubstr("Authorization: Basic YWRtaW46\r\n"));
    // The header is matched as raw bytes, with no space after the colon.
    EXPECT_THAT(requests[0].head, HasSubstr("Content-Type:application/x-www-form-urlencoded\r\n"));
    EXPECT_EQ(requests[0].signOk, 1);
    const std::string logs = Logs();
    const size_t first = logs.find("平台请求未经TLS加密发送");
    // Must stop here when the warning is absent: npos + 1 wraps to 0, and the second search would
    // start over from the beginning.
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(logs.find("平台请求未经TLS加密发送", first + 1), std::string::npos);
}

// Each reply arrives with a good transport, yet the login must fail, show the exact box text and
// give back no token or maker, even where the reply did contain a token.
TEST_F(LoginTest, RepliesTheDialogRefuses) {
    struct Case {
        const char* name;
        bool ownership;
        const char* reply;
        const char* box;
        const char* logLine;
    };
    // An ack of 200 is not enough. The ownership login also needs a maker code, and -1 counts as
    // none; the tool login needs only the token. With ack 302 the token in the reply is ignored.
    const Case cases[] = {
        {"token without maker code", true,
         R"({"ack":"200","desc":"","data":{"loginToken":"tok-secret"}})",
         "登录QMR失败，数据异常，获取不到login_token信息 或 装机商代码，ack：200，desc：",
         "获取login_token或producterId失败 = "},
        {"maker code -1", true,
         R"({"ack":"200","desc":"d","data":{"loginToken":"tok-secret","producterId":-1}})",
         "登录QMR失败，数据异常，获取不到login_token信息 或 装机商代码，ack：200，desc：d",
         "获取login_token或producterId失败"},
        {"tool login without token", false, R"({"ack":"200","desc":"","data":{}})",
         "登录QMR失败，数据异常，获取不到login_token信息，ack：200，desc：",
         "获取login_token失败 = "},
        {"wrong password", true, R"({"ack":"302","msg":"bad","data":{"loginToken":"tok-secret"}})",
         "登录QMR产测接口账号失败，账号或密码错误! (Errcode:302,bad,)", "登录QMR产测接口账号："},
        {"not JSON", false, "oops", "登录QMR产测接口账号失败，返回的数据格式不对,json:oops",
         ", json = oops"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string route = c.ownership ? "ownerLogin" : "toolLogin";
        std::string escaped;
        // The reply becomes a JSON string inside the script's own JSON, so its quotes and
        // backslashes are escaped: {"ack":"200"} is written as {\"ack\":\"200\"}. Without this the
        // script would end at the reply's first quote.
        for (char ch : std::string(c.reply)) {
            if (ch == '"' || ch == '\\') {
                escaped += '\\';
            }
            escaped += ch;
        }
        sim_->Script(R"({")" + route + R"(": {"body": ")" + escaped + R"("}})");
        const qvplatform::QmrLoginResult r =
            c.ownership ? qvplatform::QmrOwnershipToolLogin(sim_->HttpsBase(), kAccount, kPassword)
                        : qvplatform::QmrToolLogin(sim_->HttpsBase(), kAccount, kPassword);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.box, c.box);
        // A refused login must not hand over a partial result, such as the token that came without
        // a maker code.
        EXPECT_TRUE(r.token.empty() && r.makerCode.empty() && r.makerName.empty());
        EXPECT_THAT(Logs(), HasSubstr(c.logLine));
    }
}

// Calls the reply reader directly. Keys match whatever their case, as ACK and LOGINTOKEN show, and
// 4294967297 is 2^32 + 1, which a 32-bit integer would cut down to 1.
TEST_F(LoginTest, ReplyReaderKeepsWideCodesAndConvertsTheName) {
    const qvplatform::QmrLoginReply wide = qvplatform::ReadLoginReply(
        "{\"ACK\":\"200\",\"data\":{\"LOGINTOKEN\":\"t\",\"producterId\":4294967297,"
        "\"nickName\":\"\xE6\xB5\x8B\xE8\xAF\x95\"}}");
    EXPECT_EQ(wide.ack, "200");
    EXPECT_EQ(wide.token, "t");
    EXPECT_EQ(wide.makerCode, "4294967297");
    EXPECT_EQ(wide.makerName, "测试");
    // An ack sent as a number is read as the same text as a quoted one.
    EXPECT_EQ(qvplatform::ReadLoginReply(R"({"ack":303,"data":{"producterId":"12"}})").ack, "303");
    // A fractional maker code is dropped, not rounded to a neighbouring maker.
    EXPECT_EQ(qvplatform::ReadLoginReply(R"({"ack":"200","data":{"producterId":1.5}})").makerCode,
              "");
    // Past 2^53 the double no longer tells which maker was sent.
    EXPECT_EQ(qvplatform::ReadLoginReply(R"({"ack":"200","data":{"producterId":9007199254740993}})")
                  .makerCode,
              "");
}

// The steps share one simulator and one set of global settings, so their order matters: each step
// undoes or outlives what the one before it set.
TEST_F(LoginTest, TransportFailuresSendNothingOrTellTheCode) {
    // A server certificate of another CA: libcurl's verification failure.
    TrustCa(sim_->Certs().otherCa);
    qvplatform::QmrLoginResult r =
        qvplatform::QmrOwnershipToolLogin(sim_->HttpsBase(), kAccount, kPassword);
    EXPECT_FALSE(r.ok);
    // Code 60 is libcurl's failed peer verification. Only the start is compared, since the rest of
    // the hint is libcurl's own wording.
    EXPECT_THAT(r.box, StartsWith("登录QMR失败，http错误码:60, 错误提示:"));
    // The right CA has to be back before the next HTTPS login, or the timeout step below would end
    // with code 60 and not 28.
    TrustCa(sim_->Certs().ca);

    // HTTP 500 on the plain path: the page is the hint.
    sim_->Script(R"({"ownerLogin": {"status": 500, "body": "down"}})");
    r = qvplatform::QmrOwnershipToolLogin(sim_->HttpAddress(), kAccount, kPassword);
    EXPECT_EQ(r.box, "登录QMR失败，http错误码:500, 错误提示:down");

    // A silent server fails within the shortened budgets.
    qvcommon::HttpBudgets budgets;
    budgets.connectMs = 300;
    budgets.sendMs = 300;
    budgets.receiveMs = 300;
    // From here on each phase may take 300 ms, so the silent server ends the login quickly with
    // 28, libcurl's timeout code.
    qvplatform::test::SetPlatformBudgets(budgets);
    sim_->Script(R"({"toolLogin": {"never": true}})");
    r = qvplatform::QmrToolLogin(sim_->HttpsBase(), kAccount, kPassword);
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.box, StartsWith("登录QMR失败，http错误码:28, "));

    // Nothing configured, or no sign key: nothing reaches the platform.
    sim_->ClearLog();
    r = qvplatform::QmrOwnershipToolLogin("", kAccount, kPassword);
    // The box names the setting to fill in, and each login reads its own: QMRSeverAddrByToolApi
    // here, QMRSeverAddr for the tool login.
    EXPECT_EQ(r.box, "登录QMR失败，平台地址未配置: [ServerSet] QMRSeverAddrByToolApi");
    r = qvplatform::QmrToolLogin("", kAccount, kPassword);
    EXPECT_EQ(r.box, "登录QMR失败，平台地址未配置: [ServerSet] QMRSeverAddr");
    WriteSecrets(SecretsText("<none>"));
    // The address is valid this time, so only the missing sign key can stop the login before it
    // sends.
    r = qvplatform::QmrOwnershipToolLogin(sim_->HttpsBase(), kAccount, kPassword);
    EXPECT_THAT(r.box, HasSubstr("PlatformSignKey"));
    EXPECT_TRUE(sim_->Requests().empty());
}

// The same ack means different things in the two modes: 302 is a wrong password for ownership but
// a missing login for the tool interface. A known code puts its prefix before the detail in
// parentheses; an unknown one leaves the detail bare. The detail is the whole reply when there is
// no msg, otherwise Errcode with the ack and msg.
TEST(QmrReply, PrefixTableOfBothModes) {
    struct Case {
        const char* reply;
        bool ownership;
        std::string error;
    };
    const Case cases[] = {
        {R"({"ack":"301"})", true, R"(请先登录! ({"ack":"301"}))"},
        {R"({"ack":"301"})", false, R"({"ack":"301"})"},
        {R"({"ack":"302"})", true, R"(账号或密码错误! ({"ack":"302"}))"},
        {R"({"ack":"302"})", false, R"(请先登录! ({"ack":"302"}))"},
        {R"({"ack":"304"})", true, R"(token已过期! ({"ack":"304"}))"},
        {R"({"ack":"304"})", false, R"(当前账号无权限! ({"ack":"304"}))"},
        {R"({"ack":"305"})", true, R"(token错误! ({"ack":"305"}))"},
        {R"({"ack":303,"msg":"m"})", true, "当前账号无权限! (Errcode:303,m,)"},
        {R"({"ack":true,"msg":"m"})", true, "Errcode:true,m,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        std::string error;
        EXPECT_FALSE(QmrCheckReply(c.reply, error, c.ownership));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace platformtest

// The employee login without its window, against the factory simulator:
// what the server receives, how every kind of reply is judged (a hostile
// or broken server never logs a worker in), the failure lines of the log,
// and that the employee number and the factory account never reach it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "emplogin_env.h"
#include "production/emplogin.h"
#include "qvtest/refused_port.h"

namespace logintest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class EmpLoginTest : public ::testing::Test {
  protected:
    void SetUp() override { env_.SetUp(); }
    void TearDown() override {
        const std::string logs = env_.Logs();
        EXPECT_THAT(logs, Not(HasSubstr("E-4711")));
        EXPECT_THAT(logs, Not(HasSubstr(kFactoryPassword)));
        EXPECT_THAT(logs, Not(HasSubstr(kFactoryUser)));
        env_.TearDown();
    }
    EmpLoginEnv env_;
};

TEST(EmpLoginText, PathEncodesValuesAndMaskHidesTheEmployee) {
    EXPECT_EQ(EmpLoginPath("E 1&x=2", "P/7"),
              "ProductionApi/login?user_id=E%201%26x%3D2&position_id=P%2F7");
    struct Case {
        const char* url;
        const char* masked;
    };
    const Case cases[] = {
        {"ProductionApi/login?user_id=E%201&position_id=7",
         "ProductionApi/login?user_id=******&position_id=7"},
        {"a?position_id=7&user_id=E1", "a?position_id=7&user_id=******"},
        {"a?user_id=", "a?user_id=******"},
        {"a?xuser_id=5", "a?xuser_id=5"},
        {"a?position_id=7", "a?position_id=7"},
        {"user_id=1&user_id=2", "user_id=******&user_id=******"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(MaskEmpLoginUrl(c.url), c.masked);
    }
}

TEST_F(EmpLoginTest, AcceptedLoginArrivesWholeWithTheFactoryAccount) {
    env_.server.AcceptLogin(kEmployee, "P 7");
    const EmpLoginResult r = ProductionLogin(kEmployee, "P 7");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.box, "");
    const auto logins = env_.server.Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].method, "GET");
    EXPECT_EQ(logins[0].userId, kEmployee);
    EXPECT_EQ(logins[0].positionId, "P 7");
    EXPECT_TRUE(logins[0].accepted);
    EXPECT_EQ(logins[0].host, env_.HostText());
    EXPECT_EQ(logins[0].authorization, EmpLoginEnv::Authorization());
    EXPECT_EQ(env_.Logs(), "");
}

// What a broken or hostile factory test server can answer, and what the
// worker gets: only ack "200" as a text logs in.
TEST_F(EmpLoginTest, HostilePeerTable) {
    using factorysim::Answer;
    // A server that answers gets budgets no loaded machine runs out of (it
    // has overrun 1000 ms ones sending the oversize reply); the one that
    // answers late gets short ones and stays silent far longer still.
    constexpr uint32_t kRoomyBudgetMs = 10000;
    constexpr uint32_t kShortBudgetMs = 1000;
    struct Case {
        const char* name;
        Answer answer;
        int code;
        const char* logLine;  // "" when no line may be written
        uint32_t budgetMs = kRoomyBudgetMs;
    };
    Answer html{200, "<html><body>maintenance</body></html>", "text/html"};
    Answer noAck{200, R"({"data":{}})"};
    Answer numericAck{200, R"({"ack":200})"};
    Answer arrayReply{200, R"([{"ack":"200"}])"};
    Answer otherAck{200, R"({"ack":"530","msg":"no"})"};
    Answer paddedAck{200, R"({"ack":"200 "})"};
    Answer upperName{200, R"({"ACK":"200"})"};
    Answer accepted{200, R"({"ack":"200","data":{}})"};
    Answer empty{200, ""};
    Answer error500{500, "<html>error</html>", "text/html"};
    Answer closes;
    closes.close = true;
    Answer resets;
    resets.reset = true;
    Answer silent{200, R"({"ack":"200"})"};
    silent.delayMs = 60000;  // the server's stop cuts it short
    Answer oversize{200, std::string(2 * 1024 * 1024, 'x')};
    const Case cases[] = {
        {"error page with status 200", html, -1, ""},
        {"JSON without ack", noAck, -1, ""},
        {"ack as a number", numericAck, -1, ""},
        {"JSON array", arrayReply, -1, ""},
        {"another ack", otherAck, -1, ""},
        {"ack with a blank", paddedAck, -1, ""},
        {"member name in capitals", upperName, 0, ""},
        {"accepted", accepted, 0, ""},
        {"empty reply", empty, -1, ""},
        {"status 500", error500, -2,
         "URL:ProductionApi/login?user_id=******&position_id=P7, "
         "StatusCode Error = 500\r\n"},
        {"closes without answering", closes, -2, "SendRequest Error = "},
        {"resets the connection", resets, -2, "SendRequest Error = "},
        {"answers after the budget", silent, -2, "SendRequest Error = ", kShortBudgetMs},
        {"reply over the cap", oversize, -2, "ReadString Error = 122\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env_.budgets.connectMs = env_.budgets.sendMs = env_.budgets.receiveMs = c.budgetMs;
        qvcommon::test::SetPlainRequestBudgets(&env_.budgets);
        const std::string before = env_.Logs();
        env_.server.Script("GET", kEmpLoginPath, {c.answer});
        const EmpLoginResult r = ProductionLogin(kEmployee, "P7");
        EXPECT_EQ(r.code, c.code);
        const char* box = c.code == -1   ? kEmpLoginRefused
                          : c.code == -2 ? kEmpLoginRequestFailed
                                         : "";
        EXPECT_EQ(r.box, box);
        const std::string added = env_.Logs().substr(before.size());
        if (*c.logLine == '\0') {
            EXPECT_EQ(added, "");
        } else {
            EXPECT_THAT(added,
                        HasSubstr("IP:127.0.0.1, PORT:" + std::to_string(env_.server.Port())));
            EXPECT_THAT(added, HasSubstr(c.logLine));
        }
    }
}

TEST_F(EmpLoginTest, UnusableHostSendsNothingAndSaysWhy) {
    struct Case {
        std::string host;
        std::string line;
    };
    const uint16_t refused = qvtest::RefusedPort();
    const Case cases[] = {
        {"", "工厂测试服务器地址未配置"},
        {"http://127.0.0.1", "工厂测试服务器地址无效"},
        {"127.0.0.1/login", "工厂测试服务器地址无效"},
        {"127.0.0.1:" + std::to_string(refused),
         "IP:127.0.0.1, PORT:" + std::to_string(refused) + ", SendRequest Error = 12029\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        env_.SetHost(c.host);
        const std::string before = env_.Logs();
        std::string reply;
        EXPECT_LT(EmpLoginHttpRequest(EmpLoginPath(kEmployee, "P7"), reply, 1), 0);
        EXPECT_THAT(env_.Logs().substr(before.size()), HasSubstr(c.line));
        EXPECT_EQ(ProductionLogin(kEmployee, "P7").code, -2);
    }
    EXPECT_TRUE(env_.server.Logins().empty());
}

}  // namespace
}  // namespace logintest

// The plain request to the platform's base address against the platform
// simulator: the exact request on the wire, the result of every phase, a
// base that is no host name, and that it logs nothing and leaves the camera
// requests' budgets alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/camerarequest.h"
#include "common/plainrequest.h"
#include "platform/postraw.h"
#include "platform_fixture.h"
#include "qvtest/refused_port.h"

namespace platformtest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;

constexpr const char* kPassword = "raw-pw-dummy-31";

class PostRawTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        WriteSecrets(SecretsText(kSignKey, kToolId, "admin", kPassword));
        budgets_.connectMs = 300;
        budgets_.sendMs = 300;
        budgets_.receiveMs = 300;
        qvcommon::test::SetPlainRequestBudgets(&budgets_);
    }
    void TearDown() override {
        qvcommon::test::SetPlainRequestBudgets(nullptr);
        // The plain request writes no line at all.
        EXPECT_EQ(Logs(), "");
        PlatformTest::TearDown();
    }
    int Raw(std::string_view path, int verb, std::string& reply) {
        return qvplatform::PostRaw(sim_->HttpAddress(), path, reply, verb);
    }

    qvcommon::HttpBudgets budgets_;
};

TEST_F(PostRawTest, RequestOnTheWireIsTheFixedHeaderBlock) {
    sim_->Script(R"({"*": {"body": "{}"}})");
    std::string reply;
    ASSERT_EQ(Raw("raw/info?a=1", qvcommon::kPlainVerbGet, reply), 0);
    const auto requests = sim_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    const SimRequest& r = requests[0];
    EXPECT_EQ(r.requestLine, "GET /raw/info?a=1 HTTP/1.1");
    // Each name once, spelled with a blank after the colon; the Host line
    // carries the configured port; the agent is the path as given.
    EXPECT_THAT(
        r.headers,
        ::testing::UnorderedElementsAre(
            Pair("Host", " " + sim_->HttpAddress()), Pair("User-Agent", " raw/info?a=1"),
            Pair("Accept", " application/json, text/javascript, */*"),
            Pair("Authorization", " Basic " + Base64Encode(std::string("admin:") + kPassword)),
            Pair("Content-Type", " application/x-www-form-urlencoded"),
            Pair("Connection", " keep-alive")));
    // The block's closing empty line ends the head once: no stray CR LF.
    EXPECT_EQ(r.head.find("\r\n\r\n"), r.head.size() - 4);
    EXPECT_EQ(r.body, "");
}

TEST_F(PostRawTest, ResultOfEveryPhase) {
    struct Case {
        const char* name;
        const char* route;  // the scripted reply of "/raw"
        int verb;
        int expected;
        const char* reply;        // on 0
        const char* requestLine;  // "" when nothing may be sent
    };
    const Case cases[] = {
        {"200 whole reply, LF dropped", R"({"body": "line1\nline2\r\nend"})", 0, 0,
         "line1line2\rend", "POST /raw HTTP/1.1"},
        {"404 is returned as it is", R"({"status": 404, "body": "gone"})", 1, 404, "",
         "GET /raw HTTP/1.1"},
        {"unparsable status line", R"({"statusLine": "HTTP/1.1 abc", "body": "x"})", 1, -5, "",
         "GET /raw HTTP/1.1"},
        {"HEAD reads no body", R"({"body": "announced"})", 2, 0, "", "HEAD /raw HTTP/1.1"},
        {"PUT", R"({"body": "p"})", 3, 0, "p", "PUT /raw HTTP/1.1"},
        {"DELETE", R"({"body": "d"})", 5, 0, "d", "DELETE /raw HTTP/1.1"},
        {"verb number 4 has no verb", R"({"body": "x"})", 4, -2, "", ""},
        {"verb number 6 has no verb", R"({"body": "x"})", 6, -2, "", ""},
        {"silent server is a send failure", R"({"never": true})", 1, -3, "", "GET /raw HTTP/1.1"},
        {"body cut short is a read failure", R"({"bodySize": 4000, "closeMidBody": true})", 1, -4,
         "", "GET /raw HTTP/1.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->ClearLog();
        sim_->Script(std::string(R"({"/raw": )") + c.route + "}");
        std::string reply = "untouched";
        EXPECT_EQ(Raw("/raw", c.verb, reply), c.expected);
        EXPECT_EQ(reply, c.expected == 0 ? c.reply : "untouched");
        const auto requests = sim_->Requests();
        if (*c.requestLine == '\0') {
            EXPECT_TRUE(requests.empty());
        } else {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].requestLine, c.requestLine);
        }
    }
}

// The platform's named routes take their form POST only: another verb is
// refused (405, returned as it is), even where a script would answer, and
// hands out no token.
TEST_F(PostRawTest, NamedPlatformRoutesTakeOnlyPost) {
    sim_->Script(R"({"dealers": {"body": "{\"ack\":\"200\",\"data\":[]}"}})");
    const struct {
        const char* path;
        int verb;
    } refused[] = {
        {"RequestToken/getToken", qvcommon::kPlainVerbGet},
        {"/CollectDeviceOwnership/getDeviceOwnerList", qvcommon::kPlainVerbGet},
        {"CollectDeviceOwnership/deviceOwneDataUploadCms", qvcommon::kPlainVerbPut},
        {"OpenToolApi/disTaviId", qvcommon::kPlainVerbDelete},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        std::string reply = "untouched";
        EXPECT_EQ(Raw(c.path, c.verb, reply), 405);
        EXPECT_EQ(reply, "untouched");
    }
    std::string reply;
    ASSERT_EQ(Raw("RequestToken/getToken", qvcommon::kPlainVerbPost, reply), 0);
    EXPECT_THAT(reply, HasSubstr("\"rid-1\""));  // the first token of the run
}

TEST_F(PostRawTest, RefusedPortIsASendFailure) {
    std::string reply;
    const std::string base = "127.0.0.1:" + std::to_string(qvtest::RefusedPort());
    EXPECT_EQ(qvplatform::PostRaw(base, "raw", reply, qvcommon::kPlainVerbGet), -3);
}

TEST_F(PostRawTest, BaseThatIsNoHostNameSendsNothing) {
    const std::string bases[] = {sim_->HttpsBase(), "http://" + sim_->HttpAddress(),
                                 sim_->HttpAddress() + "/api", "127.0.0.1 :1", ""};
    for (const std::string& base : bases) {
        SCOPED_TRACE(base);
        std::string reply;
        EXPECT_EQ(qvplatform::PostRaw(base, "raw", reply, qvcommon::kPlainVerbGet), -1);
    }
    EXPECT_TRUE(sim_->Requests().empty());
}

TEST_F(PostRawTest, MissingPlatformAccountSendsNothing) {
    WriteSecrets(SecretsText(kSignKey, kToolId, "<none>", kPassword));
    std::string reply;
    EXPECT_EQ(Raw("raw", qvcommon::kPlainVerbGet, reply), -1);
    EXPECT_TRUE(sim_->Requests().empty());
}

// The plain request's short budgets are its own: the camera requests keep
// theirs, and without a test's budgets the plain request waits 2000 ms.
TEST_F(PostRawTest, CameraBudgetsStayAfterAPlainRequest) {
    const qvcommon::HttpBudgets before = qvcommon::GetCameraHttpTuning().budgets;
    sim_->Script(R"({"*": {"body": "{}"}})");
    std::string reply;
    ASSERT_EQ(Raw("raw", qvcommon::kPlainVerbGet, reply), 0);
    const qvcommon::HttpBudgets after = qvcommon::GetCameraHttpTuning().budgets;
    EXPECT_EQ(after.connectMs, before.connectMs);
    EXPECT_EQ(after.sendMs, before.sendMs);
    EXPECT_EQ(after.receiveMs, before.receiveMs);
    EXPECT_EQ(after.connectMs, 3000u);
    qvcommon::test::SetPlainRequestBudgets(nullptr);
    const qvcommon::HttpBudgets plain = qvcommon::PlainRequestBudgets();
    EXPECT_EQ(plain.connectMs, 2000u);
    EXPECT_EQ(plain.sendMs, 2000u);
    EXPECT_EQ(plain.receiveMs, 2000u);
}

}  // namespace
}  // namespace platformtest

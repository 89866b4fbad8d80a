// HttpPostByCurl against the platform simulator over HTTPS: the request as
// it reaches the platform, the URL seams, and the transport's guards
// (certificate, redirects, time-outs, reply cap).
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/httppostbycurl.h"
#include "platform/idbelongfile.h"
#include "platform/platformform.h"
#include "platform_fixture.h"

namespace platformtest {
namespace {

using Transport = PlatformTest;

// Guards the exact bytes the platform sees: a header spelled differently, in
// another order, or libcurl's own Expect/Accept/Content-Type would differ.
TEST_F(Transport, RawRequestGoldenFromThePlatformsLog) {
    const std::string body = qvplatform::MakeUploadBody(R"(["a_b"])", kSignKey);
    std::string reply = "kept:";
    ASSERT_EQ(HttpPostByCurl(sim_->HttpsBase(), kUpload, body, reply), 0);
    EXPECT_EQ(reply, R"(kept:{"ack":"200","desc":"","data":"ok"})") << "appended to the buffer";
    const auto requests = sim_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    const SimRequest& r = requests[0];
    EXPECT_EQ(r.listener, "https");
    EXPECT_EQ(r.requestLine, "POST /CollectDeviceOwnership/deviceOwneDataUploadCms HTTP/1.1");
    const char* lines[] = {
        "\r\nAccept:test/html,application/xhtml+xml */*\r\n",
        "\r\nAuthorization: Basic YWRtaW46\r\n",
        "\r\nAccept-Language:zh-cn\r\n",
        "\r\nAccept-Encodeing:gzip,deflate\r\n",
        "\r\nConnection:Keep-Alive\r\n",
        "\r\nContent-Type: application/x-www-form-urlencoded\r\n",
    };
    size_t at = 0;
    for (const char* line : lines) {
        const size_t found = r.head.find(line, at);
        EXPECT_NE(found, std::string::npos) << "in order: " << line;
        at = found == std::string::npos ? at : found + 1;
    }
    EXPECT_FALSE(r.HasHeader("Expect"));
    EXPECT_THAT(r.head, ::testing::HasSubstr("\r\nContent-Length: " + std::to_string(body.size()) +
                                             "\r\n"));
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.signOk, 1);
}

// The URL is "%s/%s" as the stations join it: the "//" seams are sent as
// they are, a path prefix of the base stays.
TEST_F(Transport, UrlSeams) {
    struct Case {
        std::string base;
        const char* path;
        const char* target;
    };
    const std::string b = sim_->HttpsBase();
    const Case cases[] = {
        {b, "C/x", "/C/x"},
        {b + "/", "C/x", "//C/x"},
        {b, "/C/x", "//C/x"},
        {b + "/api", "C/x", "/api/C/x"},
        {b + "/api/", "/C/x", "/api///C/x"},
        {b, "C/x?a=1", "/C/x?a=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base + " + " + c.path);
        sim_->ClearLog();
        std::string reply;
        EXPECT_EQ(HttpPostByCurl(c.base, c.path, "a=1", reply), 0);
        const auto requests = sim_->Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, c.target);
    }
}

// Each row guards one way a request could go wrong unseen: trusting an
// unknown CA, leaving TLS on a redirect, handing the credential to another
// host, hanging for ever, or taking a cut reply for a whole one.
TEST_F(Transport, GuardsOfTheTransport) {
    struct Case {
        const char* name;
        const char* routes;
        int code;
        const char* finalTarget;  // nullptr: no check
        const char* finalMethod;
        bool finalBody;
        bool finalAuthorization;
    };
    const Case cases[] = {
        {"307 to https keeps POST and body",
         R"({"/r": {"status": 307, "location": "{https}/CollectDeviceOwnership/deviceOwneDataUploadCms"}})",
         0, "/CollectDeviceOwnership/deviceOwneDataUploadCms", "POST", true, true},
        {"301 becomes GET",
         R"({"/r": {"status": 301, "location": "{https}/done"}, "/done": {"body": "{}"}})", 0,
         "/done", "GET", false, true},
        {"redirect to http refused", R"({"/r": {"status": 302, "location": "{http}/done"}})",
         CURLE_UNSUPPORTED_PROTOCOL, "/r", "POST", true, true},
        {"another host gets no Authorization",
         R"({"/r": {"status": 308, "location": "{https-localhost}/done"}, "/done": {"body": "{}"}})",
         0, "/done", "POST", true, false},
        {"six hops refused", R"({"/r": {"status": 307, "location": "{https}/r"}})",
         CURLE_TOO_MANY_REDIRECTS, "/r", "POST", true, true},
        {"never answers", R"({"/r": {"never": true}})", CURLE_OPERATION_TIMEDOUT, nullptr, "",
         false, false},
        {"2 MiB reply", R"({"/r": {"bodySize": 2097152}})", CURLE_WRITE_ERROR, nullptr, "", false,
         false},
        {"closed mid-body", R"({"/r": {"bodySize": 40000, "closeMidBody": true}})",
         CURLE_PARTIAL_FILE, nullptr, "", false, false},
    };
    const qvcommon::HttpBudgets saved = qvplatform::PlatformBudgets();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->ClearLog();
        sim_->Script(c.routes);
        // The silent peer ends by the budgets: a few hundred ms here, seconds
        // elsewhere so that a busy machine fails nothing else.
        qvcommon::HttpBudgets budgets = saved;
        if (c.code == CURLE_OPERATION_TIMEDOUT) {
            budgets.receiveMs = 300;
        }
        qvplatform::test::SetPlatformBudgets(budgets);
        std::string reply = "before";
        EXPECT_EQ(HttpPostByCurl(sim_->HttpsBase(), "r", "k=v", reply), c.code);
        qvplatform::test::SetPlatformBudgets(saved);
        if (c.code != 0) {
            EXPECT_EQ(reply, "before") << "nothing of a failed transfer is appended";
        }
        const auto requests = sim_->Requests();
        ASSERT_FALSE(requests.empty());
        if (std::string(c.name) == "six hops refused") {
            EXPECT_EQ(requests.size(), 6u) << "the request and five redirects";
        }
        if (c.finalTarget == nullptr) {
            continue;
        }
        const SimRequest& last = requests.back();
        EXPECT_EQ(last.target, c.finalTarget);
        EXPECT_EQ(last.requestLine.substr(0, last.requestLine.find(' ')), c.finalMethod);
        EXPECT_EQ(last.body, c.finalBody ? "k=v" : "");
        EXPECT_EQ(last.HasHeader("Authorization"), c.finalAuthorization);
    }
}

// A Location without a scheme or a leading "/" is resolved against the
// request's own path, as a browser does: a platform below a path prefix
// keeps it.
TEST_F(Transport, RelativeRedirectKeepsTheRequestsFolder) {
    struct Case {
        const char* location;
        const char* finalTarget;
    };
    const Case cases[] = {
        {"done", "/api/C/done"},
        {"../done", "/api/done"},
        {"?page=2", "/api/C/r?page=2"},
        {"/done", "/done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        sim_->ClearLog();
        sim_->Script(std::string(R"({"/api/C/r": {"status": 302, "location": ")") + c.location +
                     R"("}, "*": {"body": "{}"}})");
        std::string reply;
        EXPECT_EQ(HttpPostByCurl(sim_->HttpsBase() + "/api", "C/r", "k=v", reply), 0);
        const auto requests = sim_->Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].target, c.finalTarget);
        EXPECT_TRUE(requests[1].HasHeader("Authorization")) << "the same host";
    }
}

TEST_F(Transport, ServerOfAnotherCaIsRefusedAndReportedAsStatus) {
    TrustCa(sim_->Certs().otherCa);
    std::string reply;
    EXPECT_EQ(HttpPostByCurl(sim_->HttpsBase(), kUpload, "a=1", reply),
              CURLE_PEER_FAILED_VERIFICATION);
    std::string data = "unchanged", error;
    EXPECT_EQ(PostPlatformForm(sim_->HttpsBase(), kUpload, "a=1", data, error), -1);
    EXPECT_EQ(error, "http错误码:60, 错误提示:");
    EXPECT_TRUE(sim_->Requests().empty()) << "no request reached the platform";
}

TEST_F(Transport, ThirtyThousandByteReplyIsJudgedWhole) {
    sim_->Script(R"({"upload": {"checkSign": false, "bodyJsonSize": 30000}})");
    std::string data, error;
    EXPECT_EQ(PostPlatformForm(sim_->HttpsBase(), kUpload, "a=1", data, error), 0) << error;
    EXPECT_EQ(data.size(), 30000u - std::string(R"({"ack":"200","desc":"","data":""})").size());
}

}  // namespace
}  // namespace platformtest

// PostPlatformForm over both transports: the platform's reply convention,
// the plain-client choice, and the log lines of a failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/platformform.h"
#include "platform_fixture.h"

namespace platformtest {
namespace {

using Form = PlatformTest;

// Builds a scenario whose upload route answers with body. The body becomes a JSON string inside
// the scenario, so its quotes and backslashes are escaped: {"ack":"200"} is written as
// {\"ack\":\"200\"}. Control characters are not escaped, so callers pass single-line bodies. The
// signature check is off because the tests post a=1, which has no sign.
std::string Reply(const char* body) {
    std::string json = R"({"upload": {"checkSign": false, "body": ")";
    for (const char* p = body; *p != '\0'; ++p) {
        if (*p == '"' || *p == '\\') {
            json += '\\';
        }
        json += *p;
    }
    return json + "\"}}";
}

// One raw request to the simulator's plain port; its reply, read to the end.
std::string RawExchange(uint16_t port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    std::string reply;
    // A failed connect or a short send leaves the reply empty, which the caller sees as a missing
    // 200 OK. MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
    // SIGPIPE that would end the test program.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(bytes.size())) {
        char buf[4096];
        ssize_t n;
        // Ends only when the peer closes the connection or an error occurs; no Content-Length is
        // looked at and no time-out is set, so this relies on the simulator closing after its
        // reply.
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
            reply.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return reply;
}

// The platform reads a body as a form only under the form media type, as
// its web framework does: a station that left the type out would send a
// request without fields, so without its sign.
TEST_F(Form, BodyIsAFormOnlyUnderTheFormType) {
    sim_->Script(R"({"upload": {"checkSign": false, "body": "{}"}})");
    // Decoded, taviIds is the JSON array ["a"], which the simulator logs as ids once it has read
    // the body as a form.
    const std::string body = "taviIds=%5B%22a%22%5D&sign=s1";
    const struct {
        const char* type;
        bool read;
    } cases[] = {
        {"application/x-www-form-urlencoded", true},
        {"application/x-www-form-urlencoded; charset=UTF-8", true},
        {"", false},
        {"text/plain", false},
        {"multipart/form-data; boundary=x", false},
    };
    const std::string port = sim_->HttpAddress().substr(sim_->HttpAddress().rfind(':') + 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        sim_->ClearLog();
        const std::string head =
            std::string(
                "POST /CollectDeviceOwnership/deviceOwneDataUploadCms "
                "HTTP/1.1\r\nHost: p\r\n") +
            (*c.type == '\0' ? "" : "Content-Type: " + std::string(c.type) + "\r\n") +
            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        // The answer is 200 whatever the media type, since the sign is not checked here; the
        // difference shows only in the logged fields and ids.
        EXPECT_NE(RawExchange(static_cast<uint16_t>(std::stoi(port)), head + body).find("200 OK"),
                  std::string::npos);
        const auto requests = sim_->Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].body, body);
        EXPECT_EQ(requests[0].Field("sign"), c.read ? "s1" : "<missing>");
        EXPECT_EQ(requests[0].idsValid, c.read);
    }
}

TEST_F(Form, ReplyConventionOverBothTransports) {
    struct Case {
        const char* name;
        std::string routes;
        // 0 is ack "200" as a text, -3 another ack, -2 a reply without a usable ack, such as HTML
        // or nothing at all. Only -3 sets an error text here, and data changes only when the
        // result is 0 and the member is a text.
        int result;
        const char* data;  // after the call; it starts as "unchanged"
        const char* error;
    };
    const Case cases[] = {
        {"ack 200 with text data", Reply(R"({"ack":"200","data":"done 3"})"), 0, "done 3", ""},
        {"ack 200 without data", Reply(R"({"ack":"200"})"), 0, "unchanged", ""},
        {"ack 200 with data not a text", Reply(R"({"ack":"200","data":[1]})"), 0, "unchanged", ""},
        {"other ack with only desc", Reply(R"({"ack":"401","desc":"bad ids"})"), -3, "unchanged",
         "错误码:401, \r\n错误提示:, \r\n错误说明:bad ids"},
        {"other ack with neither", Reply(R"({"ack":"402","data":"x"})"), -3, "unchanged",
         R"({"ack":"402","data":"x"})"},
        {"numeric ack counts as other", Reply(R"({"ack":200,"msg":"m"})"), -3, "unchanged",
         "错误码:200, \r\n错误提示:m, \r\n错误说明:"},
        {"no ack", Reply(R"({"data":"x"})"), -2, "unchanged", ""},
        {"HTML", R"({"upload": {"checkSign": false, "html": true}})", -2, "unchanged", ""},
        {"empty reply", Reply(""), -2, "unchanged", ""},
        {"members found in any case", Reply(R"({"ACK":"200","Data":"y"})"), 0, "y", ""},
    };
    for (bool https : {true, false}) {
        // The address alone picks the transport: HttpsBase starts with https and goes through
        // libcurl, HttpAddress is host:port for the plain client. Both must give the same results.
        const std::string address = https ? sim_->HttpsBase() : sim_->HttpAddress();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(https ? "https: " : "http: ") + c.name);
            sim_->Script(c.routes);
            sim_->ClearLog();
            std::string data = "unchanged", error;
            EXPECT_EQ(PostPlatformForm(address, kUpload, "a=1", data, error), c.result);
            EXPECT_EQ(data, c.data);
            EXPECT_EQ(error, c.error);
            const auto requests = sim_->Requests();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].listener, https ? "https" : "http");
            EXPECT_EQ(requests[0].target, "/CollectDeviceOwnership/deviceOwneDataUploadCms");
        }
    }
}

TEST_F(Form, StatusOtherThan200) {
    sim_->Script(R"({"upload": {"checkSign": false, "status": 500, "body": "oops"}})");
    std::string data, error;
    // The plain client stops at a status other than 200 and returns -1 with the body in the error;
    // over HTTPS the same 500 gives 0 below because the body says ack 200.
    EXPECT_EQ(PostPlatformForm(sim_->HttpAddress(), kUpload, "a=1", data, error), -1);
    EXPECT_EQ(error, "http错误码:500, 错误提示:oops");
    // libcurl completes whatever the status: the body is judged by its ack.
    sim_->Script(
        R"({"upload": {"checkSign": false, "status": 500, "body": "{\"ack\":\"200\",\"data\":\"d\"}"}})");
    EXPECT_EQ(PostPlatformForm(sim_->HttpsBase(), kUpload, "a=1", data, error), 0);
    EXPECT_EQ(data, "d");
    const std::string logs = Logs();
    EXPECT_THAT(logs, ::testing::HasSubstr(
                          "POST URL:CollectDeviceOwnership/deviceOwneDataUploadCms, nRet:500, "
                          "result:oops\r\n"));
    EXPECT_THAT(logs, ::testing::HasSubstr("] http错误码:500, 错误提示:oops\r\n"));
}

// "https" counts only in lower case at the start; other addresses are host
// names for the plain client, which refuses anything but host[:port].
TEST_F(Form, AddressesThatAreNotSent) {
    struct Case {
        std::string address;
        const char* error;
    };
    // Each address is refused for its own reason: nothing set, a capital H that sends it to the
    // plain client, a path, a space before the colon, and port 0. The error quotes the address as
    // given, and data keeps its earlier value.
    const Case cases[] = {
        {"", "平台地址未配置: [IPCChecParam] IDBelongSever"},
        {"Https://127.0.0.1:1", "平台地址无效: [IPCChecParam] IDBelongSever Https://127.0.0.1:1"},
        {"127.0.0.1/x", "平台地址无效: [IPCChecParam] IDBelongSever 127.0.0.1/x"},
        {"127.0.0.1 :80", "平台地址无效: [IPCChecParam] IDBelongSever 127.0.0.1 :80"},
        {"127.0.0.1:0", "平台地址无效: [IPCChecParam] IDBelongSever 127.0.0.1:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::string data = "unchanged", error;
        EXPECT_EQ(PostPlatformForm(c.address, kUpload, "a=1", data, error), -1);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(data, "unchanged");
    }
    // The fixture starts a new simulator for each test, so no earlier request can stand in this
    // log.
    EXPECT_TRUE(sim_->Requests().empty());
}

}  // namespace
}  // namespace platformtest

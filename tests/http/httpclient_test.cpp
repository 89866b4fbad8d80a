// HttpClient's own promises: the header block and its lengths, the agent,
// the three connect attempts, a status without reading the body, Close.
#include "common/httpclient.h"

#include <gtest/gtest.h>

#include "camsim/camera.h"
#include "common/base64.h"
#include "http_fixture.h"

namespace {

// The tests check HttpClient first by its header text alone, which needs no server, and then
// against a simulated camera on a loopback port. Each builds its own client, so no connection or
// header carries over from one test to the next. The reply string matters as much as the code:
// received text is appended to it, and a failed request must leave it as it was.
class HttpClientTest : public httptest::HttpTest {};

TEST_F(HttpClientTest, HeaderBlockLengths) {
    struct Case {
        const char* name;
        const char* user;
        const char* password;
        size_t length;
    };
    const std::string longPassword(100, 'p');
    // The fixed part of the block is 144 bytes and the rest is the Base64 of "user:password".
    // "admin:" has 6 bytes, which encode to 8, hence 152. A null user and password count as empty,
    // leaving ":".
    const Case cases[] = {
        {"admin and an empty password", "admin", "", 152},
        {"no user and no password", nullptr, nullptr, 144 + Base64Encode(":").size()},
        {"a long password", "operator", longPassword.c_str(),
         144 + Base64Encode("operator:" + longPassword).size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client("10.0.0.1", c.user, c.password, nullptr, 80);
        EXPECT_EQ(client.HeaderBlock().size(), c.length);
    }
    HttpClient client("10.0.0.1", "admin", "", nullptr, 80);
    EXPECT_NE(client.HeaderBlock().find("Authorization: Basic YWRtaW46\r\n"), std::string::npos);
    client.AppendHeader("Content-Type:application/x-www-form-urlencoded\r\n");
    // The added line is 48 bytes with its CR LF, and 152 + 48 = 200, so it is stored as given with
    // nothing inserted.
    EXPECT_EQ(client.HeaderBlock().size(), 200u);
    EXPECT_EQ(client.Agent(), "10.0.0.1") << "no agent given: the host is the agent";
}

TEST_F(HttpClientTest, RefusedPortIsTriedThreeTimes) {
    camsim::Camera closed;
    closed.SetMode(camsim::Mode::Refuse);
    ASSERT_EQ(closed.Start(), 0);
    HttpClient client("127.0.0.1", "admin", "", nullptr, closed.Port());
    // The budget sets the number of attempts, and the count read back below must match it.
    client.SetBudgets(httptest::ShortBudgets(3));
    std::string reply = "kept";
    EXPECT_EQ(client.Get("/x", &reply), qvcommon::kHttpErrCannotConnect);
    EXPECT_EQ(client.LastConnectAttempts(), 3);
    EXPECT_EQ(reply, "kept");
}

TEST_F(HttpClientTest, WithoutAReplyStringOnlyTheStatusIsAwaited) {
    camsim::Camera camera;
    camsim::Reply slow = camsim::Reply::Text(200, std::string(100, 's'));
    slow.pieceBytes = 1;
    slow.pauseMs = 100;  // ten seconds of body nobody reads
    camera.AddRoute(camsim::Route::Scripted("POST", "/slow", {slow}));
    ASSERT_EQ(camera.Start(), 0);
    HttpClient client("127.0.0.1", "admin", "", nullptr, camera.Port());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Post("/slow", "a=1", nullptr), 200);
    // The limit sits well between an immediate return and the ten seconds of the full body, so a
    // slow machine does not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(HttpClientTest, AfterCloseNoRequestOpens) {
    camsim::Camera camera;
    camera.AddRoute(camsim::Route::Scripted("GET", "/a", {camsim::Reply::Text(200, "x")}));
    ASSERT_EQ(camera.Start(), 0);
    HttpClient client("127.0.0.1", "admin", "", nullptr, camera.Port());
    std::string reply;
    EXPECT_EQ(client.Get("/a", &reply), 200);
    // CloseRequest ends only the current request and the client stays usable. Close is final: the
    // Get after it fails before anything reaches the camera, so the log stays at two requests and
    // the reply at two appended "x".
    client.CloseRequest();
    EXPECT_EQ(client.Get("/a", &reply), 200);
    client.Close();
    EXPECT_EQ(client.Get("/a", &reply), qvcommon::kHttpErrNoRequest);
    EXPECT_EQ(reply, "xx");
    EXPECT_EQ(camera.Log().Count(), 2u);
}

}  // namespace

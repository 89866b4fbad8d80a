// What each family puts on the wire, byte for byte, as the simulator
// received it: the request line (a relative target arrives with its "/"),
// each header of the family's block once, nothing from libcurl beyond Host,
// User-Agent and Content-Length, the body with its length, one request per
// call and no stray bytes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/httpauth.h"
#include "common/httpclient.h"
#include "http_fixture.h"
#include "qvtest/files.h"
#include "session/devtestsession.h"

namespace {

using httptest::Call;
using httptest::Family;

constexpr char kCredential[] = "YWAqxU21TFZfZRZ0";  // admin:123456

// Google Test builds a new fixture object for each test, so camera_ starts with an empty log and
// request indices count from 0 in every test. The tests make calls through the request families,
// then compare what camera_ logged with text they built themselves.
class RequestBytes : public httptest::HttpTest {
  protected:
    void SetUp() override {
        HttpTest::SetUp();
        camsim::Route any;
        // A prefix of "/" with the query ignored matches every target, so the tests are free to
        // choose paths, and a request is judged by its logged bytes rather than by a route it
        // missed.
        any.prefix = true;
        any.path = "/";
        any.query = camsim::QueryMatch::Ignore;
        any.replies = {camsim::Reply::Json("{}")};
        camera_.AddRoute(any);
        // A fatal failure in SetUp keeps the test body from running, so no test sends to a camera
        // that did not start. The port is read only after the start has succeeded.
        ASSERT_EQ(camera_.Start(), 0);
        port_ = camera_.PortText();
    }
    // Uses the non-fatal ADD_FAILURE so that one run reports every stray, in hex because the bytes
    // need not be printable.
    void ExpectNoStrayBytes() {
        for (const camsim::StrayBytes& s : camera_.Log().Strays()) {
            ADD_FAILURE() << "stray bytes on connection " << s.connection << ": "
                          << qvtest::Hex(s.bytes);
        }
    }

    camsim::Camera camera_;
    std::string port_;
};

// The camera block as it reaches the camera. The agent is the path as the
// caller wrote it (the target gets its "/" when it has none).
std::string CameraRequest(const std::string& verb, const std::string& path,
                          const std::string& credential, const std::string& body) {
    // An empty path is fine here: path[0] of an empty std::string is the null character, so the
    // target becomes "/".
    const std::string target = path[0] == '/' ? path : "/" + path;
    // The order of the headers is part of the expectation, since callers compare the whole string.
    // Host carries no port in this block, unlike the one HttpClient sends.
    std::string r = verb + " " + target +
                    " HTTP/1.1\r\n"
                    "Host: 127.0.0.1\r\n"
                    "User-Agent: " +
                    path +
                    "\r\n"
                    "Accept: application/json, text/javascript, */*\r\n"
                    "Authorization: Basic " +
                    credential +
                    "\r\n"
                    "Content-Type: application/x-www-form-urlencoded\r\n"
                    "Connection: keep-alive\r\n";
    // An empty body means no Content-Length header at all, not a length of 0, and that holds for
    // PUT as well. The length is in bytes, so a multi-byte character adds more than one.
    if (!body.empty()) {
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return r + "\r\n" + body;
}

TEST_F(RequestBytes, CameraFamiliesSendTheirBlockAndNothingElse) {
    SetHttpAuthorization(kCredential);
    const std::string target = "/NetSDK/Image/irCutFilter?channel=1";
    struct Case {
        const char* verb;
        const char* body;
    };
    // GET with a body is a case of its own: the body must go out with its Content-Length of 10 as
    // it would for POST.
    const Case cases[] = {{"GET", ""},
                          {"GET", "0123456789"},
                          {"PUT", ""},
                          {"PUT", "{\"a\":\"中文\"}"},
                          {"POST", "0123456789"},
                          {"DELETE", ""}};
    // Runs on across both families because the log is never cleared: Camera fills entries 0 to 5,
    // Device 6 to 11.
    size_t index = 0;
    for (Family family : {Family::Camera, Family::Device}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(httptest::FamilyName(family)) + " " + c.verb + " [" + c.body +
                         "]");
            const httptest::CallResult r = Call(family, "127.0.0.1", port_, c.verb, target, c.body);
            EXPECT_EQ(r.result, 0);
            EXPECT_EQ(r.reply, "{}");
            // Fatal, because the next check reads entry index, which exists only if this call was
            // logged. A repeated request would also shift every later comparison.
            ASSERT_EQ(camera_.Log().Count(), index + 1) << "exactly one request per call";
            EXPECT_EQ(httptest::Raw(camera_, index),
                      CameraRequest(c.verb, target, kCredential, c.body));
            ++index;
        }
    }
    ExpectNoStrayBytes();
}

TEST_F(RequestBytes, NullAndEmptyBodiesSendNoBody) {
    CDevTestSession session{CDevTestSession::RequestsOnly{}};
    session.m_nWndIndex = 0;
    session.DevIP = "127.0.0.1";
    session.DevPort = port_;
    std::string reply;
    // A default string_view has a null data pointer, while the "" of the next call has a valid
    // pointer and length 0. Both must count as no body.
    EXPECT_EQ(session.HttpPut("/a", "", std::string_view(), reply), 0);
    EXPECT_EQ(session.HttpPut("/a", "", "", reply), 0);
    EXPECT_EQ(session.HttpPut("/a", "", "0123456789", reply), 0);
    const auto log = camera_.Log().Snapshot();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].HeaderCount("Content-Length"), 0);
    EXPECT_EQ(log[1].HeaderCount("Content-Length"), 0);
    EXPECT_EQ(log[2].HeaderValue("Content-Length"), "10");
    EXPECT_EQ(log[2].body, "0123456789");
}

TEST_F(RequestBytes, RelativeTargetGetsItsSlashAndThePathIsTheAgent) {
    SetHttpAuthorization(kCredential);
    ASSERT_EQ(
        Call(Family::Camera, "127.0.0.1", port_, "GET", "netsdk/system/module/gsensor", "").result,
        0);
    // The expected request line has "/netsdk/system/module/gsensor" while User-Agent keeps
    // "netsdk/system/module/gsensor", because CameraRequest adds the slash to the target only.
    EXPECT_EQ(httptest::Raw(camera_, 0),
              CameraRequest("GET", "netsdk/system/module/gsensor", kCredential, ""));
}

TEST_F(RequestBytes, ClientSendsItsBlockOnceWithAppendedHeaders) {
    // HttpClient puts the port in Host, and the simulator's port is known only at run time, so
    // this line is built apart from the fixed block.
    const std::string host = "Host: 127.0.0.1:" + port_ + "\r\n";
    // Compared byte for byte, so the spelling of the names and the missing spaces after some
    // colons matter.
    const std::string block =
        "User-Agent: 127.0.0.1\r\n"
        "Accept:test/html,application/xhtml+xml */*\r\n"
        "Authorization: Basic YWRtaW46\r\n"
        "Accept-Language:zh-cn\r\n"
        "Accept-Encodeing:gzip,deflate\r\n"
        "Connection:Keep-Alive\r\n";
    HttpClient client("127.0.0.1", "admin", "", nullptr, static_cast<uint16_t>(camera_.Port()));
    client.SetBudgets(httptest::ShortBudgets(3));
    client.AppendHeader("Content-Type:application/x-www-form-urlencoded\r\n");
    // A name given twice goes out once, the first.
    client.AppendHeader("accept-language:en\r\nContent-Type:text/plain\r\n");
    std::string reply;
    EXPECT_EQ(client.Post("UidMacApi/set_sn_mac.php", "UID=1&sn=22", &reply), 200);
    EXPECT_EQ(client.Put("/p", "0123456789", &reply), 200);
    EXPECT_EQ(client.Get("/g?a=1", &reply), 200);
    EXPECT_EQ(client.Delete("/d", &reply), 200);
    // The client appends to the caller's string and does not clear it, so four replies of "{}" add
    // up.
    EXPECT_EQ(reply, "{}{}{}{}");
    const std::string type = "Content-Type:application/x-www-form-urlencoded\r\n";
    EXPECT_EQ(httptest::Raw(camera_, 0), "POST /UidMacApi/set_sn_mac.php HTTP/1.1\r\n" + host +
                                             block + type +
                                             "Content-Length: 11\r\n\r\nUID=1&sn=22");
    EXPECT_EQ(httptest::Raw(camera_, 1),
              "PUT /p HTTP/1.1\r\n" + host + block + type + "Content-Length: 10\r\n\r\n0123456789");
    // Appended headers stay for later requests, so GET and DELETE carry the Content-Type too,
    // though they have no body.
    EXPECT_EQ(httptest::Raw(camera_, 2), "GET /g?a=1 HTTP/1.1\r\n" + host + block + type + "\r\n");
    EXPECT_EQ(httptest::Raw(camera_, 3), "DELETE /d HTTP/1.1\r\n" + host + block + type + "\r\n");
    ExpectNoStrayBytes();
}

TEST_F(RequestBytes, ClientKeepsItsConnectionCameraRequestsNever) {
    HttpClient client("127.0.0.1", "admin", "", "agent", static_cast<uint16_t>(camera_.Port()));
    std::string reply;
    ASSERT_EQ(client.Get("/1", &reply), 200);
    ASSERT_EQ(client.Get("/2", &reply), 200);
    ASSERT_EQ(Call(Family::Camera, "127.0.0.1", port_, "GET", "/3", "").result, 0);
    ASSERT_EQ(Call(Family::Camera, "127.0.0.1", port_, "GET", "/4", "").result, 0);
    const auto log = camera_.Log().Snapshot();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].connection, log[1].connection);
    // The first camera request must not take over the client's open connection, and the second
    // must not reuse the first's.
    EXPECT_NE(log[2].connection, log[1].connection);
    EXPECT_NE(log[3].connection, log[2].connection);
    // The fourth constructor argument sets the agent. With nullptr, as in the test above, the host
    // address is sent instead.
    EXPECT_EQ(log[0].HeaderValue("User-Agent"), "agent");
}

TEST_F(RequestBytes, CredentialIsEmptyUntilSetAndReplacedWhole) {
    // Far longer than the credential set after it, so anything left over from the longer text
    // would show up in the third request.
    const std::string longText(300, 'Q');
    // Relies on the credential being empty when the test starts, although other tests set it. The
    // calls alternate between Camera and Device to show that both read the same value.
    ASSERT_EQ(Call(Family::Camera, "127.0.0.1", port_, "GET", "/a", "").result, 0);
    SetHttpAuthorization(longText.c_str());
    ASSERT_EQ(Call(Family::Device, "127.0.0.1", port_, "GET", "/a", "").result, 0);
    SetHttpAuthorization("c2hvcnQ=");
    ASSERT_EQ(Call(Family::Camera, "127.0.0.1", port_, "GET", "/a", "").result, 0);
    SetHttpAuthorization(nullptr);
    ASSERT_EQ(Call(Family::Device, "127.0.0.1", port_, "GET", "/a", "").result, 0);
    // With no credential the header is still sent, as "Authorization: Basic " with nothing after
    // it.
    EXPECT_EQ(httptest::Raw(camera_, 0), CameraRequest("GET", "/a", "", ""));
    EXPECT_EQ(httptest::Raw(camera_, 1), CameraRequest("GET", "/a", longText, ""));
    EXPECT_EQ(httptest::Raw(camera_, 2), CameraRequest("GET", "/a", "c2hvcnQ=", ""));
    EXPECT_EQ(httptest::Raw(camera_, 3), CameraRequest("GET", "/a", "", ""));
}

TEST_F(RequestBytes, RouterRequestCarriesTheRoutersHostAndTheCamerasPort) {
    camsim::Camera router;
    router.SetAuth(camsim::AuthPolicy::Require("admin", ""));
    router.AddRoute(camsim::Route::Scripted("GET", "/NetSDK/Network/Wireless/Allstainfo",
                                            {camsim::Reply::Json("{\"sta\":[]}")}));
    // The request goes to another address but keeps the camera's port, so both simulators must
    // listen on the same port number, each on its own loopback address.
    ASSERT_EQ(camera_.StartPeerOnOwnPort(router, "127.0.0.2"), 0) << "127.0.0.2 is loopback too";
    // Read again now that the peer is up, so the session uses the port the two share.
    port_ = camera_.PortText();
    CDevTestSession session{CDevTestSession::RequestsOnly{}};
    session.m_nWndIndex = 1;
    session.DevIP = "127.0.0.1";
    session.DevPort = port_;
    std::string reply;
    EXPECT_EQ(session.HttpGetAlt("/NetSDK/Network/Wireless/Allstainfo", "YWRtaW46", "", reply,
                                 "127.0.0.2", session.DevPort),
              0);
    EXPECT_EQ(reply, "{\"sta\":[]}");
    ASSERT_EQ(router.Log().Count(), 1u);
    EXPECT_EQ(router.Log().Snapshot()[0].HeaderValue("Host"), "127.0.0.2");
    // DevIP still names the camera, so an empty log here proves that the host argument decided
    // where the request went.
    EXPECT_EQ(camera_.Log().Count(), 0u);
}

TEST_F(RequestBytes, NoProxyFromTheEnvironment) {
    // A proxy that would refuse every request, if it were used.
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
    ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
    // Results are stored and checked only after the variables are unset. A fatal assertion in
    // between would leave the proxy set for later tests in the same process.
    const int camera = Call(Family::Camera, "127.0.0.1", port_, "GET", "/a", "").result;
    const int device = Call(Family::Device, "127.0.0.1", port_, "GET", "/a", "").result;
    const int client = Call(Family::Client, "127.0.0.1", port_, "GET", "/a", "").result;
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("ALL_PROXY");
    EXPECT_EQ(camera, 0);
    EXPECT_EQ(device, 0);
    // HttpClient returns the HTTP status on success, where the camera and device calls return 0.
    EXPECT_EQ(client, 200);
    EXPECT_EQ(camera_.Log().Count(), 3u);
}

}  // namespace

// Requests that must never start: a target, host, credential or header
// that could smuggle a second request line or header is refused before a
// byte is sent, and a request whose handle cannot be made ends at once.
#include <gtest/gtest.h>

#include "camsim/camera.h"
#include "common/httpauth.h"
#include "common/httpclient.h"
#include "common/httptransport.h"
#include "http_fixture.h"
#include "qvtest/gbk.h"

namespace {

using httptest::Family;

// The fixture runs a simulated camera that would answer anything, and the first three tests then
// make requests that must fail before they reach it. Proof comes from several sides: the family's
// own error code, an untouched reply, the expected log lines and an empty request log at the
// camera. The two tables at the end call the port and URL parsers directly and need no server.
class Refusals : public httptest::HttpTest {
  protected:
    void SetUp() override {
        HttpTest::SetUp();
        camsim::Route any;
        // As a prefix, "/" matches every target, and the query is ignored. A request that slipped
        // out would therefore get 200 and "ok" and be counted, not fail for some other reason.
        any.prefix = true;
        any.path = "/";
        any.query = camsim::QueryMatch::Ignore;
        any.replies = {camsim::Reply::Text(200, "ok")};
        camera_.AddRoute(any);
        ASSERT_EQ(camera_.Start(), 0);
    }
    camsim::Camera camera_;
};

TEST_F(Refusals, UnsafeTargetHostOrCredentialSendsNothing) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string host;
        std::string path;
        std::string credential;
    };
    // Each row spoils one part and keeps the others valid, so a refusal can come only from that
    // part. The NUL row needs the s suffix: without it the text would end at "/a", a valid target.
    const Case cases[] = {
        {"space in the target", "127.0.0.1", "/a b", ""},
        {"CR LF in the target", "127.0.0.1", "/a\r\nX-Evil: 1", ""},
        {"LF in the target", "127.0.0.1", "/a\nb", ""},
        {"NUL in the target", "127.0.0.1", "/a\0b"s, ""},
        {"control byte in the target", "127.0.0.1", "/a\x01", ""},
        {"DEL in the target", "127.0.0.1", "/a\x7f", ""},
        {"CR LF in the host", "127.0.0.1\r\nX-Evil: 1", "/a", ""},
        {"URL syntax in the host", "evil@127.0.0.1", "/a", ""},
        {"CR LF in the credential", "127.0.0.1", "/a", "YWRtaW46\r\nX-Evil: 1"},
        {"lone LF in the credential", "127.0.0.1", "/a", "YWRt\naW46"},
    };
    for (const Case& c : cases) {
        // Set again for every row, because the credential is program-wide and would otherwise
        // carry over from the row before.
        SetHttpAuthorization(c.credential.c_str());
        for (Family family : {Family::Camera, Family::Router, Family::Device, Family::Client}) {
            if (family == Family::Client && !c.credential.empty()) {
                continue;  // the client's credential is Base64 of its own
            }
            SCOPED_TRACE(std::string(c.name) + " / " + httptest::FamilyName(family));
            const httptest::CallResult r =
                httptest::Call(family, c.host, camera_.PortText(), "GET", c.path, "", "kept");
            // The families report the same refusal differently: -2 for the device, a named code
            // for the client and -1 for the camera and router.
            const int want = family == Family::Device   ? -2
                             : family == Family::Client ? qvcommon::kHttpErrNoRequest
                                                        : -1;
            EXPECT_EQ(r.result, want);
            EXPECT_EQ(r.reply, "kept");
            EXPECT_TRUE(TakeLogLines().empty());
        }
    }
    // One check after the loops covers every row, since the camera's log is never cleared in
    // between.
    EXPECT_EQ(camera_.Log().Count(), 0u);
    EXPECT_TRUE(camera_.Log().Strays().empty());
}

TEST_F(Refusals, ClientHeaderWithALoneLineBreakOrNoNameSendsNothing) {
    for (const char* header :
         {"X-A: 1\rX-B: 2\r\n", "X-A: 1\nX-B: 2\r\n", "no colon here\r\n", ": no name\r\n"}) {
        SCOPED_TRACE(header);
        HttpClient client("127.0.0.1", "admin", "", nullptr, camera_.Port());
        // A bad header shows only when a request is made, so both Get and Post are tried on the
        // same client. The four texts cover a lone CR, a lone LF, a missing colon and an empty
        // name.
        client.AppendHeader(header);
        std::string reply;
        EXPECT_EQ(client.Get("/a", &reply), qvcommon::kHttpErrNoRequest);
        EXPECT_EQ(client.Post("/a", "x=1", &reply), qvcommon::kHttpErrNoRequest);
    }
    // The agent text goes into the request's headers too, so a line break in it must stop the
    // request just as one in an added header does.
    HttpClient agent("127.0.0.1", "admin", "", "agent\r\nX-Evil: 1", camera_.Port());
    std::string reply;
    EXPECT_EQ(agent.Get("/a", &reply), qvcommon::kHttpErrNoRequest);
    EXPECT_EQ(camera_.Log().Count(), 0u);
}

TEST_F(Refusals, NoHandleEndsTheRequestWithItsCode) {
    // Only the device family logs this failure. Its code is -1 here but -2 for a refused target,
    // so the two causes can be told apart.
    const struct {
        Family family;
        int result;
        std::vector<std::string> lines;
    } cases[] = {
        {Family::Camera, -1, {}},
        {Family::Router, -1, {}},
        {Family::Device,
         -1,
         {"IP:127.0.0.1, PORT:" + camera_.PortText() + ", GetHttpConnection Error = 8", ""}},
        {Family::Client, qvcommon::kHttpErrNoRequest, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(httptest::FamilyName(c.family));
        // Armed anew for each row with a count of one, so that each family meets exactly one
        // failure.
        qvcommon::test::FailNextHttpHandles(1);
        const httptest::CallResult r =
            httptest::Call(c.family, "127.0.0.1", camera_.PortText(), "GET", "/a", "", "kept");
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.reply, "kept");
        const std::vector<std::string> lines = TakeLogLines();
        EXPECT_EQ(std::vector<qvtest::Gbk>(lines.begin(), lines.end()),
                  std::vector<qvtest::Gbk>(c.lines.begin(), c.lines.end()));
    }
    EXPECT_EQ(camera_.Log().Count(), 0u);
}

TEST(PortFromText, LeadingDigitsIntoSixteenBits) {
    // Reading stops at the first character that is not a digit, and a leading space or sign gives
    // 0. The number is then cut to its low sixteen bits: 70000 - 65536 = 4464, and 65536 becomes
    // 0. A number too long for the wider type stops at that type's largest value, whose low
    // sixteen bits are 65535. SplitHostPort, in contrast, refuses a port out of range.
    const struct {
        const char* text;
        uint16_t port;
    } cases[] = {
        {"80", 80},   {"8080", 8080},  {"554abc", 554}, {"", 0},
        {"abc", 0},   {" 80", 0},      {"-1", 0},       {"65535", 65535},
        {"65536", 0}, {"70000", 4464}, {"000081", 81},  {"99999999999999999999", 65535},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qvcommon::PortFromText(c.text), c.port) << c.text;
    }
}

// The one split behind the platform's form POST and the redirects it
// follows: a URL of another scheme must be told from a malformed one (the
// POST reports them differently), and an IPv6 host reaches the transport
// without its brackets.
TEST(SplitHttpsUrl, HostPortAndTargetOfHttpsOnly) {
    using namespace std::string_literals;
    using qvcommon::HttpsUrlSplit;
    // Without a port the result is 443, and without a path the target is "/". A double slash and
    // the query stay in the target unchanged. A text with no scheme at all, such as "/a/b", is
    // malformed, while a URL with another scheme is NotHttps.
    const struct {
        std::string url;
        HttpsUrlSplit result;
        const char* host;
        uint16_t port;
        const char* target;
    } cases[] = {
        {"https://example.com/a/b", HttpsUrlSplit::Ok, "example.com", 443, "/a/b"},
        {"https://example.com:8443//a?x=1&y=2", HttpsUrlSplit::Ok, "example.com", 8443,
         "//a?x=1&y=2"},
        {"https://[::1]:9443/p", HttpsUrlSplit::Ok, "::1", 9443, "/p"},
        {"https://127.0.0.1", HttpsUrlSplit::Ok, "127.0.0.1", 443, "/"},
        {"http://example.com/a", HttpsUrlSplit::NotHttps, "", 443, ""},
        {"ftp://example.com/a", HttpsUrlSplit::NotHttps, "", 443, ""},
        {"qv://example.com/a", HttpsUrlSplit::NotHttps, "", 443, ""},
        {"", HttpsUrlSplit::Malformed, "", 443, ""},
        {"/a/b", HttpsUrlSplit::Malformed, "", 443, ""},
        {"https://exa mple.com/", HttpsUrlSplit::Malformed, "", 443, ""},
        {"https://example.com/a\0b"s, HttpsUrlSplit::Malformed, "", 443, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        qvcommon::HttpsUrlParts parts;
        // The old value shows that a failed split clears the host, so a caller cannot go on with
        // the host of an earlier URL.
        parts.host = "stale";
        EXPECT_EQ(qvcommon::SplitHttpsUrl(c.url, parts), c.result);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.target, c.target);
    }
}

}  // namespace

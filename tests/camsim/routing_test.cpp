// How the simulator finds a route: method, path without regard to case,
// relative targets, queries, prefixes, the newest route first, 404 pages,
// and the request log it keeps on the way.
#include <gtest/gtest.h>

#include "camsim/camera.h"
#include "raw_client.h"

namespace {

using camsimtest::Exchange;
using camsimtest::Get;

// The tests send raw HTTP text to a running camera and compare the status line or body that comes
// back. SetUp registers all the routes before Start and gives each its own body text, so the body
// alone tells which route was chosen. Most requests go through Exchange, while the keep-alive test
// drives a RawClient to hold one connection open. The later tests also read the camera's log,
// where parsed requests and stray bytes are kept apart.
std::string BodyOf(const std::string& reply) {
    const size_t at = reply.find("\r\n\r\n");
    // A reply without a blank line gives a marker that no route uses as its body, so a lost reply
    // cannot pass for an empty one. The 4 skips the CR LF CR LF itself.
    return at == std::string::npos ? "<no reply>" : reply.substr(at + 4);
}

class CamsimRouting : public testing::Test {
  protected:
    void SetUp() override {
        // Exact is the default, so the query counts as part of the match unless a route asks for
        // Ignore.
        auto add = [&](const char* method, const char* path, const char* body,
                       camsim::QueryMatch query = camsim::QueryMatch::Exact) {
            camera_.AddRoute(
                camsim::Route::Scripted(method, path, {camsim::Reply::Text(200, body)}, query));
        };
        add("GET", "/NetSDK/System/deviceInfo", "info");
        add("PUT", "/NetSDK/System/deviceInfo", "put");
        // This route lacks the leading slash, yet a request for /netsdk/factory?cmd=BATTERY_TEST
        // must find it. The next route has the same path, so only the value of cmd tells the two
        // apart.
        add("GET", "netsdk/factory?cmd=BATTERY_TEST", "battery");
        add("GET", "/netsdk/factory?cmd=KEY_TEST", "key");
        // An empty method accepts the request's own method; the table below tries it with DELETE.
        add("", "/any", "any method");
        add("GET", "/search", "searched", camsim::QueryMatch::Ignore);
        camsim::Route stream =
            camsim::Route::Scripted("GET", "/livestream/", {camsim::Reply::Text(200, "stream")},
                                    camsim::QueryMatch::Ignore);
        // Scripted takes no prefix argument, so the flag is set on the route before AddRoute gets
        // it. With it /livestream/ matches /livestream/11, and Ignore lets the query of that
        // request through.
        stream.prefix = true;
        camera_.AddRoute(stream);
        // The order of these two lines matters: both match the same request, and the test expects
        // the body of the one added last.
        add("GET", "/override", "old");
        add("GET", "/override", "new");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test talks to a
        // camera that failed to start.
        ASSERT_EQ(camera_.Start(), 0);
    }
    std::string BodyFor(const std::string& request) {
        return BodyOf(Exchange(camera_.Port(), request));
    }
    camsim::Camera camera_;
};

TEST_F(CamsimRouting, FindsTheRouteOfEachRequest) {
    const struct {
        const char* name;
        std::string request;
        const char* body;
    } cases[] = {
        {"exact", Get("/NetSDK/System/deviceInfo"), "info"},
        {"other case", Get("/netsdk/system/DEVICEINFO"), "info"},
        {"by method",
         "PUT /NetSDK/System/deviceInfo HTTP/1.1\r\nContent-Length: 2\r\n"
         "Connection: close\r\n\r\n{}",
         "put"},
        {"relative target", Get("NetSDK/System/deviceInfo"), "info"},
        {"route written relative", Get("/netsdk/factory?cmd=BATTERY_TEST"), "battery"},
        {"relative with query", Get("netsdk/factory?cmd=KEY_TEST"), "key"},
        {"any method", "DELETE /any HTTP/1.1\r\nConnection: close\r\n\r\n", "any method"},
        {"query ignored", Get("/search?q=1&r=2"), "searched"},
        {"prefix", Get("/livestream/11?action=play&media=video_audio_data"), "stream"},
        {"newest route wins", Get("/override"), "new"},
    };
    // The trace names the failing row, and EXPECT lets the remaining rows run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BodyFor(c.request), c.body);
    }
}

TEST_F(CamsimRouting, UnmatchedRequestsGetA404PageOfSeveralLines) {
    // The misses are an unknown path, an unknown cmd, a query left out where the routes have one,
    // and a query added where the route has none. The last two show that Exact works in both
    // directions.
    const char* misses[] = {"/nothing", "/netsdk/factory?cmd=OTHER", "/netsdk/factory",
                            "/NetSDK/System/deviceInfo?x=1"};
    for (const char* target : misses) {
        SCOPED_TRACE(target);
        const std::string reply = Exchange(camera_.Port(), Get(target));
        EXPECT_EQ(reply.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << reply;
        // The count runs over the whole reply, so the line feeds of the header lines are part of
        // the eight.
        EXPECT_GE(std::count(reply.begin(), reply.end(), '\n'), 8);
    }
    // The path has GET and PUT routes, so only the method prevents a match, and the answer is
    // still 404 rather than 405.
    const std::string post = Exchange(
        camera_.Port(), "POST /NetSDK/System/deviceInfo HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(post.rfind("HTTP/1.1 404", 0), 0u) << "a method without a route";
}

TEST_F(CamsimRouting, LogKeepsEachRequestAsReceived) {
    const std::string request =
        "PUT netsdk/x?a=b HTTP/1.1\r\nHost: 127.0.0.1\r\nX-One: 1\r\nx-one:  2 \r\n"
        "Content-Length: 5\r\nConnection: close\r\n\r\nhello";
    Exchange(camera_.Port(), request);
    // The entry may arrive after the exchange has returned, so the test waits for it; indexing an
    // empty snapshot would be undefined.
    ASSERT_TRUE(camera_.Log().WaitForCount(1, 2000));
    const camsim::Request r = camera_.Log().Snapshot()[0];
    EXPECT_EQ(r.raw, request);
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.target, "netsdk/x?a=b") << "logged as received";
    EXPECT_EQ(r.Path(), "/netsdk/x");
    EXPECT_EQ(r.Query(), "a=b");
    // Repeated names stay separate entries in order of arrival: Host, X-One, x-one,
    // Content-Length, Connection. Index 2 is therefore the second of the pair, with its case kept
    // and the spaces around its value removed.
    ASSERT_EQ(r.headers.size(), 5u);
    EXPECT_EQ(r.headers[2].name, "x-one");
    EXPECT_EQ(r.headers[2].value, "2");
    EXPECT_EQ(r.HeaderCount("X-ONE"), 2);
    EXPECT_EQ(r.body, "hello");
    EXPECT_EQ(r.connection, 1u);
    EXPECT_EQ(r.peer.rfind("127.0.0.1:", 0), 0u);
    EXPECT_FALSE(camera_.Log().WaitForCount(2, 50)) << "the wait is bounded";
}

TEST_F(CamsimRouting, KeepAliveServesSeveralRequestsOnOneConnection) {
    camsimtest::RawClient client;
    ASSERT_EQ(client.Connect(camera_.Port()), 0);
    // Both requests leave in one send, so the camera must keep the bytes after the first blank
    // line and parse them as the next request. Neither asks for the connection to be closed.
    ASSERT_TRUE(client.Send("GET /any HTTP/1.1\r\n\r\nGET /search?x HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(BodyOf(client.ReadReply()), "any method");
    EXPECT_EQ(BodyOf(client.ReadReply()), "searched");
    // A stray CR LF after a request: no part of any request, so it is kept.
    ASSERT_TRUE(client.Send("GET /override HTTP/1.1\r\n\r\n\r\n"));
    EXPECT_EQ(BodyOf(client.ReadReply()), "new");
    client.Close();
    const auto log = camera_.Log().Snapshot();
    // The extra CR LF adds no fourth entry, and the equal connection numbers show that the first
    // and last request shared a connection.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].connection, log[2].connection);
    ASSERT_TRUE(camera_.Log().WaitForStrays(1, 2000));
    const auto strays = camera_.Log().Strays();
    ASSERT_EQ(strays.size(), 1u) << "the CR LF after the last request";
    EXPECT_EQ(strays[0].bytes, "\r\n");
}

TEST_F(CamsimRouting, MalformedRequestsGet400AndAreKeptAsStray) {
    const struct {
        const char* name;
        const char* request;
    } cases[] = {
        {"no version", "GET /a\r\n\r\n"},
        {"header without colon", "GET /a HTTP/1.1\r\nbroken\r\n\r\n"},
        {"chunked body", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"bad length", "POST /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n"},
        {"two lengths", "POST /a HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Exchange(camera_.Port(), c.request).rfind("HTTP/1.1 400", 0), 0u);
    }
    EXPECT_EQ(camera_.Log().Count(), 0u);
    // One stray record per malformed request: five rows give five records, and none of them
    // reaches the request log.
    EXPECT_EQ(camera_.Log().Strays().size(), std::size(cases));
}

}  // namespace

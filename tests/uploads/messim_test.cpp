// The MES simulator itself: its form decoder, its answer order, and what it
// does with requests a station would never send.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "messim/scenario.h"
#include "messim/server.h"

namespace {

// Sends raw bytes and returns what came back before the peer closed or
// 200 ms of silence.
std::string Exchange(uint16_t port, const std::string& bytes) {
    // Each call opens its own connection, so one exchange leaves nothing behind for the next.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        // The empty text makes a caller that searches the reply fail its check.
        return {};
    }
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // The limit of 200,000 microseconds counts for each recv anew, so a reply that arrives in
    // pieces is not cut off as long as the gaps stay short.
    timeval tv{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string reply;
    char buf[4096];
    ssize_t n;
    // Zero means the peer closed, a negative value means an error or the timeout; both end the
    // loop with what has been read so far.
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
        reply.append(buf, static_cast<size_t>(n));
        // The end of the headers plus a closing brace means a JSON reply is complete, which saves
        // the wait for silence if the peer keeps the connection open. It holds for flat objects
        // only; a nested one could be cut at its first brace.
        if (reply.find("\r\n\r\n") != std::string::npos && reply.find('}') != std::string::npos) {
            break;
        }
    }
    ::close(fd);
    return reply;
}

// A form POST as the station sends it; `type` empty: no Content-Type line.
std::string Post(const std::string& path, const std::string& body,
                 const std::string& type = "application/x-www-form-urlencoded") {
    // The path goes out as given and must bring its own leading slash. Content-Length is taken
    // from the body, so these requests are always complete.
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\n" +
           (type.empty() ? "" : "Content-Type: " + type + "\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(MesSim, FormDecoder) {
    EXPECT_EQ(messim::FormDecode("a+b%26c%3D"), "a b&c=");
    EXPECT_EQ(messim::FormDecode("%zz%4"), "%zz%4");  // not escapes: kept
    // A name without "=" gets an empty value, the empty piece between the two "&" is dropped, and
    // "=x" is kept under an empty name.
    const messim::Fields want = {{"a", "1"}, {"b", ""}, {"", "x"}};
    EXPECT_EQ(messim::DecodeForm("a=1&b&&=x"), want);
}

// A scripted action is answered from its script, an action with accepted pairs passes only for
// those pairs, and another known action passes.
TEST(MesSim, AnswersByScriptThenTableThenPass) {
    messim::Server mes;
    // Given without the leading slash, the path still matches requests for "/api/mes".
    mes.SetPath("api/mes");
    mes.Accept("CheckRoute", "SN1", "ST");
    mes.Script("BindData", {messim::Answer::With(500), messim::Answer::With(200, "NG", "m")});
    ASSERT_EQ(mes.Start(), 0);
    struct Case {
        const char* name;
        std::string request;
        const char* expect;
    };
    // The order matters for the two BindData cases: the first takes the scripted 500, the second
    // the NG that follows it. CheckRoute has an accepted pair, so SN1 at station S2 is refused,
    // while Save2NextStation has none and passes.
    const Case cases[] = {
        {"accepted pair", Post("/api/mes", "action=CheckRoute&Sn=SN1&Station=ST"),
         "{\"res\":\"PASS\""},
        {"other station", Post("/api/mes", "action=CheckRoute&Sn=SN1&Station=S2"),
         "{\"res\":\"NG\""},
        {"script first", Post("/api/mes", "action=BindData"), "HTTP/1.1 500"},
        {"script last repeats", Post("/api/mes", "action=BindData"),
         "\"res\":\"NG\",\"msg\":\"m\""},
        {"untabled action", Post("/api/mes", "action=Save2NextStation"), "{\"res\":\"PASS\""},
        {"unknown action", Post("/api/mes", "action=Nope"), "{\"res\":\"NG\""},
        {"other path", Post("/api/other", "action=CheckRoute"), "HTTP/1.1 404"},
        {"GET", "GET /api/mes HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404"},
        {"path case counts", Post("/API/mes", "action=CheckRoute"), "HTTP/1.1 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(Exchange(mes.Port(), c.request).find(c.expect), std::string::npos);
    }
    // Requests answered with 404 are recorded too, so the count equals the number of cases.
    EXPECT_EQ(mes.Requests().size(), std::size(cases));
}

// Hostile peers: nothing a client sends may stop the simulator.
TEST(MesSim, HostilePeers) {
    messim::Server mes;
    ASSERT_EQ(mes.Start(), 0);
    // Among these are a length far beyond the one byte sent, percent signs without hex digits, and
    // 70,000 bytes without a line end.
    const std::string hostile[] = {
        "",
        "\r\n\r\n",
        "POST /api/mes HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\nx",
        "POST /api/mes HTTP/1.1\r\nContent-Length: 5\r\n\r\n%%%%%",
        std::string(70000, 'A'),
        "POST /api/mes HTTP/1.1\r\nContent-Length: 3\r\n\r\n\0\0\0",
    };
    for (const std::string& bytes : hostile) {
        // The reply does not matter here; what counts is that the simulator still answers
        // afterwards.
        Exchange(mes.Port(), bytes);
    }
    // A normal request closes the test. No pair was accepted beforehand, so a route check passes
    // for any serial.
    EXPECT_NE(Exchange(mes.Port(), Post("/api/mes", "action=CheckRoute&Sn=A")).find("PASS"),
              std::string::npos);
}

// The MES reads a body as a form only under the form media type, as a web
// framework does: the same body as another type, or untyped, names no
// action and no camera.
TEST(MesSim, BodyIsAFormOnlyUnderTheFormType) {
    messim::Server mes;
    mes.SetPath("api/mes");
    ASSERT_EQ(mes.Start(), 0);
    const std::string body = "Device=D&Station=ST&action=CheckRoute&Sn=SN1";
    // The media type is compared without regard to letter case and without its parameters, but as
    // a whole: one more letter at the end makes it another type.
    const struct {
        const char* type;
        bool read;
    } cases[] = {
        {"application/x-www-form-urlencoded", true},
        {"Application/X-WWW-Form-Urlencoded; charset=UTF-8", true},
        {"", false},
        {"text/plain", false},
        {"application/json", false},
        {"application/x-www-form-urlencodedx", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string reply = Exchange(mes.Port(), Post("/api/mes", body, c.type));
        // No action is read from a body of another type, so it gets the NG of an unknown action.
        EXPECT_NE(reply.find(c.read ? "\"res\":\"PASS\"" : "\"res\":\"NG\""), std::string::npos)
            << reply;
        const auto requests = mes.Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().Field("Sn"), c.read ? "SN1" : "");
        // The raw body is recorded even when it was not decoded.
        EXPECT_EQ(requests.back().body, body);
    }
}

TEST(MesSim, Scenario) {
    messim::Server mes;
    messim::Place place;
    std::string error;
    EXPECT_FALSE(messim::ApplyScenario("[]", mes, place, error));
    EXPECT_FALSE(messim::ApplyScenario("{\"address\":\"10.0.0.1\"}", mes, place, error));
    EXPECT_FALSE(
        messim::ApplyScenario("{\"actions\":{\"X\":{\"replies\":[1]}}}", mes, place, error));
    // One call feeds two places: path and replies go into the simulator, address and port into
    // place, which the caller then hands to Start.
    ASSERT_TRUE(messim::ApplyScenario(
        "{\"port\":0,\"path\":\"/p\",\"actions\":{\"CheckRoute\":{\"replies\":[{\"status\":200,"
        "\"res\":\"NG\",\"msg\":\"x\"}]}}}",
        mes, place, error))
        << error;
    ASSERT_EQ(mes.Start(place.address, place.port), 0);
    // An unscripted CheckRoute would pass, so the NG at "/p" proves that both the path and the
    // script were taken over.
    EXPECT_NE(Exchange(mes.Port(), Post("/p", "action=CheckRoute")).find("\"NG\""),
              std::string::npos);
}

}  // namespace

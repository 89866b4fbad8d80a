// LAN discovery: the request-to-reply function over a table of requests
// (replies compared byte for byte), and the responder of a running library
// over real UDP on loopback (the discovery port moved to one of the
// system's choice): the serial rule, the cloud ID before and after the
// login, cut requests, silence, and a port it cannot bind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "cloud_fixture.h"
#include "discover.h"
#include "discover_reply.h"
#include "pd_log.h"
#include "pd_test_util.h"
#include "pd_tunables.h"
#include "soup.h"
#include "udxa_internal.h"

namespace {

DiscoverSnapshot Snapshot(const char* cloud_id = "PD01") {
    DiscoverSnapshot s;
    std::memset(&s, 0, sizeof(s));
    std::snprintf(s.cloud_id, sizeof(s.cloud_id), "%s", cloud_id);
    std::snprintf(s.serial, sizeof(s.serial), "SN00012345");
    std::snprintf(s.hw_version, sizeof(s.hw_version), "HW-2");
    std::snprintf(s.vendor, sizeof(s.vendor), "Acme");
    s.channels = 4;
    s.remote_playback = true;
    s.remote_setup = false;
    s.udx_port = 40000;
    s.ltcp_port = 64444;
    return s;
}

// The reply for a request, "" for none, "FAILED" for an error result.
std::string Answer(const std::string& request, const DiscoverSnapshot& state = Snapshot()) {
    char out[kDiscoverReplySize];
    int n = DiscoverReply(request.data(), request.size(), state, out, sizeof(out));
    if (n < 0) {
        return "FAILED";
    }
    EXPECT_LT(n, static_cast<int>(kDiscoverReplySize));
    return std::string(out, static_cast<size_t>(n));
}

std::string Reply(const std::string& id, const std::string& caps, uint16_t udx = 40000,
                  uint16_t ltcp = 64444) {
    return "<SOUP version=\"1.1\">\n\t<Discover taviid=\"" + id +
           "\" ch=\"4\" version=\"HW-2+0.6.4\" vendor=\"Acme\" " + caps +
           ">\n\t\t<transfer name=\"udx\" version=\"1.0\" port=\"" + std::to_string(udx) +
           "\" />\n\t\t<transfer name=\"ltcp\" version=\"1.0\" port=\"" + std::to_string(ltcp) +
           "\" />\n\t</Discover>\n</SOUP>";
}

std::string ErrorReply(const std::string& id) {
    return "<SOUP version=\"1.1\">\n\t<Discover taviid=\"" + id +
           "\" error_msg=\"invalid discover msg\" />\n</SOUP>";
}

TEST(DiscoverReply, RequestTable) {
    struct Row {
        std::string request;
        std::string reply;
    };
    const Row rows[] = {
        // The serial rule: the first occurrence must end the serial number.
        {"<SOUP><Discover taviid=\"12345\"/></SOUP>", Reply("PD01", "")},
        {"<SOUP><Discover taviid=\"SN00012345\"/></SOUP>", Reply("PD01", "")},
        {"<SOUP><Discover taviid=\"\"/></SOUP>", Reply("PD01", "")},
        {"<SOUP><Discover taviid=\"SN000\"/></SOUP>", ""},
        {"<SOUP><Discover taviid=\"123456\"/></SOUP>", ""},
        {"<SOUP><Discover taviid=\"x\"/></SOUP>", ""},
        // Optional attributes only when asked; their values are not read.
        {"<SOUP><Discover taviid=\"\" remote_playback=\"\"/></SOUP>",
         Reply("PD01", "remote_playback=\"true\" ")},
        {"<SOUP><Discover remote_setup=\"1\" taviid=\"45\"/></SOUP>",
         Reply("PD01", "remote_setup=\"false\" ")},
        {"<SOUP><Discover taviid=\"\" remote_setup=\"no\" remote_playback=\"no\"/></SOUP>",
         Reply("PD01", "remote_playback=\"true\" remote_setup=\"false\" ")},
        // The root's name is not looked at; the first child must be Discover.
        {"<x><Discover taviid=\"\">text</Discover><y/></x>", Reply("PD01", "")},
        {"<SOUP><Other/><Discover taviid=\"\"/></SOUP>", ""},
        {"<SOUP></SOUP>", ""},
        {"<SOUP/>", ""},
        {"<SOUP><Discover/></SOUP>", ""},
        {"<SOUP><Discover taviId=\"\"/></SOUP>", ""},
        // Not well-formed: the error reply.
        {"", ErrorReply("PD01")},
        {"hello", ErrorReply("PD01")},
        {"<SOUP><Discover taviid=\"\"/>", ErrorReply("PD01")},
        {"<SOUP><Discover taviid=\"\"/></SOUP><more/>", ErrorReply("PD01")},
        // A zero byte ends the text.
        {std::string("<SOUP><Discover taviid=\"\"/></SOUP>\0<x", 37), Reply("PD01", "")},
        // A device's own answers are no requests: answering them would let
        // one datagram with a forged sender bounce between two devices (or
        // a device and an echo service) for ever.
        {Reply("", ""), ""},
        {Reply("", "remote_playback=\"true\" "), ""},
        {ErrorReply(""), ""},
        {"<SOUP><Discover taviid=\"\" ch=\"1\"/></SOUP>", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Answer(row.request), row.reply) << row.request;
    }
}

TEST(DiscoverReply, SerialWhoseEndRepeatsAnEarlierPartIsNotFound) {
    DiscoverSnapshot state = Snapshot("");
    std::snprintf(state.serial, sizeof(state.serial), "ABCABC");
    EXPECT_EQ(Answer("<SOUP><Discover taviid=\"ABC\"/></SOUP>", state), "");
    EXPECT_EQ(Answer("<SOUP><Discover taviid=\"CABC\"/></SOUP>", state), Reply("", ""));
    EXPECT_EQ(Answer("<SOUP><Discover taviid=\"\"/></SOUP>", state), Reply("", ""))
        << "before the login the cloud ID is empty";
}

// The longest texts the snapshot can hold still give a whole reply.
TEST(DiscoverReply, MaximalTextsGiveAWholeReply) {
    DiscoverSnapshot state = Snapshot(std::string(63, 'C').c_str());
    std::snprintf(state.serial, sizeof(state.serial), "%s", std::string(31, 'S').c_str());
    std::snprintf(state.hw_version, sizeof(state.hw_version), "%s", std::string(31, 'H').c_str());
    std::snprintf(state.vendor, sizeof(state.vendor), "%s", std::string(31, 'V').c_str());
    state.channels = INT_MIN;
    state.remote_setup = true;
    state.udx_port = 65535;
    state.ltcp_port = 65535;
    std::string reply = Answer(
        "<SOUP><Discover taviid=\"\" remote_playback=\"\" remote_setup=\"\"/></SOUP>", state);
    EXPECT_EQ(reply, "<SOUP version=\"1.1\">\n\t<Discover taviid=\"" + std::string(63, 'C') +
                         "\" ch=\"-2147483648\" version=\"" + std::string(31, 'H') +
                         "+0.6.4\" vendor=\"" + std::string(31, 'V') +
                         "\" remote_playback=\"true\" remote_setup=\"true\" >\n\t\t<transfer "
                         "name=\"udx\" version=\"1.0\" port=\"65535\" />\n\t\t<transfer "
                         "name=\"ltcp\" version=\"1.0\" port=\"65535\" />\n\t</Discover>\n</SOUP>");
    EXPECT_LT(reply.size(), 400u);
}

TEST(DiscoverReply, NullArgumentsFail) {
    char out[kDiscoverReplySize];
    EXPECT_EQ(DiscoverReply(nullptr, 3, Snapshot(), out, sizeof(out)), -1);
    EXPECT_EQ(DiscoverReply("<a/>", 4, Snapshot(), nullptr, 0), -1);
}

// A UDP client of the responder on loopback.
class Asker {
  public:
    Asker() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local = pdtest::Address("127.0.0.1", 0);
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    }
    ~Asker() { close(fd_); }
    Asker(const Asker&) = delete;
    Asker& operator=(const Asker&) = delete;

    bool Send(uint16_t port, const std::string& request) {
        sockaddr_in to = pdtest::Address("127.0.0.1", port);
        return sendto(fd_, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to),
                      sizeof(to)) == static_cast<ssize_t>(request.size());
    }
    // The next reply within ms, "" when none came.
    std::string Next(int ms = 5000) {
        pollfd pfd = {fd_, POLLIN, 0};
        if (poll(&pfd, 1, ms) <= 0) {
            return "";
        }
        char buf[2048];
        ssize_t n = recv(fd_, buf, sizeof(buf), 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    }

  private:
    int fd_ = -1;
};

class DiscoverTest : public pdtest::CloudFixture {
  protected:
    void StartDevice() {
        record_ = host_.Record();
        std::snprintf(record_.SerialNo, sizeof(record_.SerialNo), "SN00012345");
        record_.MaxCh = 4;
        record_.OnRemoteSetup = [](void*, const void*, int32_t, char*, int32_t) -> int32_t {
            return 0;
        };
        ASSERT_EQ(P2PSDKInit(&record_), 0);
        ASSERT_TRUE(pdtest::WaitUntil([&] { return Udxa()->discover_port.load() != 0; }));
        port_ = Udxa()->discover_port.load();
    }
    std::string Expected(const std::string& id, const std::string& caps) {
        return "<SOUP version=\"1.1\">\n\t<Discover taviid=\"" + id +
               "\" ch=\"4\" version=\"HW-2+0.6.4\" vendor=\"Acme\" " + caps +
               ">\n\t\t<transfer name=\"udx\" version=\"1.0\" port=\"" +
               std::to_string(Udxa()->udx_port.load()) +
               "\" />\n\t\t<transfer name=\"ltcp\" version=\"1.0\" port=\"" +
               std::to_string(SoupLocalTcpPortForTest(PdRunningSoupForTest())) +
               "\" />\n\t</Discover>\n</SOUP>";
    }
    uint16_t port_ = 0;
};

// Over UDP: answered or not by the serial rule, the optional attributes,
// the error reply for cut and broken requests, silence for the rest (a
// valid request behind each silent one shows nothing came before it).
TEST_F(DiscoverTest, RespondsOverUdpByTheRules) {
    cloud_.SetLoginMode(pdcloud::FakeCloud::LoginMode::kSilent);
    StartDevice();
    Asker asker;
    const std::string valid = "<SOUP><Discover taviid=\"12345\"/></SOUP>";
    ASSERT_TRUE(asker.Send(port_, valid));
    EXPECT_EQ(asker.Next(), Expected("", "")) << "taviid is empty before the login";
    ASSERT_TRUE(asker.Send(port_, "<SOUP><Discover taviid=\"\" remote_setup=\"\"/></SOUP>"));
    EXPECT_EQ(asker.Next(), Expected("", "remote_setup=\"true\" "));
    for (const std::string& silent : {std::string("<SOUP><Discover taviid=\"SN000\"/></SOUP>"),
                                      std::string("<SOUP><Hello/></SOUP>"), std::string("<SOUP/>"),
                                      std::string("<SOUP><Discover/></SOUP>")}) {
        ASSERT_TRUE(asker.Send(port_, silent));
        ASSERT_TRUE(asker.Send(port_, valid));
        EXPECT_EQ(asker.Next(), Expected("", "")) << silent;
    }
    // A 300-byte request is cut at 256 bytes: no longer well-formed.
    std::string long_request =
        "<SOUP><Discover taviid=\"12345\" pad=\"" + std::string(300, 'p') + "\"/></SOUP>";
    for (const std::string& broken : {std::string(), std::string("not xml"), long_request,
                                      std::string("<SOUP><Discover taviid=\"\"/></SOUP><x/>")}) {
        ASSERT_TRUE(asker.Send(port_, broken));
        EXPECT_EQ(asker.Next(), ErrorReply("")) << broken.size();
    }
}

TEST_F(DiscoverTest, ReplyCarriesTheCloudIdAfterTheLogin) {
    StartDevice();
    ASSERT_TRUE(host_.WaitCount("online", 1));
    Asker asker;
    ASSERT_TRUE(asker.Send(port_, "<SOUP><Discover taviid=\"\"/></SOUP>"));
    EXPECT_EQ(asker.Next(), Expected("PDCLOUD0001", ""));
    ASSERT_TRUE(asker.Send(port_, "x"));
    EXPECT_EQ(asker.Next(), ErrorReply("PDCLOUD0001"));
}

// An echo service in front of the responder: the device's answer and its
// error answer come back to it and get no answer of their own (the marker
// request behind each shows that nothing came before its reply).
TEST_F(DiscoverTest, AnswersThatComeBackAreNotAnswered) {
    cloud_.SetLoginMode(pdcloud::FakeCloud::LoginMode::kSilent);
    StartDevice();
    Asker asker;
    const std::string marker = "<SOUP><Discover taviid=\"\" remote_setup=\"\"/></SOUP>";
    for (const std::string& request :
         {std::string("<SOUP><Discover taviid=\"\"/></SOUP>"), std::string("x")}) {
        ASSERT_TRUE(asker.Send(port_, request));
        std::string answer = asker.Next();
        ASSERT_FALSE(answer.empty()) << request;
        ASSERT_TRUE(asker.Send(port_, answer));  // echoed
        ASSERT_TRUE(asker.Send(port_, marker));
        EXPECT_EQ(asker.Next(), Expected("", "remote_setup=\"true\" ")) << request;
    }
}

// A sender that is no single host (a forged broadcast, multicast or "any"
// address, or port 0) gets no answer: the answer would go to every host.
// That includes a network's own broadcast address, which looks like a
// host's: 127.255.255.255 is loopback's (the kernel's local routes).
TEST_F(DiscoverTest, SendersThatAreNoSingleHostGetNoAnswer) {
    StartDevice();
    const std::string request = "<SOUP><Discover taviid=\"\"/></SOUP>";
    struct Row {
        const char* ip;
        uint16_t port;
        bool answered;
    };
    const Row rows[] = {{"127.0.0.1", 5000, true},        {"0.0.0.0", 5000, false},
                        {"255.255.255.255", 5000, false}, {"224.0.0.1", 5000, false},
                        {"239.255.255.250", 1900, false}, {"240.0.0.1", 5000, false},
                        {"127.0.0.1", 0, false},          {"127.255.255.255", 5000, false},
                        {"127.0.0.2", 5000, true}};
    for (const Row& row : rows) {
        sockaddr_in from = pdtest::Address(row.ip, row.port);
        std::vector<std::string> lines;
        {
            pdtest::LogCapture log;
            P2PSDKSetLogLevel(7);
            // No socket: whatever is decided, nothing leaves the test.
            EXPECT_EQ(do_discover_response(-1, &from, request.data(), request.size(), Udxa()), 0);
            P2PSDKSetLogLevel(6);
            lines = log.Lines();
        }
        bool answered = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("Discover Response: sz:") != std::string::npos;
        });
        EXPECT_EQ(answered, row.answered) << row.ip << ":" << row.port;
    }
}

// A discovery port held by a socket without address reuse: the bind line,
// the thread keeps waiting for the stop, and the stop is clean.
TEST_F(DiscoverTest, PortHeldElsewhereIsLoggedAndTheStopIsClean) {
    int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = pdtest::Address("0.0.0.0", 0);
    socklen_t len = sizeof(local);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&local), &len), 0);
    PdSetDiscoverPortForTest(ntohs(local.sin_port));
    int threads = pdtest::BaselineThreads();
    std::vector<std::string> lines;
    {
        pdtest::LogCapture log;
        P2PSDKSetLogLevel(7);
        record_ = host_.Record();
        ASSERT_EQ(P2PSDKInit(&record_), 0);
        ASSERT_TRUE(pdtest::WaitUntil([&] { return Udxa()->discover_bind.load() == -1; }));
        PdSetDiscoverPortForTest(0);
        ASSERT_EQ(P2PSDKDeinit(), 0);
        P2PSDKSetLogLevel(6);
        lines = log.Lines();
    }
    close(holder);
    EXPECT_EQ(pdtest::SettledThreads(threads), threads);
    auto bind_line = std::find(lines.begin(), lines.end(),
                               "[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] Discover socket bind failed!");
    auto deinit = std::find(lines.begin(), lines.end(),
                            "[ TRACE]MM-DD hh:mm:ss.mmm [DUD2UZ] UdxaAliveDeinit....");
    auto exit_line = std::find(lines.begin(), lines.end(),
                               "[ TRACE]MM-DD hh:mm:ss.mmm [DUD2UZ] Exit Discover Worker!!");
    ASSERT_NE(bind_line, lines.end());
    ASSERT_NE(exit_line, lines.end());
    EXPECT_LT(bind_line, deinit);
    EXPECT_LT(deinit, exit_line) << "the thread ran on until the stop";
}

}  // namespace

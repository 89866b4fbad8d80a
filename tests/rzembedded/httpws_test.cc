// The websocket handshake and frames against a raw TCP peer of our own
// (tools/wspeer/raw_peer.py): the exact request bytes, every kind of reply
// the handshake must refuse or accept, URLs that must fail before or at
// the connect, credentials kept off the console, and frames as they
// arrive on the wire.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "rz/base64.h"
#include "rz/httpws.h"
#include "rz/memalloc.h"
#include "rze_httpws.h"
#include "rze_test_support.h"
#include "ws_test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using rzetest::Expect;
using rzetest::LogCapture;
using rzetest::PeerProcess;
using rzetest::ScriptedRandom;
using rzetest::TempDir;

const char kSampleKey[] = "dGhlIHNhbXBsZSBub25jZQ==";  // RFC 6455 section 1.3
const char kSampleAccept[] = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
// These are the 16 raw bytes whose base64 form is kSampleKey. Fed to the handshake through
// ScriptedRandom, they make its otherwise random key predictable, so a whole request can be
// compared as one string.
const Bytes kSampleNonce = {'t', 'h', 'e', ' ', 's', 'a', 'm', 'p',
                            'l', 'e', ' ', 'n', 'o', 'n', 'c', 'e'};

// The raw peer in one mode, capturing into a temporary folder.
class RawPeer {
  public:
    // The connections argument tells the peer how many clients to serve. Clients are counted from
    // 0, and that index appears both in the capture names, such as conn.0.request, and in the
    // lines Wait looks for, such as "REQUEST 0" and "DONE 0".
    explicit RawPeer(const std::string& mode, int connections = 1)
        : process_({rzetest::kPython, rzetest::PeerScript("raw_peer.py"), "--mode", mode,
                    "--capture", dir_.Path("conn"), "--connections", std::to_string(connections)}),
          port_(process_.Port()) {}
    uint16_t port() const { return port_; }
    std::string Url(const std::string& path = "/cgi-bin/chat") const {
        return "ws://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string Wait(const std::string& prefix) { return process_.WaitLine(prefix); }
    // The peer writes the capture from its own process, so callers first wait for its "REQUEST i"
    // or "DONE i" line. Reading earlier could find the file absent or half written.
    std::string Request(int i) {
        return rzetest::ReadText(dir_.Path("conn." + std::to_string(i) + ".request"));
    }
    // Frames keep arriving until the connection ends, so the socket has to be freed and "DONE i"
    // seen before this is read.
    Bytes Frames(int i) {
        return rzetest::ReadFile(dir_.Path("conn." + std::to_string(i) + ".frames"));
    }

  private:
    // Must stay the first member: the initialiser of process_ calls dir_.Path, and members are
    // built in the order of declaration. Destruction runs backwards, so the process object goes
    // before the folder it captures into.
    TempDir dir_;
    PeerProcess process_;
    uint16_t port_;
};

std::string KeyOf(const std::string& request) {
    // The leading line break ties the match to the start of a header line, so the same words
    // inside another value are not taken for the key. A request without the header gives an empty
    // string.
    const std::string name = "\r\nSec-WebSocket-Key: ";
    size_t at = request.find(name);
    if (at == std::string::npos) {
        return "";
    }
    at += name.size();
    return request.substr(at, request.find("\r\n", at) - at);
}

TEST(WsHandshake, RequestBytesAreExact) {
    // Has to be in place before the handshake draws its nonce, and stays in scope until the test
    // ends.
    ScriptedRandom nonce(kSampleNonce);
    RawPeer peer("accept");
    ASSERT_NE(peer.port(), 0);
    SockUDP* sock = RZ_HTTPWS_Handshake(RZ_MemAlloc_OS(), peer.Url().c_str(), "admin", "", 2000000);
    ASSERT_NE(sock, nullptr);
    ASSERT_FALSE(peer.Wait("REQUEST 0").empty());
    // With an empty password the credentials are still "admin:", colon included, and that encodes
    // to YWRtaW46. The order of the headers is part of the comparison too.
    EXPECT_EQ(peer.Request(0),
              "GET /cgi-bin/chat HTTP/1.1\r\n"
              "Host: 127.0.0.1:" +
                  std::to_string(peer.port()) +
                  "\r\n"
                  "Connection: upgrade\r\n"
                  "Upgrade: websocket\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                  "Sec-WebSocket-Version: 13\r\n"
                  "Authorization: Basic YWRtaW46\r\n"
                  "\r\n");
    RZ_Socket_Free(&sock);
    EXPECT_FALSE(peer.Wait("DONE 0").empty());
}

TEST(WsHandshake, PathDefaultsToRootAndNoUserSendsNoAuthorization) {
    RawPeer peer("accept");
    std::string url = "ws://127.0.0.1:" + std::to_string(peer.port());
    // A null user is what suppresses the Authorization header; the password given beside it must
    // not bring the header back.
    SockUDP* sock = RZ_HTTPWS_Handshake(RZ_MemAlloc_OS(), url.c_str(), nullptr, "ignored", 2000000);
    ASSERT_NE(sock, nullptr);
    ASSERT_FALSE(peer.Wait("REQUEST 0").empty());
    std::string request = peer.Request(0);
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test and not a search of the whole request.
    EXPECT_EQ(request.rfind("GET / HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_EQ(request.find("Authorization"), std::string::npos) << request;
    // A 16-byte nonce fills six base64 groups of four characters, the last one padded, which makes
    // 24.
    EXPECT_EQ(KeyOf(request).size(), 24u);
    RZ_Socket_Free(&sock);
}

TEST(WsHandshake, EachHandshakeSendsAFreshKey) {
    // One peer serves both handshakes one after the other. Waiting for "DONE i" before the next
    // round keeps the index i in step with the capture that is read.
    RawPeer peer("accept", 2);
    std::vector<std::string> keys;
    for (int i = 0; i < 2; ++i) {
        SockUDP* sock =
            RZ_HTTPWS_Handshake(RZ_MemAlloc_OS(), peer.Url().c_str(), "admin", "", 2000000);
        ASSERT_NE(sock, nullptr);
        ASSERT_FALSE(peer.Wait("REQUEST " + std::to_string(i)).empty());
        RZ_Socket_Free(&sock);
        ASSERT_FALSE(peer.Wait("DONE " + std::to_string(i)).empty());
        keys.push_back(KeyOf(peer.Request(i)));
        Bytes nonce(18);  // the decoder asks for room of 24 / 4 * 3 bytes
        // The 24 characters end in two padding signs, so 18 - 2 = 16 bytes come out. This shows
        // the key is valid base64 of a nonce of the right size, not merely a string of the right
        // length.
        EXPECT_EQ(RZ_Base64_DecodeV2(keys.back().c_str(), nonce.data(), 18), 16) << keys.back();
    }
    EXPECT_NE(keys[0], keys[1]);
}

struct ReplyCase {
    // Passed to the peer as its --mode argument and also used to build the name of the test.
    const char* mode;
    bool accepted;
};

class WsReply : public testing::TestWithParam<ReplyCase> {};

// Every reply mode of the peer, on a thread-safe allocator over 4096
// bytes as the talk test uses it: accepted replies leave the socket on it,
// refused ones leave nothing behind.
TEST_P(WsReply, HandshakeOutcome) {
    const ReplyCase& c = GetParam();
    LogCapture log;
    RawPeer peer(c.mode);
    rzetest::AlignedBuffer block(4096);
    RZ_Alloc* a = RZ_MemAlloc_Create(block.data(), block.len());
    SockUDP* sock = RZ_HTTPWS_Handshake(a, peer.Url().c_str(), "admin", "", 2000000);
    EXPECT_EQ(sock != nullptr, c.accepted);
    if (sock != nullptr) {
        RZ_Socket_Free(&sock);
    }
    // Holds for both outcomes: an accepted socket has just been freed, and a refused handshake has
    // to release its own memory before it returns null.
    EXPECT_EQ(a->usage(a), 0);
    // Asks for at least 512 bytes to spare at the highest point of use, so a handshake that grows
    // hungrier fails here before it runs out of memory in a block of this size.
    EXPECT_LE(a->peak(a), a->max(a) - 512) << "peak " << a->peak(a) << " of " << a->max(a);
    std::printf("allocator peak %d of %d (%s)\n", a->peak(a), a->max(a), c.mode);
    // Freeing the allocator hands back the size of the block it was built on. It comes after the
    // last use of the allocator, because the call takes the address of the pointer.
    EXPECT_EQ(RZ_MemAlloc_Free(&a, nullptr), 4096);
    // A refusal for missing rights has to leave the server's challenge in the log, so that the
    // realm can be read there.
    if (std::string(c.mode) == "401") {
        EXPECT_TRUE(log.Has("Basic realm=\"IPCamera Login\""));
    }
    EXPECT_FALSE(peer.Wait("DONE 0").empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, WsReply,
                         testing::Values(ReplyCase{"accept", true}, ReplyCase{"accept-lower", true},
                                         ReplyCase{"accept-extra", true},
                                         ReplyCase{"wrong-accept", false},
                                         ReplyCase{"no-accept", false}, ReplyCase{"401", false},
                                         ReplyCase{"200", false}, ReplyCase{"split", false}),
                         [](const testing::TestParamInfo<ReplyCase>& info) {
                             // Test names may not contain a dash, so "accept-lower" becomes
                             // "mode_accept_lower".
                             std::string name = info.param.mode;
                             for (char& ch : name) {
                                 if (ch == '-') {
                                     ch = '_';
                                 }
                             }
                             return "mode_" + name;
                         });

TEST(WsReplyCheck, Rfc6455SampleAndItsVariants) {
    char accept[RZE_WS_ACCEPT_TEXT];
    // The reply checks below rest on this value, so a wrong accept text ends the test here instead
    // of showing up as a series of confusing failures.
    ASSERT_EQ(rze_ws_accept_for(kSampleKey, accept), 0);
    EXPECT_STREQ(accept, kSampleAccept);
    // Ends after a complete header line but without the blank line that closes the head. Each case
    // built on it adds its own ending, and "incomplete" leaves the blank line out on purpose.
    const std::string head = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n";
    struct Case {
        const char* name;
        std::string reply;
        int result;
    } cases[] = {
        {"sample", head + "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n", 0},
        {"lower-case name", head + "sec-websocket-accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n", 0},
        {"blanks around", head + "SEC-WEBSOCKET-ACCEPT :   s3pPLMBiTxaQ9kYGzzhZRbK+xOo=  \r\n\r\n",
         0},
        // The decoded value would read "+" as a blank: only the raw one matches.
        {"plus as blank", head + "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK xOo=\r\n\r\n", -1},
        {"other case of value", head + "Sec-WebSocket-Accept: S3PPLMBITXAQ9KYGZZHZRBK+XOO=\r\n\r\n",
         -1},
        {"missing", head + "\r\n", -1},
        {"incomplete", head + "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n", -1},
        {"status 200",
         "HTTP/1.1 200 OK\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n", -1},
        {"a request",
         "GET / HTTP/1.1\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n", -1},
        {"garbage", "\x01\x02 \r\n\r\n", -1},
    };
    // Silences the log while refused replies are checked. The loop uses EXPECT and not ASSERT, so
    // a failing case cannot leave the function before the level is set to RZ_LOG_WARN for the
    // tests that follow.
    RZ_Log()->setLevel(RZ_LOG_NONE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rze_ws_check_reply(RZ_MemAlloc_OS(), c.reply.c_str(),
                                     static_cast<int>(c.reply.size()), kSampleKey),
                  c.result);
    }
    RZ_Log()->setLevel(RZ_LOG_WARN);
}

// A listener of the test: tells whether anything tried to connect.
class QuietListener {
  public:
    // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
    // socket does not block, so that Contacted can ask without waiting.
    QuietListener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // From here on the kernel completes connections by itself and queues them, so a client
        // that connects leaves a trace even though nobody has called accept yet.
        listen(fd_, 4);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~QuietListener() { close(fd_); }
    uint16_t port() const { return port_; }
    // Takes one waiting connection off the queue and closes it, so a contact is reported once and
    // does not spill over into the next case. With an empty queue accept fails at once and the
    // answer is false.
    bool Contacted() {
        int s = accept(fd_, nullptr, nullptr);
        if (s >= 0) {
            close(s);
            return true;
        }
        return false;
    }

  private:
    int fd_;
    uint16_t port_ = 0;
};

TEST(WsHandshake, UrlsThatFailBeforeOrAtTheConnect) {
    QuietListener listener;
    std::string port = std::to_string(listener.port());
    // Four of the URLs name the listener's port, so a connect that should not happen would be
    // noticed. The URL without a port leads elsewhere on the loopback address and relies on
    // nothing listening there, since it expects a refused connection. The name localhost fails
    // because inet_pton takes numeric addresses and looks up no names.
    struct Case {
        std::string url;
        std::string line;  // the log line it must leave, if any
    } cases[] = {
        {"http://127.0.0.1:" + port + "/cgi-bin/chat", ""},
        {"wss://127.0.0.1:" + port + "/cgi-bin/chat", ""},
        {"ws://localhost:" + port + "/cgi-bin/chat",
         Expect("Socket_connectEx",
                "1 == inet_pton(AddrIn.sin_family, addrIP, (&AddrIn.sin_addr))")},
        {"ws://127.0.0.1/cgi-bin/chat", "Sock: Connect Error( Code = 111, Connection refused )."},
        {"127.0.0.1:" + port + "/cgi-bin/chat",
         "HTTPWS: Address( URL = 127.0.0.1:" + port +
             "/cgi-bin/chat ) Error, Should be \"ws://<ip>[:<port>]/[abspath]\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        LogCapture log;
        EXPECT_EQ(RZ_HTTPWS_Handshake(RZ_MemAlloc_OS(), c.url.c_str(), "admin", "", 500000),
                  nullptr);
        EXPECT_FALSE(listener.Contacted());
        if (!c.line.empty()) {
            EXPECT_TRUE(log.Has(c.line));
        } else {
            EXPECT_TRUE(log.Lines().empty());
        }
    }
}

TEST(WsHandshake, NullAllocatorFailsAtTheRequestHead) {
    LogCapture log;
    // Never accepts here, but its queue lets a connect succeed, so the null result cannot be
    // blamed on a refused connection.
    QuietListener listener;
    std::string url = "ws://127.0.0.1:" + std::to_string(listener.port()) + "/cgi-bin/chat";
    EXPECT_EQ(RZ_HTTPWS_Handshake(nullptr, url.c_str(), "admin", "", 500000), nullptr);
    // The expected text contains NULL in its expanded form, because the logged condition is
    // spelled that way.
    EXPECT_TRUE(log.Has(Expect("RZ_HTTPWS_Handshake", "(((void *)0)) != HeadField")));
}

TEST(WsHandshake, CredentialsStayOffTheConsoleAndTheLog) {
    LogCapture log;
    RawPeer peer("accept");
    const std::string password = "s3cret!";
    // Room for the encoded text: "admin:s3cret!" has 13 characters, which take five groups of
    // four, so 20 of the 64 bytes are used.
    std::string base64(64, '\0');
    std::string both = "admin:" + password;
    int n = RZ_Base64_EncodeV2(both.data(), static_cast<int>(both.size()), base64.data(), 64);
    // Cutting the string to the encoded length matters for the searches below. With its trailing
    // zero bytes it would never be found in the console text, and the check for leaks would pass
    // without proving anything.
    base64.resize(static_cast<size_t>(n));
    rzetest::StdoutCapture out;
    SockUDP* sock = RZ_HTTPWS_Handshake(RZ_MemAlloc_OS(), peer.Url().c_str(), "admin",
                                        password.c_str(), 2000000);
    // Ends the capture right after the handshake, before the first assertion, so the text examined
    // is what the handshake printed.
    std::string console = out.Finish();
    ASSERT_NE(sock, nullptr);
    RZ_Socket_Free(&sock);
    ASSERT_FALSE(peer.Wait("REQUEST 0").empty());
    // The peer must still get the real credentials; the masking concerns what is printed and not
    // what is sent.
    EXPECT_NE(peer.Request(0).find("Authorization: Basic " + base64 + "\r\n"), std::string::npos);
    // The URL table and the head dump are there, the secrets are not.
    EXPECT_NE(console.find("URL"), std::string::npos);
    EXPECT_NE(console.find("Sec-WebSocket-Version"), std::string::npos);
    EXPECT_NE(console.find("Basic ****"), std::string::npos) << console;
    // The encoded form counts as a secret as well, since base64 can be turned back into the
    // password by anyone.
    for (const std::string& secret : {password, base64}) {
        EXPECT_EQ(console.find(secret), std::string::npos) << secret;
        for (const std::string& line : log.Texts()) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

// One decoded frame of the capture.
struct WireFrame {
    int fin = 0;
    int opcode = 0;
    bool masked = false;
    // Four bytes for a masked frame, empty for an unmasked one.
    Bytes key;
    Bytes payload;  // unmasked
};

// Decodes frames until the bytes end; false for a truncated frame.
bool DecodeFrames(const Bytes& wire, std::vector<WireFrame>& frames) {
    // Never runs past the end of the bytes, so the subtractions from wire.size() below cannot wrap
    // around. Frames decoded before a truncated one stay in the vector.
    size_t at = 0;
    while (at < wire.size()) {
        if (wire.size() - at < 2) {
            return false;
        }
        WireFrame f;
        // The top bit of the first byte marks the last fragment and the low four bits give the
        // kind of frame: 0x81 yields fin 1 and opcode 1. The three bits between them are not
        // looked at.
        f.fin = wire[at] >> 7;
        f.opcode = wire[at] & 0x0f;
        f.masked = (wire[at + 1] & 0x80) != 0;
        uint64_t length = wire[at + 1] & 0x7f;
        at += 2;
        // The values 126 and 127 are not lengths but announce a longer field of two or eight
        // bytes. Anything smaller is the length itself.
        int extra = length == 126 ? 2 : length == 127 ? 8 : 0;
        if (wire.size() - at < static_cast<size_t>(extra)) {
            return false;
        }
        if (extra > 0) {
            length = 0;
            for (int i = 0; i < extra; ++i) {
                // The field is big-endian, so each byte pushes the earlier ones up: 0x0b then 0xb8
                // gives 11 * 256 + 184 = 3000.
                length = length << 8 | wire[at++];
            }
        }
        if (f.masked) {
            if (wire.size() - at < 4) {
                return false;
            }
            f.key.assign(wire.begin() + static_cast<long>(at),
                         wire.begin() + static_cast<long>(at) + 4);
            at += 4;
        }
        // Compares with what is left instead of adding length to at, because a 64-bit length from
        // the wire could overflow the sum.
        if (wire.size() - at < length) {
            return false;
        }
        for (uint64_t i = 0; i < length; ++i) {
            unsigned char b = wire[at + i];
            // The four key bytes repeat over the payload. With the key 37 fa 21 3d the first byte
            // 0x7f becomes 0x7f ^ 0x37 = 0x48, the letter H.
            f.payload.push_back(f.masked ? b ^ f.key[i % 4] : b);
        }
        at += length;
        frames.push_back(f);
    }
    return true;
}

TEST(WsFramesOnTheWire, WhatThePeerReceives) {
    RawPeer peer("accept");
    SockUDP* sock = RZ_HTTPWS_Handshake(RZ_MemAlloc_OS(), peer.Url().c_str(), "admin", "", 2000000);
    ASSERT_NE(sock, nullptr);
    Bytes big(65536);
    for (size_t i = 0; i < big.size(); ++i) {
        // A period of 251 does not line up with the four-byte key or with powers of two, so lost,
        // repeated or shifted blocks change the payload.
        big[i] = static_cast<unsigned char>(i % 251);
    }
    {
        // Covers the two "Hello" frames alone, where the masked one must use these four bytes as
        // its key. Past this scope the keys are no longer scripted, which the comparison of two
        // keys further down depends on.
        ScriptedRandom key({0x37, 0xfa, 0x21, 0x3d});
        EXPECT_EQ(RZ_HTTPWS_SendFrame(sock, RZ_HTTPWS_OP_TEXT, 0, "Hello", 5, 0), 1);
        EXPECT_EQ(RZ_HTTPWS_SendFrame(sock, RZ_HTTPWS_OP_TEXT, 1, "Hello", 5, 0), 1);
    }
    // The lengths sit on both sides of the borders between the forms: 125 fits the seven bits, 126
    // and 65535 need the two-byte field, and 65536 needs the eight-byte one.
    for (uint32_t length : {125u, 126u, 65535u, 65536u, 3000u}) {
        EXPECT_EQ(RZ_HTTPWS_SendFrame(sock, RZ_HTTPWS_OP_BINARY, 1, big.data(), length, 0), 1);
    }
    EXPECT_EQ(RZ_HTTPWS_SendFrame(sock, RZ_HTTPWS_OP_CLOSE, 1, nullptr, 0, 0), 1);
    EXPECT_EQ(RZ_HTTPWS_SendFrame(sock, RZ_HTTPWS_OP_CLOSE, 0, nullptr, 0, 0), 1);
    // Closing comes before the wait, since the peer reports "DONE 0" when the connection is over
    // and the capture is then complete.
    RZ_Socket_Free(&sock);
    ASSERT_FALSE(peer.Wait("DONE 0").empty());

    Bytes wire = peer.Frames(0);
    const Bytes rfc = {0x81, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f,  // unmasked "Hello"
                       0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58};
    // Guards the iterator arithmetic below, which would run past the end of a shorter capture.
    ASSERT_GE(wire.size(), rfc.size());
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + static_cast<long>(rfc.size())), rfc);
    std::vector<WireFrame> frames;
    ASSERT_TRUE(DecodeFrames(wire, frames));
    // Two "Hello" frames, five binary ones and two close frames.
    ASSERT_EQ(frames.size(), 9u);
    const uint32_t lengths[] = {125, 126, 65535, 65536, 3000};
    for (int i = 0; i < 5; ++i) {
        // Skips the two "Hello" frames, so index 2 belongs to the length 125.
        const WireFrame& f = frames[static_cast<size_t>(2 + i)];
        SCOPED_TRACE(lengths[i]);
        EXPECT_EQ(f.fin, 1);
        EXPECT_EQ(f.opcode, 2);
        EXPECT_TRUE(f.masked);
        EXPECT_EQ(f.payload, Bytes(big.begin(), big.begin() + lengths[i]));
    }
    EXPECT_NE(frames[2].key, frames[3].key);  // a key of its own per frame
    // A masked frame carries its key even without a payload, so the first close takes 2 + 4 bytes
    // and the unmasked one 2, together the last eight of the capture.
    EXPECT_EQ(Bytes(wire.end() - 8, wire.end()),
              (Bytes{0x88, 0x80, frames[7].key[0], frames[7].key[1], frames[7].key[2],
                     frames[7].key[3], 0x88, 0x00}));
}

TEST(WsFramesOnTheWire, APeerThatWentAwayMakesTheNextFrameFail) {
    LogCapture log;
    RawPeer peer("accept-reset");
    SockUDP* sock = RZ_HTTPWS_Handshake(RZ_MemAlloc_OS(), peer.Url().c_str(), "admin", "", 2000000);
    ASSERT_NE(sock, nullptr);
    // The reset must have happened before the frame is sent. Otherwise the send could still
    // succeed into the local buffer and the expected failure would come too late.
    ASSERT_FALSE(peer.Wait("RESET 0").empty());
    Bytes audio(3000, 0xd5);
    // Returns 0 on failure, where a frame that went out gives 1.
    EXPECT_EQ(RZ_HTTPWS_SendFrame(sock, RZ_HTTPWS_OP_BINARY, 1, audio.data(), 3000, 0), 0);
    EXPECT_TRUE(log.Contains("Socket: Send Buffer Failed( Err = "));
    RZ_Socket_Free(&sock);
}

}  // namespace

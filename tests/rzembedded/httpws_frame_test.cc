// Websocket frames as bytes: the length forms, the RFC 6455 section 5.7
// examples with an injected masking key, chunking and masking of long
// payloads, fresh keys per frame, and the refused arguments.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "rz/httpws.h"
#include "rze_httpws.h"
#include "rze_test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using rzetest::Expect;
using rzetest::LogCapture;

// A sink that keeps every chunk it is handed.
struct Recorder {
    std::vector<Bytes> chunks;
    // Static so that it can be passed as a plain callback; the recorder itself travels through
    // ctx. Returning 1 tells the frame writer to carry on.
    static int Sink(void* ctx, const void* bytes, int len) {
        auto* self = static_cast<Recorder*>(ctx);
        const auto* p = static_cast<const unsigned char*>(bytes);
        // Copies the bytes, so a recorded chunk stays valid even if the writer's buffer changes
        // after the call.
        self->chunks.emplace_back(p, p + len);
        return 1;
    }
    // Joins the chunks in arrival order, for tests that care about the bytes but not about how
    // they were split.
    Bytes All() const {
        Bytes all;
        for (const Bytes& c : chunks) {
            all.insert(all.end(), c.begin(), c.end());
        }
        return all;
    }
};

// A random source that hands out a scripted byte sequence, over and over.
Bytes g_script;
// Position in the script, kept across calls: two draws of 4 bytes from a 4-byte script yield the
// same key twice.
size_t g_next = 0;
int Scripted(void* buf, size_t len) {
    auto* out = static_cast<unsigned char*>(buf);
    for (size_t i = 0; i < len; ++i) {
        // The modulo wraps around the script, which must not be empty when this runs.
        out[i] = g_script[g_next++ % g_script.size()];
    }
    return 0;
}
// A source that fails on every draw and leaves the buffer unwritten.
int Broken(void*, size_t) {
    return -1;
}

class WsFrame : public testing::Test {
  protected:
    void Inject(Bytes script) {
        g_script = std::move(script);
        g_next = 0;
        rze_ws_set_random_source(Scripted);
    }
    // The random source is shared by the whole process, so it is reset after each test to keep a
    // scripted or broken one from reaching the next.
    void TearDown() override { rze_ws_set_random_source(nullptr); }

    // Writes one frame into a fresh recorder and returns its bytes. The payload length is split
    // into 32-bit halves, low first. The check inside is an EXPECT because an ASSERT cannot be
    // used in a function that returns a value.
    static Bytes Frame(int op, int mask, const void* data, uint32_t low, uint32_t high = 0) {
        Recorder r;
        EXPECT_EQ(rze_ws_write_frame(Recorder::Sink, &r, op, mask, data, low, high), 1);
        return r.All();
    }
};

TEST_F(WsFrame, Rfc6455Examples) {
    Inject({0x37, 0xfa, 0x21, 0x3d});
    EXPECT_EQ(Frame(RZ_HTTPWS_OP_TEXT, 0, "Hello", 5),
              (Bytes{0x81, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f}));
    // 0x85 is the mask bit 0x80 plus length 5, followed by the key. Then 'H' 0x48 ^ 0x37 gives
    // 0x7f, and the fifth byte wraps to the first key byte: 'o' 0x6f ^ 0x37 gives 0x58.
    EXPECT_EQ(Frame(RZ_HTTPWS_OP_TEXT, 1, "Hello", 5),
              (Bytes{0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}));
    EXPECT_EQ(Frame(RZ_HTTPWS_OP_CLOSE, 0, nullptr, 0), (Bytes{0x88, 0x00}));
    EXPECT_EQ(Frame(RZ_HTTPWS_OP_CLOSE, 1, nullptr, 0),
              (Bytes{0x88, 0x80, 0x37, 0xfa, 0x21, 0x3d}));
    // A null payload sends length 0 whatever the halves say, key included.
    EXPECT_EQ(Frame(RZ_HTTPWS_OP_BINARY, 1, nullptr, 500, 7),
              (Bytes{0x82, 0x80, 0x37, 0xfa, 0x21, 0x3d}));
    EXPECT_EQ(Frame(RZ_HTTPWS_OP_PING, 0, "", 0), (Bytes{0x89, 0x00}));
    EXPECT_EQ(Frame(RZ_HTTPWS_OP_PONG, 0, "", 0), (Bytes{0x8a, 0x00}));
}

// Values on both sides of each switch of form: up to 125 the length sits in the second byte, 126
// there announces two more bytes, 127 announces eight, both big-endian. Headers are built alone
// here, so huge lengths need no payload.
TEST_F(WsFrame, LengthForms) {
    struct Case {
        uint64_t length;
        Bytes head;  // unmasked header
    } cases[] = {
        {0, {0x82, 0x00}},
        {125, {0x82, 125}},
        {126, {0x82, 126, 0x00, 126}},
        {160, {0x82, 126, 0x00, 160}},  // one frame of the talk test
        {65535, {0x82, 126, 0xff, 0xff}},
        {65536, {0x82, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
        {0x100000000ull, {0x82, 127, 0, 0, 0, 1, 0, 0, 0, 0}},
        {0x0123456789abcdefull, {0x82, 127, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}},
    };
    const unsigned char key[4] = {1, 2, 3, 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        unsigned char header[RZE_WS_HEADER_MAX];
        int n = rze_ws_header(header, RZ_HTTPWS_OP_BINARY, nullptr, c.length);
        EXPECT_EQ(Bytes(header, header + n), c.head);
        Bytes masked = c.head;
        // Masking changes only two things in the header: the top bit of the second byte and the
        // key appended at the end. Length 126 thus becomes 0x82, 0xfe, 0x00, 0x7e, 1, 2, 3, 4.
        masked[1] |= 0x80;
        masked.insert(masked.end(), key, key + 4);
        n = rze_ws_header(header, RZ_HTTPWS_OP_BINARY, key, c.length);
        EXPECT_EQ(Bytes(header, header + n), masked);
    }
    // Whole frames for the sizes whose payload fits in memory.
    for (uint32_t length : {125u, 126u, 65535u, 65536u}) {
        SCOPED_TRACE(length);
        Bytes payload(length, 0x5a);
        Bytes frame = Frame(RZ_HTTPWS_OP_BINARY, 0, payload.data(), length);
        size_t headerLength = length < 126 ? 2 : length <= 65535 ? 4 : 10;
        ASSERT_EQ(frame.size(), headerLength + length);
        EXPECT_EQ(Bytes(frame.begin() + static_cast<long>(headerLength), frame.end()), payload);
    }
}

TEST_F(WsFrame, LongPayloadGoesOutInChunksMaskedFromTheFirstByte) {
    Inject({0xa1, 0xb2, 0xc3, 0xd4});
    Bytes payload(3000);
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<unsigned char>(i * 7 + 3);
    }
    const Bytes original = payload;
    Recorder r;
    ASSERT_EQ(
        rze_ws_write_frame(Recorder::Sink, &r, RZ_HTTPWS_OP_BINARY, 1, payload.data(), 3000, 0), 1);
    // One chunk for the header, then 3000 = 1280 + 1280 + 440. In the header, 0xfe is 0x80 | 126
    // and 0x0bb8 is 3000.
    ASSERT_EQ(r.chunks.size(), 4u);
    EXPECT_EQ(r.chunks[0], (Bytes{0x82, 0xfe, 0x0b, 0xb8, 0xa1, 0xb2, 0xc3, 0xd4}));
    EXPECT_EQ(r.chunks[1].size(), 1280u);
    EXPECT_EQ(r.chunks[2].size(), 1280u);
    EXPECT_EQ(r.chunks[3].size(), 440u);
    Bytes wire;
    // Starts at 1 to leave out the header, so index 0 of wire is the first payload byte and lines
    // up with key[0].
    for (size_t i = 1; i < r.chunks.size(); ++i) {
        wire.insert(wire.end(), r.chunks[i].begin(), r.chunks[i].end());
    }
    const unsigned char key[4] = {0xa1, 0xb2, 0xc3, 0xd4};
    for (size_t i = 0; i < wire.size(); ++i) {
        ASSERT_EQ(wire[i] ^ key[i % 4], original[i]) << i;
    }
    EXPECT_EQ(payload, original);  // the caller's bytes are untouched

    // Unmasked chunks are the caller's bytes themselves.
    Recorder plain;
    rze_ws_write_frame(Recorder::Sink, &plain, RZ_HTTPWS_OP_BINARY, 0, payload.data(), 3000, 0);
    ASSERT_EQ(plain.chunks.size(), 4u);
    EXPECT_EQ(plain.chunks[0], (Bytes{0x82, 0x7e, 0x0b, 0xb8}));
}

// Nothing is injected, so the source left by the reset supplies the keys.
TEST_F(WsFrame, EveryMaskedFrameDrawsItsOwnKey) {
    Bytes first = Frame(RZ_HTTPWS_OP_BINARY, 1, "audio", 5);
    Bytes second = Frame(RZ_HTTPWS_OP_BINARY, 1, "audio", 5);
    ASSERT_EQ(first.size(), 11u);
    // A 5-byte payload uses the 2-byte header, so the key is at offsets 2 to 5 and the total is 2
    // + 4 + 5 = 11.
    EXPECT_NE(Bytes(first.begin() + 2, first.begin() + 6),
              Bytes(second.begin() + 2, second.begin() + 6));
}

TEST_F(WsFrame, NoKeyNoFrame) {
    rze_ws_set_random_source(Broken);
    Recorder r;
    EXPECT_EQ(rze_ws_write_frame(Recorder::Sink, &r, RZ_HTTPWS_OP_BINARY, 1, "x", 1, 0), 0);
    EXPECT_TRUE(r.chunks.empty());
    // An unmasked frame needs no key, so it succeeds while the source is still broken.
    EXPECT_EQ(rze_ws_write_frame(Recorder::Sink, &r, RZ_HTTPWS_OP_BINARY, 0, "x", 1, 0), 1);
}

TEST_F(WsFrame, SinkRefusalStopsTheFrame) {
    struct Refuser {
        int calls = 0;
        int acceptFirst = 0;
        static int Sink(void* ctx, const void*, int) {
            auto* self = static_cast<Refuser*>(ctx);
            // Accepts the first acceptFirst calls and refuses each one after that, counting them
            // all.
            return ++self->calls <= self->acceptFirst ? 1 : 0;
        }
    };
    Bytes payload(3000, 1);
    // Refuses in turn the header, the first payload chunk and the second.
    for (int accepted : {0, 1, 2}) {
        Refuser r{0, accepted};
        EXPECT_EQ(
            rze_ws_write_frame(Refuser::Sink, &r, RZ_HTTPWS_OP_BINARY, 1, payload.data(), 3000, 0),
            0);
        EXPECT_EQ(r.calls, accepted + 1);  // nothing more after the refusal
    }
}

TEST_F(WsFrame, SendFrameRefusesANullSocketAndUnknownOpcodes) {
    LogCapture log;
    EXPECT_EQ(RZ_HTTPWS_SendFrame(nullptr, RZ_HTTPWS_OP_BINARY, 1, "x", 1, 0), 0);
    SockUDP* sock = RZ_Socket_CreateTCP(nullptr);
    // Includes values next to the accepted opcodes, and 0x82, which is the binary opcode with the
    // top bit already set and must not be taken as 0x02.
    for (int op : {0x00, 0x03, 0x07, 0x0b, 0x0f, 0x82}) {
        EXPECT_EQ(RZ_HTTPWS_SendFrame(sock, op, 0, nullptr, 0, 0), 0) << op;
    }
    RZ_Socket_Free(&sock);
    std::vector<std::string> expected{Expect("RZ_HTTPWS_SendFrame", "(((void *)0)) != ConnTCP")};
    // One message per opcode in the loop above, after the one for the null socket; the two counts
    // must stay equal.
    for (int i = 0; i < 6; ++i) {
        expected.push_back(Expect("RZ_HTTPWS_SendFrame",
                                  "(0x01) == optype || (0x02) == optype || (0x08) == optype || "
                                  "(0x09) == optype || (0x0a) == optype"));
    }
    EXPECT_EQ(log.Texts(), expected);
}

// Control frames longer than 125 bytes break the protocol: they are
// refused before any byte reaches the connection, which stays usable.
TEST_F(WsFrame, ControlFramesAboveTheirLimitAreRefusedUnsent) {
    LogCapture log;
    int pair[2];
    // The library writes to pair[0] and the test reads the raw bytes from pair[1], with no network
    // involved.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    SockUDP* sock = RZ_Socket_TakeTCP(nullptr, pair[0]);
    ASSERT_NE(sock, nullptr);
    Bytes payload(126, 'p');
    const std::string refused =
        Expect("RZ_HTTPWS_SendFrame",
               "(0x08) > optype || (((void *)0)) == data || (0 == lenHigh && lenLow <= 125)");
    for (int op : {RZ_HTTPWS_OP_CLOSE, RZ_HTTPWS_OP_PING, RZ_HTTPWS_OP_PONG}) {
        SCOPED_TRACE(op);
        // Each round compares the log with just its own two refusals.
        log.Clear();
        EXPECT_EQ(RZ_HTTPWS_SendFrame(sock, op, 1, payload.data(), 126, 0), 0);
        // A low half of 0 with a high half of 1 means 2^32 bytes, so a check of the low half alone
        // would let it through.
        EXPECT_EQ(RZ_HTTPWS_SendFrame(sock, op, 0, payload.data(), 0, 1), 0);
        EXPECT_EQ(log.Texts(), (std::vector<std::string>{refused, refused}));
        EXPECT_EQ(RZ_HTTPWS_SendFrame(sock, op, 0, payload.data(), 125, 0), 1);
        EXPECT_EQ(RZ_HTTPWS_SendFrame(sock, op, 0, nullptr, 126, 0), 1);  // length 0
    }
    // The same 126 bytes are fine in a data frame, and sending them shows the connection still
    // works after the refusals.
    EXPECT_EQ(RZ_HTTPWS_SendFrame(sock, RZ_HTTPWS_OP_BINARY, 0, payload.data(), 126, 0), 1);
    RZ_Socket_Free(&sock);

    Bytes wire(4096);
    // Does not block if nothing was sent: recv then fails and the check on n reports it. The bytes
    // written earlier remain readable after the sending end is freed.
    ssize_t n = recv(pair[1], wire.data(), wire.size(), MSG_DONTWAIT);
    close(pair[1]);
    ASSERT_GE(n, 0);
    wire.resize(static_cast<size_t>(n));
    // Per control opcode, a full 125-byte frame and an empty one, then the binary frame: 3 * (127
    // + 2) + 130 = 517 bytes. The buffer is larger, so bytes leaked by a refused frame would show
    // up in the comparison.
    Bytes expected;
    for (int op : {RZ_HTTPWS_OP_CLOSE, RZ_HTTPWS_OP_PING, RZ_HTTPWS_OP_PONG}) {
        expected.push_back(static_cast<unsigned char>(0x80 | op));
        expected.push_back(125);
        expected.insert(expected.end(), payload.begin(), payload.begin() + 125);
        expected.push_back(static_cast<unsigned char>(0x80 | op));
        expected.push_back(0);
    }
    expected.insert(expected.end(), {0x82, 126, 0, 126});
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(wire, expected);
}

}  // namespace

// Packet heads, NAL predicates, the metadata walk, payload dispatch with its
// audio gate, and ReceiveExact on the manual clock. Payloads are exact-size
// heap copies, so ASan reports any read past their length.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/videostate.h"
#include "qvtest/manual_clock.h"
#include "stream/dispatch.h"
#include "stream/packet.h"
#include "stream/receiveexact.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An exact-size heap copy: a read one byte past it is an ASan error.
std::unique_ptr<uint8_t[]> Exact(const Bytes& b) {
    auto p = std::make_unique<uint8_t[]>(b.empty() ? 1 : b.size());
    std::copy(b.begin(), b.end(), p.get());
    return p;
}

// The length field counts the 12-byte RTP header, so payloadSize is the field minus 12 in signed
// 64 bits: 11 gives -1 and 0 gives -12. In 32 unsigned bits both would wrap to huge sizes.
// Accepted lengths run from 12 to 2097164, the latter leaving exactly 2097152 payload bytes.
TEST(PacketHead, LengthBoundsIn64Bits) {
    struct Case {
        const char* name;
        uint32_t n;
        bool accepted;
        int64_t payload;
    } cases[] = {
        {"12: no payload", 12, true, 0},
        {"11: below the RTP header", 11, false, -1},
        {"0", 0, false, -12},
        {"2 MiB + 12: the whole buffer", 2097164, true, 2097152},
        {"one past the buffer", 2097165, false, 2097153},
        {"all ones does not wrap", 0xFFFFFFFFu, false, 4294967283LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bytes 4 to 7 carry the length, highest byte first: 2097164 is 0x0020000C and goes in as
        // 00 20 00 0C. Bytes 8 and 9 begin the RTP header. Elements past the ten given are zero.
        uint8_t head[qvstream::kPacketHeadSize] = {0xAA,
                                                   0xBB,
                                                   0xCC,
                                                   0xDD,
                                                   static_cast<uint8_t>(c.n >> 24),
                                                   static_cast<uint8_t>(c.n >> 16),
                                                   static_cast<uint8_t>(c.n >> 8),
                                                   static_cast<uint8_t>(c.n),
                                                   0x80,
                                                   0xE0};
        qvstream::PacketHead h = qvstream::ParsePacketHead(head);
        EXPECT_EQ(h.Accepted(), c.accepted);
        EXPECT_EQ(h.payloadSize, c.payload);
        // 0xE0 is the marker bit 0x80 plus 0x60, and 0x60 is 96.
        EXPECT_EQ(h.payloadType, 96);  // the marker bit removed
    }
}

// The NAL type is the low five bits of the byte after the start code: 0x67 gives 7 (SPS), 0x68
// gives 8 (PPS) and 0x65 gives 5 (IDR). That byte is at index 4, so a payload of four bytes or
// fewer has to be refused before it is read.
TEST(NalPredicates, H264ParameterSet) {
    struct Case {
        const char* name;
        Bytes payload;
        bool result;
    } cases[] = {
        {"SPS", {0, 0, 0, 1, 0x67, 0x42}, true},
        {"PPS", {0, 0, 0, 1, 0x68}, true},
        {"IDR", {0, 0, 0, 1, 0x65}, false},
        {"four bytes only", {0, 0, 0, 1}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = Exact(c.payload);
        EXPECT_EQ(qvstream::IsH264ParameterSet(p.get(), c.payload.size()), c.result);
    }
}

TEST(NalPredicates, H265KeyUnit) {
    struct Case {
        const char* name;
        Bytes payload;
        int result;
    } cases[] = {
        {"VPS after a four-byte start code", {0, 0, 0, 1, 32 << 1, 1}, 4},
        {"SPS after a three-byte start code", {0, 0, 1, 33 << 1, 1}, 3},
        {"PPS", {0, 0, 0, 1, 34 << 1}, 4},
        {"IDR_W_RADL", {0, 0, 1, 19 << 1}, 3},
        {"IDR_N_LP", {0, 0, 0, 1, 20 << 1}, 4},
        {"trailing picture", {0, 0, 0, 1, 1 << 1}, 0},
        {"CRA is no key unit here", {0, 0, 0, 1, 21 << 1}, 0},
        {"no start code", {0, 1, 0, 1, 32 << 1}, 0},
        {"byte 2 neither 0 nor 1", {0, 0, 2, 1, 32 << 1}, 0},
        {"header byte missing, three-byte code", {0, 0, 1}, 0},
        {"header byte missing, four-byte code", {0, 0, 0, 1}, 0},
        {"two bytes", {0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = Exact(c.payload);
        EXPECT_EQ(qvstream::IsH265KeyUnit(p.get(), c.payload.size()), c.result);
    }
}

// Appends the highest byte first whatever the host's byte order, so 0x11 becomes 00 00 00 11.
void Be32(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 24));
    b.push_back(static_cast<uint8_t>(v >> 16));
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// 40 unread bytes, then records of type, 4 unread bytes and a body.
Bytes Metadata(std::initializer_list<std::pair<uint32_t, Bytes>> records) {
    // The filler is not zero, so a walk that started too early would meet 0xEEEEEEEE as a type and
    // lose its place among the records.
    Bytes b(40, 0xEE);
    for (const auto& [type, body] : records) {
        Be32(b, type);
        // Stands for the four unread bytes. A record therefore takes 8 bytes plus its body, and
        // the body length is not stored: the walk has to know it from the type.
        Be32(b, 0xDEADBEEF);
        b.insert(b.end(), body.begin(), body.end());
    }
    return b;
}

// The body is 16 bytes, which makes an event record 24. Triggered and untriggered events differ
// only in the lowest bit of the second word, 0x11 against 0x10.
Bytes Event(bool triggered) {
    Bytes body;
    Be32(body, 7);
    Be32(body, triggered ? 0x11 : 0x10);
    Be32(body, 0);
    Be32(body, 0);
    return body;
}

// An event placed last in a row proves that the records before it were stepped over by the right
// number of bytes; one wrong size and the walk would miss it. An unknown type after an event takes
// that event's 16 bytes, while an unknown type in first place has no previous size and counts as
// having no body.
TEST(MetadataEvents, Table) {
    Bytes cut = Metadata({{2, Event(true)}, {2, Event(true)}});
    // Two events make 40 + 24 + 24 = 88 bytes. With 87 the second body has only 15 of its 16
    // bytes, so only the first event counts.
    cut.resize(cut.size() - 1);  // the last record's body is one byte short
    struct Case {
        const char* name;
        Bytes payload;
        int events;
    } cases[] = {
        {"40 bytes: nothing", Bytes(40, 0xFF), 0},
        {"fewer than 40 bytes", Bytes(12, 0), 0},
        {"two triggered events", Metadata({{2, Event(true)}, {2, Event(true)}}), 2},
        {"untriggered event", Metadata({{2, Event(false)}, {2, Event(true)}}), 1},
        {"other records skipped by size",
         Metadata({{1, Bytes(12)},
                   {4, Bytes(76)},
                   {0x20000000, Bytes(12)},
                   {0x40000000, Bytes(12)},
                   {2, Event(true)}}),
         1},
        {"unknown type takes the previous size",
         Metadata({{2, Event(false)}, {0x77, Bytes(16)}, {2, Event(true)}}), 1},
        {"unknown first record has no body", Metadata({{0x77, {}}, {2, Event(true)}}), 1},
        {"end mark stops the walk", Metadata({{0xFFFFFFFF, {}}, {2, Event(true)}}), 0},
        {"a record cut at the end is not read", cut, 1},
        {"a lone type word at the end", Bytes{[] {
             Bytes b = Metadata({{2, Event(true)}});
             Be32(b, 2);
             return b;
         }()},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = Exact(c.payload);
        EXPECT_EQ(qvstream::CountMetadataEvents(p.get(), c.payload.size()), c.events);
    }
}

// Writes down which player was called and with how many bytes. The payload itself is not kept, so
// tests compare routing and size, not content.
struct RecordingSink : qvstream::IMediaSink {
    std::vector<std::string> calls;
    void WriteH264(const uint8_t*, size_t n) override {
        calls.push_back("h264:" + std::to_string(n));
    }
    void WriteH265(const uint8_t*, size_t n) override {
        calls.push_back("h265:" + std::to_string(n));
    }
    void PlayAudio(int kind, const uint8_t*, size_t n) override {
        calls.push_back("audio" + std::to_string(kind) + ":" + std::to_string(n));
    }
};

// An H.265 payload reaches the player only when codecFlag is 1, yet the last codec becomes 2
// either way. Audio depends on the gate and leaves the last codec alone.
TEST(DispatchPayload, RoutesByTypeAndSetsLastCodec) {
    struct Case {
        const char* name;
        int type;
        int32_t codecFlag;
        bool gate;
        const char* call;  // nullptr: nothing reaches a player
        int lastCodec;     // 0: unchanged
    } cases[] = {
        {"H.264", 96, 0, true, "h264:5", 1},
        {"H.265 named in the description", 97, 1, true, "h265:5", 2},
        {"H.265 not named: dropped, codec still 2", 97, 0, true, nullptr, 2},
        {"G.711 through the open gate", 8, 0, true, "audio8:5", 0},
        {"AAC through the open gate", 104, 0, true, "audio104:5", 0},
        {"audio at the closed gate", 8, 0, false, nullptr, 0},
        {"metadata is no media", 102, 0, true, nullptr, 0},
        {"unknown type", 50, 0, true, nullptr, 0},
    };
    // The same five bytes go in under each type. They look like an H.264 IDR unit, and the H.265
    // row still expects delivery, so the type number decides the route, not the content.
    const uint8_t payload[5] = {0, 0, 0, 1, 0x65};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 7 is none of the values the table expects to be written, so a codec left untouched can
        // be told from one set to 1 or 2.
        g_nLastVideoCodec.store(7);
        RecordingSink sink;
        qvstream::DispatchPayload(c.type, payload, sizeof payload, c.codecFlag, c.gate, sink);
        // Comparing the whole list also catches a second, unwanted call. The null check comes
        // first because a std::string must not be built from a null pointer.
        EXPECT_EQ(sink.calls,
                  c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
        EXPECT_EQ(g_nLastVideoCodec.load(), c.lastCodec == 0 ? 7 : c.lastCodec);
    }
    // The codec is a global that outlives this test, so it goes back to 0 for whatever runs next.
    g_nLastVideoCodec.store(0);
}

// In the first row the window numbers differ (0 and 2) and the gate is still open:
// fullScreenWindow counts only while fullScreen is true.
TEST(AudioGate, OnlyTheFullScreenWindowIsHeard) {
    struct Case {
        bool fullScreen;
        int fullScreenWindow;
        int window;
        bool open;
    } cases[] = {
        {false, 0, 2, true},  // nobody full screen
        {true, 2, 2, true},   // this one is
        {true, 1, 2, false},  // another one is, even when this one holds the token
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qvstream::AudioGateOpen(c.fullScreen, c.fullScreenWindow, c.window), c.open);
    }
}

// The source hands over 3 of the 20 bytes and then reports a closed peer. The loop flag stays 1,
// so only the timeout can end the call, and its result -2 is distinct from the -1 of an error. The
// call limit grows with the time waited: 2010 ms would allow 1 + 201 + 1 = 203 receives, which a
// loop without pauses would exceed.
TEST(ReceiveExact, ClosedPeerFailsAfterTwoSecondsWithoutSpinning) {
    qvtest::ScopedManualClock clock;
    const uint64_t start = clock->NowMs();
    qvstream::MemoryByteSource socket("abc", 0);  // three bytes, then closed
    std::atomic<int32_t> loop{1};
    uint8_t buffer[20];
    EXPECT_EQ(qvstream::ReceiveExact(socket, buffer, sizeof buffer, loop), -2);
    const uint64_t waited = clock->NowMs() - start;
    EXPECT_GT(waited, 2000u);
    EXPECT_LE(waited, 2020u);
    // One receive per 10 ms at most while the peer is gone.
    EXPECT_LE(socket.ReceiveCalls(), 1 + waited / 10 + 1);
}

// In the last row all 20 bytes are ready, yet the result is -1: a cleared loop flag wins over
// available data. In the error row the 5 bytes already received do not soften the failure.
TEST(ReceiveExact, ResultTable) {
    qvtest::ScopedManualClock clock;
    struct Case {
        const char* name;
        std::string bytes;
        int endResult;
        int32_t loop;
        int result;
    } cases[] = {
        {"whole", std::string(20, 'x'), 0, 1, 0},
        {"error", std::string(5, 'x'), -1, 1, -1},
        {"loop flag cleared", std::string(20, 'x'), 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvstream::MemoryByteSource socket(c.bytes, c.endResult);
        std::atomic<int32_t> loop{c.loop};
        uint8_t buffer[20];
        EXPECT_EQ(qvstream::ReceiveExact(socket, buffer, sizeof buffer, loop), c.result);
    }
}

}  // namespace

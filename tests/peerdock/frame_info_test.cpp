// The media records and texts without a network: frame descriptions read
// in both layouts, the live head byte for byte with its time offset, the
// client-audio description, numbers on the wire under any locale, and the
// host-side media splitters and the client's unit parser, and what the
// test host and client keep of what their peers make them do.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "echo_service.h"
#include "frame_info.h"
#include "lan_discover.h"
#include "live.h"
#include "media_host.h"
#include "media_split.h"
#include "pd_clock.h"
#include "pd_log.h"
#include "pd_test_util.h"
#include "peer_stream.h"
#include "soup_fakes.h"
#include "soup_session.h"
#include "soup_text.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Le(std::initializer_list<uint32_t> words) {
    Bytes out;
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<unsigned char>(w >> (8 * i)));
        }
    }
    return out;
}

Bytes Head(const pdhost::MediaFrame& frame, SoupSession* session) {
    alignas(8) unsigned char block[kFrameInfoBlockSize] = {};
    pdhost::WriteFrameInfo(frame, reinterpret_cast<P2PFrameInfo*>(block));
    FrameFields fields;
    FrameInfoRead(block, &fields);
    Bytes head(kLiveHeadSize);
    EXPECT_EQ(fill_live_frame_head(head.data(), &fields, session), 0);
    return head;
}

pdhost::MediaFrame Frame(int layout, uint32_t kind, uint64_t ts, const char* codec, uint32_t rate,
                         uint32_t width, uint32_t channels) {
    pdhost::MediaFrame frame;
    frame.layout = layout;
    frame.kind = kind;
    frame.time_stamp = ts;
    frame.codec = codec;
    frame.sample_rate = rate;
    frame.sample_width = width;
    frame.channels = channels;
    frame.data = std::string(100, 'x');
    return frame;
}

class LiveHeadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        record_ = host_.Record(2);
        session_ = SoupSessionCreate(nullptr, &record_, &stream_);
        ASSERT_NE(session_, nullptr);
    }
    void TearDown() override {
        SoupSessionDestroy(session_);
        PdSetWallClockForTest(0);
    }
    pdtest::FakeHost host_;
    P2PDeviceRecord record_{};
    pdtest::FakeStream stream_;
    SoupSession* session_ = nullptr;
};

// The same frames in layout 1 and layout 2 give the same heads; audio and
// video place different words at 28 and 32.
TEST_F(LiveHeadTest, HeadsByteForByteInBothLayouts) {
    const Bytes magic = {0xFF, 0x55, 0x4F, 0x53, 0x00, 0x00, 0x00, 0x01};
    struct Row {
        const char* name;
        uint32_t kind;
        const char* codec;
        uint32_t rate, width, channels;
        Bytes words;  // the head from offset 8
    };
    const Row rows[] = {
        {"audio: rate and width", 0, "G711A", 8000, 16, 1,
         Le({0, 100, 567000, 1234, 0, 8000, 16, 0x31313747})},
        {"video: width and channels words", 1, "H264", 0, 1280, 720,
         Le({1, 100, 567000, 1234, 0, 1280, 720, 0x34363248})},
        {"a codec name filling all eight bytes", 5, "ABCDEFGH", 1, 2, 3,
         Le({5, 100, 567000, 1234, 0, 2, 3, 0x44434241})},
        {"a short codec name is padded", 1, "ab", 0, 0, 0,
         Le({1, 100, 567000, 1234, 0, 0, 0, 0x00006261})},
    };
    for (const Row& row : rows) {
        for (int layout : {1, 2}) {
            SCOPED_TRACE(std::string(row.name) + " layout " + std::to_string(layout));
            Bytes expected = magic;
            expected.insert(expected.end(), row.words.begin(), row.words.end());
            EXPECT_EQ(
                Head(Frame(layout, row.kind, 1234567, row.codec, row.rate, row.width, row.channels),
                     session_),
                expected);
        }
    }
}

// Any layout word but layout 2's reads as layout 1; layout 2's fields are
// read from their own places, and nothing past byte 60 is read.
TEST(FrameInfoRead, LayoutWordAndFieldPlaces) {
    unsigned char block[64];
    for (size_t i = 0; i < sizeof(block); ++i) {
        block[i] = static_cast<unsigned char>(i);
    }
    FrameFields fields;
    std::memcpy(block + 4, "\x00\x00\x00\x07", 4);  // an unknown layout word
    FrameInfoRead(block, &fields);
    EXPECT_EQ(fields.layout, 1);
    EXPECT_EQ(fields.kind, 0x0F0E0D0Cu);
    EXPECT_EQ(fields.length, 0x13121110u);
    EXPECT_EQ(fields.time_stamp, 0x1F1E1D1C1B1A1918ull);
    EXPECT_EQ(fields.extra, 0x3F3E3D3Cu);

    // Layout 2 in a block of exactly 60 bytes (ASan watches the end).
    std::vector<unsigned char> v2(block, block + 60);
    std::memcpy(v2.data() + 4, "\x00\x00\x00\x02", 4);
    FrameInfoRead(v2.data(), &fields);
    EXPECT_EQ(fields.layout, 2);
    EXPECT_EQ(fields.length, 0x0F0E0D0Cu);
    EXPECT_EQ(fields.time_stamp, 0x1716151413121110ull);
    EXPECT_EQ(fields.kind, 0x1B1A1918u);
    EXPECT_EQ(std::string(fields.codec), "\x1c\x1d\x1e\x1f\x20\x21\x22\x23");
    EXPECT_EQ(fields.flag, 52);
    EXPECT_EQ(fields.extra, 0x3B3A3938u);
}

TEST_F(LiveHeadTest, TimeOffsetFollowsTheClockBias) {
    auto seconds = [](const Bytes& head) {
        uint32_t value;
        std::memcpy(&value, head.data() + 20, 4);
        return value;
    };
    // No bias: the frame's own seconds.
    EXPECT_EQ(seconds(Head(Frame(1, 1, 1234567, "H264", 0, 0, 0), session_)), 1234u);
    EXPECT_EQ(session_->TimeOffset, 0);

    // Bias B and a wall clock at N: the first head says B + N, later heads
    // keep the frames' spacing.
    record_.ClockBias = 3600;
    PdSetWallClockForTest(1700000000);
    EXPECT_EQ(seconds(Head(Frame(1, 1, 1234567, "H264", 0, 0, 0), session_)), 1700003600u);
    PdSetWallClockForTest(1700000999);  // the clock moves on; the offset stays
    EXPECT_EQ(seconds(Head(Frame(2, 1, 1236567, "H264", 0, 0, 0), session_)), 1700003602u);
    // A new attach clears the offset: it is computed afresh.
    session_->TimeOffset = 0;
    EXPECT_EQ(seconds(Head(Frame(1, 1, 1236567, "H264", 0, 0, 0), session_)), 1700004599u);

    // A large time stamp wraps the 32-bit seconds.
    session_->TimeOffset = 0;
    record_.ClockBias = 0;
    EXPECT_EQ(seconds(Head(Frame(1, 1, 5000000000000ull, "H264", 0, 0, 0), session_)),
              static_cast<uint32_t>(5000000000ull));

    pdtest::LogCapture log;
    PdLogSetThreshold(3);
    EXPECT_EQ(fill_live_frame_head(nullptr, nullptr, session_), -1);
    PdLogSetThreshold(6);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] "
                                                    "fill_live_frame_head err: invalid arg"});
}

TEST(FrameInfoWrite, ClientAudioBlockByteForByte) {
    unsigned char block[kClientAudioInfoSize];
    std::memset(block, 0xAA, sizeof(block));
    FrameInfoWriteClientAudio(block, 320, 0x0102030405ull, "ABCDEFGH", 8000, 16, 1, 0.5f);
    Bytes expected = Le({0x50325000, 0x01000000, 0, 0, 320, 0, 0x02030405, 0x01});
    const char name[8] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', '\0'};
    expected.insert(expected.end(), name, name + 8);
    Bytes tail = Le({8000, 16, 1, 0x3F000000, 0, 0, 0, 0});
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(Bytes(block, block + sizeof(block)), expected);
}

// Numbers on the wire never follow the host's locale.
TEST(SoupText, NumbersIgnoreTheLocale) {
    auto text = [] {
        SoupText t;
        t.Fixed1(0.5).Lit(" ").Fixed1(2.25).Lit(" ").Fixed1(-3.0).Lit(" ").Int(-12).Lit(" ");
        t.UInt(4294967297ull).Lit(" ").Esc("a\"<&>'b");
        return std::string(t.data(), t.size());
    };
    const std::string expected = "0.5 2.2 -3.0 -12 4294967297 a&quot;&lt;&amp;&gt;'b";
    EXPECT_EQ(text(), expected);
    EXPECT_FLOAT_EQ(SoupParseFloat("0.5"), 0.5f);
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            comma = name;
            break;
        }
    }
    if (comma == nullptr) {
        GTEST_SKIP() << "this machine has no locale with a decimal comma";
    }
    EXPECT_EQ(text(), expected);
    EXPECT_FLOAT_EQ(SoupParseFloat("0.5"), 0.5f);
    std::setlocale(LC_NUMERIC, "C");
}

// The fixed-buffer escaper writes what Esc writes and, short of room, stops
// before an entity rather than cutting it.
TEST(SoupText, FixedBufferEscapeMatchesEscAndNeverCutsAnEntity) {
    const char* input = "a\"<&>'b";
    SoupText whole;
    whole.Esc(input);
    char out[64];
    EXPECT_STREQ(SoupXmlEscape(input, out, sizeof(out)), whole.data());
    struct Row {
        size_t size;
        const char* text;
    } rows[] = {{1, ""}, {2, "a"}, {7, "a"}, {8, "a&quot;"}, {11, "a&quot;"}, {12, "a&quot;&lt;"}};
    for (const Row& row : rows) {
        EXPECT_STREQ(SoupXmlEscape(input, out, row.size), row.text) << row.size;
    }
    EXPECT_STREQ(SoupXmlEscape(nullptr, out, sizeof(out)), "");
}

TEST(SoupText, PeerNumbers) {
    struct Row {
        const char* text;
        int32_t value;
    } rows[] = {{"007", 7},
                {"0012", 12},
                {"-5", -5},
                {"+9", 9},
                {" 42x", 42},
                {"abc", 0},
                {"", 0},
                {"2147483648", 2147483647},
                {"-99999999999", -2147483647 - 1},
                {"99999999999999999999999", 2147483647}};
    for (const Row& row : rows) {
        EXPECT_EQ(SoupParseInt32(row.text), row.value) << row.text;
    }
    EXPECT_EQ(SoupParseUInt64("18446744073709551615"), 18446744073709551615ull);
    EXPECT_EQ(SoupParseUInt64("99999999999999999999"), 18446744073709551615ull);
}

// The host's splitters keep every byte and cut where a decoder would.
TEST(MediaSplit, AccessUnitsAdtsAndBlocks) {
    const std::string sc4("\x00\x00\x00\x01", 4);
    const std::string sc3("\x00\x00\x01", 3);
    // SPS, PPS, IDR slice (first_mb 0), a second slice of the same picture
    // (first_mb 1: bit pattern 010), then a P slice of a new picture.
    std::string sps = sc4 + "\x67\x42\x00\x1f";
    std::string pps = sc4 + "\x68\xce\x38\x80";
    std::string idr1 = sc4 + "\x65\x88\x84";
    std::string idr2 = sc3 + std::string("\x65\x40\x11", 3);
    std::string p = sc4 + "\x41\x9a\x22";
    std::string stream = sps + pps + idr1 + idr2 + p;
    auto units = pdhost::SplitAnnexB(stream, pdhost::VideoCodec::kH264);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0], sps + pps + idr1 + idr2);
    EXPECT_EQ(units[1], p);

    // H.265: VPS, SPS, PPS, IDR (first slice flag set), TRAIL_R.
    std::string vps = sc4 + std::string("\x40\x01\x0c", 3);
    std::string hsps = sc4 + std::string("\x42\x01\x01", 3);
    std::string hpps = sc4 + std::string("\x44\x01\xc1", 3);
    std::string hidr = sc4 + std::string("\x26\x01\xaf", 3);
    std::string trail = sc4 + std::string("\x02\x01\xd0", 3);
    auto hunits = pdhost::SplitAnnexB(vps + hsps + hpps + hidr + trail, pdhost::VideoCodec::kH265);
    ASSERT_EQ(hunits.size(), 2u);
    EXPECT_EQ(hunits[1], trail);

    // ADTS: two frames of 9 and 8 bytes, then a cut one.
    std::string a1("\xff\xf1\x50\x80\x01\x3f\xfc\xaa\xbb", 9);
    std::string a2("\xff\xf1\x50\x80\x01\x1f\xfc\xcc", 8);
    std::string cut("\xff\xf1\x50\x80\x02\x00", 6);
    EXPECT_EQ(pdhost::SplitAdts(a1 + a2 + cut), (std::vector<std::string>{a1, a2, cut}));
    EXPECT_EQ(pdhost::SplitFixed("abcdefg", 3), (std::vector<std::string>{"abc", "def", "g"}));
}

// The client rebuilds units from a byte stream cut anywhere.
TEST(PeerStream, UnitsFromAStreamCutAnywhere) {
    std::string head = std::string("\xff\x55\x4f\x53\x00\x00\x00\x01", 8);
    Bytes words = Le({1, 5, 567000, 1234, 0, 1280, 720, 0x34363248});
    head.append(words.begin(), words.end());
    const std::string live = head + "VIDEO";
    const std::string reply =
        "<SOUP version=\"1.0\"><streamreq ch=\"vin0\" stream=\"stream0\" opt=\"start\" "
        "cam_des=\"a&quot;b\"/></SOUP>";
    const std::string alarm = std::string(
                                  "<SOUP version=\"1.1\"><AlarmMsg cmd=\"data\" chn=\"0\" "
                                  "ticket=\"1\" type=\"img\" length=\"6\" cur_length=\"3\"><img "
                                  "src=\"\" enc=\"\" width=\"0\" height=\"0\" "
                                  "framerate=\"0\"/></AlarmMsg></SOUP>") +
                              std::string("\0ab\0", 4);
    const std::string talk = std::string(
                                 "<SOUP version=\"1.1\"><VoP2P cmd=\"data\" ticket=\"1\" "
                                 "source=\"device\" length=\"2\" timestamp_ms=\"1\" enc=\"x\" "
                                 "samplerate=\"1\" samplewidth=\"1\" channels=\"1\" "
                                 "compress=\"0.0\" /></SOUP>") +
                             std::string("\0\x01\x02", 3);
    const std::string all = reply + live + alarm + talk + live;
    for (size_t step : {size_t{1}, size_t{7}, all.size()}) {
        SCOPED_TRACE(step);
        pdclient::PeerStreamParser parser;
        std::vector<pdclient::PeerUnit> units;
        for (size_t at = 0; at < all.size(); at += step) {
            parser.Feed(all.data() + at, std::min(step, all.size() - at));
            pdclient::PeerUnit unit;
            while (parser.Next(&unit) == pdclient::PeerStreamParser::kUnit) {
                units.push_back(unit);
            }
        }
        ASSERT_EQ(units.size(), 5u);
        EXPECT_EQ(units[0].kind, pdclient::PeerUnit::kText);
        EXPECT_EQ(pdclient::XmlAttr(units[0].text, "cam_des"), "a\"b");
        EXPECT_EQ(units[1].kind, pdclient::PeerUnit::kLive);
        EXPECT_EQ(units[1].payload, "VIDEO");
        pdclient::LiveHead parsed;
        ASSERT_TRUE(pdclient::ParseLiveHead(units[1].head, &parsed));
        EXPECT_EQ(parsed.codec, "H264");
        EXPECT_EQ(parsed.word28, 1280u);
        EXPECT_EQ(units[2].kind, pdclient::PeerUnit::kData);
        EXPECT_EQ(units[2].payload, std::string("ab\0", 3));
        EXPECT_EQ(units[3].payload, "\x01\x02");
        EXPECT_EQ(units[4].payload, "VIDEO");
        EXPECT_EQ(parser.buffered(), 0u);
    }
    pdclient::PeerStreamParser bad;
    bad.Feed("HTTP/1.1", 8);
    pdclient::PeerUnit unit;
    EXPECT_EQ(bad.Next(&unit), pdclient::PeerStreamParser::kBad);
}

// A SOUP text that never ends is refused once it passes the largest unit,
// instead of being buffered for as long as the device sends.
TEST(PeerStream, EndlessTextIsRefused) {
    pdclient::PeerStreamParser parser;
    pdclient::PeerUnit unit;
    parser.Feed("<SOUP version=\"1.0\">", 20);
    EXPECT_EQ(parser.Next(&unit), pdclient::PeerStreamParser::kNeedMore);
    const std::string chunk(1u << 20, 'x');
    size_t fed = 20;
    while (fed <= pdclient::kMaxUnitPayload) {
        parser.Feed(chunk.data(), chunk.size());
        fed += chunk.size();
    }
    EXPECT_EQ(parser.Next(&unit), pdclient::PeerStreamParser::kBad);

    // Up to that size the text is still awaited and then taken whole.
    pdclient::PeerStreamParser long_text;
    const std::string body(pdclient::kMaxUnitPayload - 40, 'y');
    const std::string text = "<SOUP version=\"1.0\"><a b=\"" + body + "\"/></SOUP>";
    long_text.Feed(text.data(), text.size() - 7);
    EXPECT_EQ(long_text.Next(&unit), pdclient::PeerStreamParser::kNeedMore);
    long_text.Feed(text.data() + text.size() - 7, 7);
    ASSERT_EQ(long_text.Next(&unit), pdclient::PeerStreamParser::kUnit);
    EXPECT_EQ(unit.kind, pdclient::PeerUnit::kText);
    EXPECT_EQ(unit.text.size(), text.size());
}

// A test host may serve peers for days (pdhost --run-ms -1): what peers
// make it keep stays bounded. Client audio beyond kKeptTalkBytes is
// counted, not kept; event lines keep the newest kKeptEvents; closed talk
// contexts are made over once kClosedTalksKept of them wait, a second
// close of a recent one still counted; accepted pulls wait for the alarm
// thread at most kPendingAlarms at a time, the rest answered -2.
TEST(MediaHostBounds, WhatPeersMakeTheHostKeep) {
    std::mutex lock;
    std::condition_variable changed;
    static std::mutex* s_lock;
    static std::condition_variable* s_changed;
    static bool s_release;
    static int s_sends;
    s_lock = &lock;
    s_changed = &changed;
    s_release = false;
    s_sends = 0;
    // An alarm export that holds the host's alarm thread until released.
    auto held_send = [](void*, const P2PAlarmInfo*, const void*, int32_t len) -> int32_t {
        std::unique_lock<std::mutex> guard(*s_lock);
        ++s_sends;
        s_changed->notify_all();
        s_changed->wait(guard, [] { return s_release; });
        return len;
    };
    auto no_talk = [](void*, const P2PFrameInfo*, const void*, int32_t) -> int32_t { return -1; };
    pdhost::MediaHost host({no_talk, held_send});
    host.SetTalkAnswer(0, true);

    // Client audio: 200 blocks of 100000 bytes, 20 MB.
    int32_t status = -1;
    void* talk = pdhost::MediaHost::OnTalkOpen(&host, nullptr, 0, &status);
    ASSERT_NE(talk, nullptr);
    // The client-audio description the library hands the host: 72 bytes.
    alignas(8) unsigned char info_block[kClientAudioInfoSize] = {};
    const auto* info = reinterpret_cast<const P2PFrameInfo*>(info_block);
    const std::string block(100000, 'a');
    for (int i = 0; i < 200; ++i) {
        pdhost::MediaHost::OnTalkData(talk, info, block.data(), static_cast<int32_t>(block.size()));
    }
    size_t kept = 0;
    auto blocks = host.TakeTalkBlocks();
    for (const auto& b : blocks) {
        kept += b.data.size();
    }
    EXPECT_LE(kept, pdhost::kKeptTalkBytes);
    EXPECT_EQ(blocks.size(), pdhost::kKeptTalkBytes / block.size());
    EXPECT_EQ(host.TalkBlocksDropped(), 200 - static_cast<int>(blocks.size()));
    pdhost::MediaHost::OnTalkData(talk, info, "xy", 2);
    EXPECT_EQ(host.TakeTalkBlocks().size(), 1u) << "taken blocks make room again";

    // Event lines: the newest are kept.
    for (size_t i = 0; i < pdhost::kKeptEvents; ++i) {
        pdhost::MediaHost::OnTalkData(talk, info, "z", 1);
    }
    pdhost::MediaHost::OnTalkClose(talk);
    std::vector<std::string> events = host.Events();
    EXPECT_EQ(events.size(), pdhost::kKeptEvents);
    EXPECT_EQ(events.back(), "talk close 1");

    // Calls and hang-ups for ever: contexts are made over.
    for (int i = 0; i < 2000; ++i) {
        void* again = pdhost::MediaHost::OnTalkOpen(&host, nullptr, 0, &status);
        pdhost::MediaHost::OnTalkClose(again);
    }
    EXPECT_LE(host.TalkContexts(), pdhost::kClosedTalksKept + 2);
    EXPECT_EQ(host.TalkOpens(), 2001);
    EXPECT_EQ(host.TalkCloses(), 2001);
    void* recent = pdhost::MediaHost::OnTalkOpen(&host, nullptr, 0, &status);
    pdhost::MediaHost::OnTalkClose(recent);
    pdhost::MediaHost::OnTalkClose(recent);
    EXPECT_EQ(host.DoubleCloses(), 1);

    // Pulls while the alarm thread is held by its first send.
    P2PAlarmInfo alarm{};
    host.SetAlarmMedia(3, "JPEG", alarm);
    host.SetPullResult(0);
    int token = 0;
    EXPECT_EQ(pdhost::MediaHost::OnAlarmPull(&host, &token, 0, 1, 3), 0);
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [] { return s_sends == 1; }));
    }
    int refused = 0;
    for (int i = 0; i < 1000; ++i) {
        if (pdhost::MediaHost::OnAlarmPull(&host, &token, 0, 1, 3) == -2) {
            ++refused;
        }
    }
    EXPECT_EQ(refused, 1000 - static_cast<int>(pdhost::kPendingAlarms));
    {
        std::lock_guard<std::mutex> guard(lock);
        s_release = true;
    }
    changed.notify_all();
    EXPECT_TRUE(host.WaitEvent("alarm sent", static_cast<int>(pdhost::kPendingAlarms) + 1));
}

// An echo service behind a virtual connection keeps the first
// kEchoKeptBytes of what it received and goes on echoing and counting.
TEST(MediaHostBounds, EchoServiceKeepsABoundedRecord) {
    pdhost::EchoService service(pdhost::EchoService::Kind::kTcp);
    ASSERT_TRUE(service.Start());
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to = service.address();
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
    const size_t total = pdhost::kEchoKeptBytes + (size_t{4} << 20);
    size_t echoed = 0;
    std::thread reader([&] {
        std::vector<char> buf(65536);
        while (echoed < total) {
            ssize_t n = recv(fd, buf.data(), buf.size(), 0);
            if (n <= 0) {
                break;
            }
            echoed += static_cast<size_t>(n);
        }
    });
    const std::string chunk(65536, 'e');
    bool sent_all = true;
    for (size_t sent = 0; sent < total && sent_all; sent += chunk.size()) {
        sent_all = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(chunk.size());
    }
    EXPECT_TRUE(sent_all);
    EXPECT_TRUE(service.WaitBytes(total));
    if (!sent_all) {
        shutdown(fd, SHUT_RDWR);  // the reader waits for no more
    }
    reader.join();
    close(fd);
    EXPECT_EQ(echoed, total) << "every byte is echoed";
    EXPECT_EQ(service.ReceivedBytes(), total);
    auto received = service.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].size(), pdhost::kEchoKeptBytes);

    // Connections one after another, as vcons made and destroyed for ever:
    // each is served, the first kEchoKeptConnections are recorded.
    const int more = static_cast<int>(pdhost::kEchoKeptConnections) + 76;
    int served = 0;
    for (int i = 0; i < more; ++i) {
        int conn = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        char byte = 0;
        if (conn >= 0 && connect(conn, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0 &&
            send(conn, "k", 1, MSG_NOSIGNAL) == 1 && recv(conn, &byte, 1, 0) == 1 && byte == 'k') {
            ++served;
        }
        if (conn >= 0) {
            close(conn);
        }
    }
    EXPECT_EQ(served, more);
    EXPECT_TRUE(pdtest::WaitUntil([&] { return service.Accepted() == more + 1; }));
    EXPECT_EQ(service.Received().size(), pdhost::kEchoKeptConnections);
}

// A LAN discovery keeps the first kMaxDiscoverAnswers replies: any host of
// the network may answer one request as often as it likes.
TEST(MediaHostBounds, DiscoveryKeepsABoundedNumberOfAnswers) {
    int device = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(device, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(local);
    ASSERT_EQ(bind(device, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
    ASSERT_EQ(getsockname(device, reinterpret_cast<sockaddr*>(&local), &size), 0);
    constexpr int kReplies = 1000;
    std::thread flood([&] {
        pollfd pfd = {device, POLLIN, 0};
        if (poll(&pfd, 1, 10000) <= 0) {
            return;
        }
        char buf[512];
        sockaddr_in asker{};
        socklen_t asker_size = sizeof(asker);
        if (recvfrom(device, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&asker),
                     &asker_size) < 0) {
            return;
        }
        for (int i = 0; i < kReplies; ++i) {
            const std::string reply = "<SOUP><Discover n=\"" + std::to_string(i) + "\"/></SOUP>";
            sendto(device, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&asker),
                   asker_size);
            if (i % 50 == 49) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    });
    std::vector<pdclient::DiscoverAnswer> answers;
    EXPECT_TRUE(pdclient::Discover("127.0.0.1", ntohs(local.sin_port),
                                   pdclient::DiscoverRequest(""), 1500, &answers));
    flood.join();
    close(device);
    EXPECT_EQ(answers.size(), pdclient::kMaxDiscoverAnswers);
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.front().text, "<SOUP><Discover n=\"0\"/></SOUP>");
}

}  // namespace

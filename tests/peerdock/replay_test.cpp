// Record replay on a "spook" vcon, from the started library's replay thread
// to an LTCP peer client, with tools/pdhost's recording host: opening,
// pause and continue without a lost frame, stop and a new range, frame
// sizes at the limit, destroy, a failed open, a search during a replay,
// and a real H.264 clip that comes back byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "media_split.h"
#include "pd_log.h"
#include "rec_replay.h"
#include "record_host.h"
#include "vcon.h"
#include "vcon_fixture.h"

namespace {

using pdclient::VconCreateRequest;
using pdclient::VconDataRequest;
using pdclient::VconDestroyRequest;
using pdtest::NextBubble;
using pdtest::VconHeader;

constexpr int kId = 5;
constexpr uint32_t kBegin = 1466496000;
constexpr uint32_t kEnd = 1466499600;

// Frames whose data begins with their sequence number, in both layouts.
pdhost::MediaScript Numbered(int count, int interval_ms = 0, bool loop = false) {
    pdhost::MediaScript script;
    script.loop = loop;
    script.interval_ms = interval_ms;
    for (int i = 0; i < count; ++i) {
        std::string data = "seq " + std::to_string(i) + " " + std::string(500, 'x');
        script.frames.push_back(pdtest::VideoFrame(static_cast<uint64_t>(i) * 40, data, 1 + i % 2));
    }
    return script;
}

int SeqOf(const pdclient::BubbleFrame& frame) {
    return frame.data.rfind("seq ", 0) == 0 ? std::atoi(frame.data.c_str() + 4) : -1;
}

class ReplayTest : public pdtest::VconFixture {
  protected:
    void SetUp() override {
        VconFixture::SetUp();
        Start();
        client_ = Connect();
        Send(client_.get(), VconCreateRequest(kId, "spook"));
    }
    void TearDown() override {
        client_.reset();
        VconFixture::TearDown();
    }
    void Data(const std::string& payload) { Send(client_.get(), VconDataRequest(kId, payload)); }
    // The description request, its reply read and checked.
    void Describe() {
        Data(pdclient::BubbleRequest(0, 0));
        std::string frame;
        ASSERT_EQ(client_->RecvFrame(&frame, 5000), pdclient::LtcpClient::kFrame);
        ASSERT_EQ(frame.size(), VconHeader(kId, 1024).size() + 1024);
    }
    // Frames until one with sequence number seq (false when it does not
    // come); the sequence numbers seen go to seen.
    bool ReadUntil(int seq, std::vector<int>* seen) {
        for (;;) {
            pdclient::BubbleFrame frame;
            if (!NextBubble(client_.get(), kId, &frame)) {
                return false;
            }
            seen->push_back(SeqOf(frame));
            if (seen->back() == seq) {
                return true;
            }
        }
    }

    // Frames until the description's reply (kept in seen as above); false
    // when anything else comes.
    bool ReadUntilDescription(std::vector<int>* seen) {
        for (;;) {
            pdclient::VconMessage message;
            if (!pdtest::NextVcon(client_.get(), &message) || message.id != kId) {
                return false;
            }
            if (message.payload.size() == kReplayDescriptionSize &&
                message.payload.rfind("HTTP/1.1 200 OK\r\n", 0) == 0) {
                return true;
            }
            pdclient::BubbleFrame frame;
            if (!pdclient::ParseBubbleFrame(message.payload, &frame)) {
                return false;
            }
            seen->push_back(SeqOf(frame));
        }
    }

    std::unique_ptr<pdclient::LtcpClient> client_;
};

// The description over the wire, byte for byte; the thread then waits
// idle for an open; a second request repeats only the reply.
TEST_F(ReplayTest, DescriptionThenIdleUntilOpen) {
    const std::string text =
        "HTTP/1.1 200 OK\r\nServer: ZEWS/1.0 Sep 22 2015@P2P\r\nContent-Type: video/bubbler\r\n"
        "Connection: keep-alive\r\n\r\n<bubble version=\"1.1\" vin=\"1\">\r\n<vin0 "
        "stream=\"3\">\r\n<stream0 name=\"720p.264\" size=\"1280x720\" x1=\"yes\" x2=\"yes\" "
        "x4=\"yes\" />\r\n<stream1 name=\"360p.264\" size=\"640x360\" x1=\"yes\" x2=\"yes\" "
        "x4=\"yes\" />\r\n<stream2 name=\"qvga.264\" size=\"320x240\" x1=\"yes\" x2=\"yes\" "
        "x4=\"yes\" />\r\n</vin0>\r\n</bubble>";
    host_.records().SetRecording(Numbered(3));
    for (int i = 0; i < 2; ++i) {
        Data(pdclient::BubbleRequest(i, 2));
        std::string frame;
        ASSERT_EQ(client_->RecvFrame(&frame, 5000), pdclient::LtcpClient::kFrame);
        EXPECT_EQ(frame, VconHeader(kId, 1024) + text + std::string(635, '#'));
    }
    EXPECT_TRUE(pdtest::Quiet(client_.get(), 100)) << "no frame before an open";
    EXPECT_EQ(OnlySessionWorkers(), 1);
    EXPECT_EQ(host_.CountEvents("rec open"), 0);
}

// Open commands: what the host is asked, and the short packets that are
// ignored; a new open closes the recording before.
TEST_F(ReplayTest, OpenCommandsReachTheHost) {
    host_.records().SetRecording(Numbered(2));
    Describe();
    const uint32_t masks[4] = {1, 0, 0, 0};
    Data(pdclient::ReplayOpen4(masks, 3, kBegin, kEnd));
    ASSERT_TRUE(host_.WaitEvent("rec open"));
    EXPECT_EQ(host_.Events().back(), "rec open chs=0, types=3 begin=1466496000 end=1466499600");

    Data(pdclient::ReplayOpen(2, 1, 10, 20).substr(0, 25));
    Data(pdclient::ReplayOpen4(masks, 1, 10, 20).substr(0, 37));
    Data(pdclient::ReplayCommand(1));
    std::vector<int> seen;
    EXPECT_TRUE(ReadUntil(1, &seen));
    EXPECT_FALSE(host_.WaitEvent("rec open", 2, 200)) << "short packets open nothing";

    Data(pdclient::ReplayOpen(2, 1, 10, 20));
    ASSERT_TRUE(host_.WaitEvent("rec open", 2));
    EXPECT_EQ(host_.CountEvents("rec close 1"), 1) << "the first recording is closed first";
    EXPECT_EQ(host_.Events().back(), "rec open chs=1, types=1 begin=10 end=20");
}

// Pause stops the host's reads; continue resumes them; every frame arrives
// once and in order.
TEST_F(ReplayTest, PauseAndContinueLoseNothing) {
    constexpr int kFrames = 60;
    host_.records().SetRecording(Numbered(kFrames, 2));
    Describe();
    Data(pdclient::ReplayOpen(1, 0, kBegin, kEnd));
    std::vector<int> seen;
    ASSERT_TRUE(ReadUntil(10, &seen));
    Data(pdclient::ReplayCommand(2));
    // The session takes a vcon's data in order: the reply to a description
    // request sent behind the pause shows that the pause was taken up. A
    // read the thread had begun before may still end; then nothing is read.
    Data(pdclient::BubbleRequest(0, 0));
    ASSERT_TRUE(ReadUntilDescription(&seen));
    const int reads = host_.records().Reads();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_LE(host_.records().Reads(), reads + 1) << "the host is not read while paused";
    EXPECT_LT(reads, kFrames);
    Data(pdclient::ReplayCommand(3));
    ASSERT_TRUE(ReadUntil(kFrames - 1, &seen));
    std::vector<int> all(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        all[static_cast<size_t>(i)] = i;
    }
    EXPECT_EQ(seen, all);
}

// Stop closes the recording and keeps the thread; a later open starts a
// new range.
TEST_F(ReplayTest, StopThenOpenAgain) {
    host_.records().SetRecording(Numbered(5));
    Describe();
    Data(pdclient::ReplayOpen(1, 0, kBegin, kEnd));
    std::vector<int> seen;
    ASSERT_TRUE(ReadUntil(4, &seen));
    Data(pdclient::ReplayCommand(4));
    ASSERT_TRUE(host_.WaitEvent("rec close 1"));
    EXPECT_EQ(OnlySessionWorkers(), 1) << "the thread stays";
    EXPECT_EQ(PdVconRecordsForTest(), 1);
    Data(pdclient::ReplayOpen(4, 7, kBegin + 60, kEnd));
    ASSERT_TRUE(host_.WaitEvent("rec open", 2));
    EXPECT_EQ(host_.Events().back(), "rec open chs=2, types=7 begin=1466496060 end=1466499600");
    seen.clear();
    ASSERT_TRUE(ReadUntil(4, &seen));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
}

// Frames over the wire: the head's lengths and fields for video and audio
// in both layouts, and the vcon length counting head and frame.
TEST_F(ReplayTest, FrameHeadsOverTheWire) {
    pdhost::MediaScript script;
    script.frames = {pdtest::VideoFrame(1500, std::string(1000, 'v'), 1),
                     pdtest::VideoFrame(1540, std::string(1000, 'w'), 2),
                     pdtest::AudioFrame(1560, std::string(1000, 'a'), 2)};
    host_.records().SetRecording(script);
    Describe();
    Data(pdclient::ReplayOpen(8, 0, kBegin, kEnd));
    for (const pdhost::MediaFrame& sent : script.frames) {
        pdclient::VconMessage message;
        ASSERT_TRUE(pdtest::NextVcon(client_.get(), &message));
        pdclient::BubbleFrame frame;
        ASSERT_TRUE(pdclient::ParseBubbleFrame(message.payload, &frame));
        bool audio = sent.kind == 0;
        EXPECT_EQ(message.payload.size(), audio ? 1148u : 1144u);
        EXPECT_EQ(frame.head_len, audio ? 148 : 144);
        EXPECT_EQ(frame.kind_word, sent.kind);
        EXPECT_EQ(frame.channel, 3u);
        EXPECT_EQ(frame.usec, sent.time_stamp * 1000);
        EXPECT_EQ(frame.sec, sent.time_stamp / 1000);
        EXPECT_EQ(frame.data, sent.data);
        if (audio) {
            EXPECT_EQ(frame.codec, "G711A");
            EXPECT_EQ(frame.audio_rate, 8000u);
            EXPECT_EQ(frame.audio_width, 16u);
        } else {
            EXPECT_EQ(frame.video_width, 1280u);
            EXPECT_EQ(frame.video_channels, 720u);
        }
    }
}

// A frame of exactly the capacity goes out; one byte more ends the replay,
// closes the recording once and removes the vcon.
TEST_F(ReplayTest, FrameSizeLimit) {
    pdhost::MediaScript script;
    script.frames = {
        pdtest::VideoFrame(0, std::string(static_cast<size_t>(kReplayCapacity), 'm')),
        pdtest::VideoFrame(40, std::string(static_cast<size_t>(kReplayCapacity) + 1, 'n'))};
    host_.records().SetRecording(script);
    Describe();
    pdtest::LogCapture log;
    P2PSDKSetLogLevel(3);
    Data(pdclient::ReplayOpen(1, 0, kBegin, kEnd));
    pdclient::BubbleFrame frame;
    ASSERT_TRUE(NextBubble(client_.get(), kId, &frame));
    EXPECT_EQ(frame.data.size(), static_cast<size_t>(kReplayCapacity));
    ASSERT_TRUE(pdtest::WaitUntil([] { return PdVconRecordsForTest() == 0; }));
    P2PSDKSetLogLevel(0);
    EXPECT_EQ(host_.records().Closes(), 1);
    EXPECT_NE(log.Text().find("rec_snd_thread err:frame size 1048321 > capacity 1048320"),
              std::string::npos);
    EXPECT_EQ(OnlySessionWorkers(), 0);
    Data(pdclient::BubbleRequest(0, 0));
    EXPECT_TRUE(pdtest::Quiet(client_.get(), 200)) << "the vcon is gone";
}

// Destroy ends the replay and closes the recording promptly.
TEST_F(ReplayTest, DestroyEndsTheReplay) {
    host_.records().SetRecording(Numbered(10, 5, true));
    Describe();
    Data(pdclient::ReplayOpen(1, 0, kBegin, kEnd));
    std::vector<int> seen;
    ASSERT_TRUE(ReadUntil(3, &seen));
    auto start = std::chrono::steady_clock::now();
    Send(client_.get(), VconDestroyRequest(kId));
    ASSERT_TRUE(host_.WaitEvent("rec close 1", 1, 1000));
    ASSERT_TRUE(pdtest::WaitUntil([] { return PdVconRecordsForTest() == 0; }, 1000));
    auto took = std::chrono::steady_clock::now() - start;
    // The client reads no more: the thread must not wait out a send to it
    // (the connection's 5000 ms send limit). A busy machine takes more than
    // 200 ms to come this far.
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    EXPECT_EQ(OnlySessionWorkers(), 0);
}

// A peer that destroys its replay and at once creates the id again (to
// replay another range) gets a new vcon: the old thread, ending a moment
// later, used to take the id with it, and the new replay never answered.
TEST_F(ReplayTest, CreatedAgainRightAfterDestroyReplaysAgain) {
    host_.records().SetRecording(Numbered(4));
    Describe();
    Send(client_.get(), VconDestroyRequest(kId));
    Send(client_.get(), VconCreateRequest(kId, "spook"));
    // The old thread sees the destroy within its next pass and ends.
    ASSERT_TRUE(pdtest::WaitUntil([this] { return OnlySessionWorkers() == 0; }, 2000));
    EXPECT_EQ(PdVconRecordsForTest(), 1) << "the vcon created again went with the old thread";
    Describe();
    Data(pdclient::ReplayOpen(1, 0, kBegin, kEnd));
    std::vector<int> seen;
    EXPECT_TRUE(ReadUntil(3, &seen));
}

// A recording the host cannot open leaves the thread idle; the next open
// works.
TEST_F(ReplayTest, FailedOpenLeavesTheThreadIdle) {
    host_.records().SetRecording(Numbered(2));
    host_.records().FailNextOpens(1);
    Describe();
    pdtest::LogCapture log;
    P2PSDKSetLogLevel(3);
    Data(pdclient::ReplayOpen(1, 0, kBegin, kEnd));
    ASSERT_TRUE(host_.WaitEvent("rec open"));
    EXPECT_TRUE(pdtest::Quiet(client_.get(), 100));
    EXPECT_EQ(OnlySessionWorkers(), 1);
    Data(pdclient::ReplayOpen(1, 0, kBegin, kEnd));
    std::vector<int> seen;
    ASSERT_TRUE(ReadUntil(1, &seen));
    P2PSDKSetLogLevel(0);
    EXPECT_NE(log.Text().find("Replay OpenRecFileFailed!"), std::string::npos);
    EXPECT_EQ(host_.CountEvents("rec open chs=0, types=0 begin=1466496000 end=1466499600 failed"),
              1);
    EXPECT_EQ(host_.CountEvents("rec open"), 2);
}

// A record search on the vcon during a replay replaces its channel list:
// the next heads carry the search's first channel (TSan: the list is read
// and written under the vcon's lock).
TEST_F(ReplayTest, SearchDuringReplayChangesTheChannel) {
    host_.records().SetRecording(Numbered(10, 2, true));
    Describe();
    Data(pdclient::ReplayOpen(1, 0, kBegin, kEnd));
    pdclient::BubbleFrame frame;
    ASSERT_TRUE(NextBubble(client_.get(), kId, &frame));
    EXPECT_EQ(frame.channel, 0u);
    for (uint32_t mask : {4u, 16u, 4u, 16u}) {
        pdclient::RecSearchQuery query;
        query.masks[0] = mask;
        Data(pdclient::RecSearchText(query));
        uint32_t want = mask == 4u ? 2u : 4u;
        // A frame whose head was written just before the search may still
        // follow the reply; the ones after it carry the new channel. The
        // list changes before the host is asked for records, so new frames
        // may also come before the reply: read until both were seen.
        bool answered = false;
        int with_new = 0;
        for (int i = 0; i < 1000 && (!answered || with_new < 3); ++i) {
            pdclient::VconMessage message;
            ASSERT_TRUE(pdtest::NextVcon(client_.get(), &message));
            if (message.payload.rfind("HTTP/1.1 200 OK", 0) == 0) {
                answered = true;
                continue;
            }
            ASSERT_TRUE(pdclient::ParseBubbleFrame(message.payload, &frame));
            if (frame.channel == want) {
                ++with_new;
            } else {
                EXPECT_EQ(with_new, 0) << "the channel went back";
            }
        }
        EXPECT_TRUE(answered);
        EXPECT_GE(with_new, 3);
    }
}

// A real clip made by ffmpeg, recorded as frames and replayed: the client
// strips the vcon and bubble heads and gets the clip back, every frame.
TEST_F(ReplayTest, FfmpegClipComesBackWhole) {
    pdtest::TempDir dir;
    const std::string clip = dir.Path("clip.h264");
    ASSERT_TRUE(pdtest::Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v",
                                "50", "-c:v", "libx264", "-g", "10", "-bf", "0", clip}));
    const std::string bytes = pdtest::ReadFile(clip);
    auto units = pdhost::SplitAnnexB(bytes, pdhost::VideoCodec::kH264);
    ASSERT_FALSE(units.empty());
    pdhost::MediaScript script;
    script.frames = pdhost::VideoFrames(units, "H264", 25, 320, 240, 0);
    host_.records().SetRecording(script);
    Describe();
    Data(pdclient::ReplayOpen(1, 1, kBegin, kEnd));
    std::string got;
    for (size_t i = 0; i < units.size(); ++i) {
        pdclient::BubbleFrame frame;
        ASSERT_TRUE(NextBubble(client_.get(), kId, &frame)) << "frame " << i;
        EXPECT_EQ(frame.kind_word, 1u);
        got += frame.data;
    }
    EXPECT_EQ(got, bytes);
    const std::string copy = dir.Path("got.h264");
    std::ofstream(copy, std::ios::binary) << got;
    EXPECT_EQ(pdtest::FfprobeFrames(copy), 50);
}

}  // namespace

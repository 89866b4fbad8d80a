// Real media end to end: clips that ffmpeg makes (H.264, H.265, AAC,
// G.711) are cut into frames by the host, streamed live to a client over
// the local TCP service and over an engine stream, and put back together
// byte for byte; talk audio and alarm media share one session with a live
// stream.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "media_fixture.h"
#include "media_split.h"
#include "pd_log.h"

namespace {

using pdclient::PeerUnit;
using pdtest::NextUnit;
using pdtest::StreamReq;

// Reads byte for byte; a file that cannot be opened gives an empty string and no error, so callers
// check for emptiness themselves.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& data) {
    // The temporary stream is closed at the end of this statement, so the data is on file before
    // ffprobe is started on it.
    std::ofstream(path, std::ios::binary) << data;
}

// Shared steps of the clip tests. Each test sets its scripts on host_ first, then calls Start,
// then connects, and compares what Receive joins with the bytes that were split.
class MediaE2eTest : public pdtest::MediaFixture {
  protected:
    // A 250-frame test pattern clip of codec ("libx264", "libx265").
    std::string Clip(const char* encoder, const char* name) {
        std::string path = dir_.Path(name);
        std::vector<std::string> args = {
            "-f",        "lavfi",  "-i",   "testsrc=size=320x240:rate=25",
            "-frames:v", "250",    "-c:v", encoder,
            "-pix_fmt",  "yuv420p"};
        // The x265 library logs on its own and does not follow ffmpeg's -loglevel, so it has to be
        // told separately to report errors only.
        if (std::string(encoder) == "libx265") {
            args.insert(args.end(), {"-x265-params", "log-level=error"});
        }
        // The path goes last because ffmpeg applies output options to the file named after them.
        args.push_back(path);
        // An ASSERT cannot be used in a function that returns a value. After a failed run without
        // a file the result is empty, which the callers' ASSERT_FALSE on the clip catches.
        EXPECT_TRUE(pdtest::Ffmpeg(args));
        return ReadAll(path);
    }
    // Receives count live frames after the start's reply and returns their
    // payloads end to end.
    template <class Next>
    std::string Receive(Next next, size_t count) {
        std::string joined;
        PeerUnit unit;
        // The reply to the start has to be taken off first: it is a text unit, and the loop below
        // accepts live units only.
        EXPECT_TRUE(next(&unit));
        EXPECT_EQ(unit.kind, PeerUnit::kText);
        for (size_t i = 0; i < count; ++i) {
            if (!next(&unit) || unit.kind != PeerUnit::kLive) {
                ADD_FAILURE() << "frame " << i;
                // Stopping at the first lost frame costs one time-out instead of one for each
                // frame still expected.
                break;
            }
            pdclient::LiveHead head;
            EXPECT_TRUE(pdclient::ParseLiveHead(unit.head, &head));
            // The length announced in the head must match the payload that came, so a cut frame is
            // reported here and not only as a difference in the joined clip.
            EXPECT_EQ(head.length, unit.payload.size());
            joined += unit.payload;
        }
        return joined;
    }
};

TEST_F(MediaE2eTest, H264ClipOverLtcpAndOverAnEngineStream) {
    const std::string clip = Clip("libx264", "clip.h264");
    ASSERT_FALSE(clip.empty());
    auto units = pdhost::SplitAnnexB(clip, pdhost::VideoCodec::kH264);
    // One unit for each of the 250 pictures. Receive is later told to expect units.size() live
    // frames, so a wrong split would upset every later count.
    ASSERT_EQ(units.size(), 250u);
    pdhost::MediaScript script;
    script.frames = pdhost::VideoFrames(units, "H264", 25, 320, 240, 0);
    host_.SetScript(0, 0, script);
    script.frames = pdhost::VideoFrames(units, "H264", 25, 320, 240, 0, 2);
    // Both scripts carry the same units, so channel 0 over LTCP and channel 1 over the engine are
    // held against one and the same clip.
    host_.SetScript(1, 1, script);
    Start();

    auto client = Connect();
    ASSERT_TRUE(client->SendFrame(StreamReq(0, 0)));
    std::string over_ltcp =
        Receive([&](PeerUnit* unit) { return NextUnit(client.get(), unit); }, units.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binary clips, as
    // EXPECT_EQ would.
    EXPECT_TRUE(over_ltcp == clip);
    WriteAll(dir_.Path("ltcp.h264"), over_ltcp);
    EXPECT_EQ(pdtest::FfprobeFrames(dir_.Path("ltcp.h264")), 250);

    pdtest::EngineClient engine(EnginePort());
    ASSERT_TRUE(engine.connected());
    // The login of the LTCP client does not serve this connection; the engine client sends its own
    // before it asks for a stream.
    ASSERT_TRUE(engine.Send(pdclient::AuthRequest("admin", "secret")));
    PeerUnit unit;
    ASSERT_TRUE(engine.Next(&unit));
    ASSERT_NE(unit.text.find("error=\"0\""), std::string::npos);
    ASSERT_TRUE(engine.Send(StreamReq(1, 1)));
    std::string over_engine =
        Receive([&](PeerUnit* u) { return engine.Next(u, 10000); }, units.size());
    EXPECT_TRUE(over_engine == clip);
    WriteAll(dir_.Path("engine.h264"), over_engine);
    EXPECT_EQ(pdtest::FfprobeFrames(dir_.Path("engine.h264")), 250);
    // Closes while the library still runs, because Close waits for the stream's broken event and
    // TearDown stops the library afterwards.
    engine.Close();
}

// H.265 video and AAC audio on two channels of one client.
TEST_F(MediaE2eTest, H265AndAacClips) {
    const std::string clip = Clip("libx265", "clip.h265");
    ASSERT_FALSE(clip.empty());
    auto units = pdhost::SplitAnnexB(clip, pdhost::VideoCodec::kH265);
    ASSERT_EQ(units.size(), 250u);
    ASSERT_TRUE(pdtest::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac",
                                "-f", "adts", dir_.Path("tone.aac")}));
    const std::string aac = ReadAll(dir_.Path("tone.aac"));
    auto frames = pdhost::SplitAdts(aac);
    // Two seconds at 44100 Hz are 88200 samples, about 86 AAC frames of 1024 samples; the bound is
    // loose so that encoder padding does not matter.
    ASSERT_GT(frames.size(), 50u);

    pdhost::MediaScript video;
    video.frames = pdhost::VideoFrames(units, "H265", 25, 320, 240, 0);
    host_.SetScript(0, 0, video);
    pdhost::MediaScript audio;
    for (size_t i = 0; i < frames.size(); ++i) {
        // Start time in milliseconds of a frame of 1024 samples. Multiplying before dividing keeps
        // the rounding from adding up: frame 1 gives 23 and frame 43 gives 998, not 43 * 23 = 989.
        audio.frames.push_back(pdtest::AudioFrame(i * 1024 * 1000 / 44100, frames[i]));
        // AudioFrame labels its frames as G.711 at 8000 Hz, so codec and rate are replaced here.
        audio.frames.back().codec = "AAC";
        audio.frames.back().sample_rate = 44100;
    }
    host_.SetScript(1, 2, audio);
    Start();
    auto client = Connect();
    ASSERT_TRUE(client->SendFrame(StreamReq(0, 0)));
    std::string got =
        Receive([&](PeerUnit* unit) { return NextUnit(client.get(), unit); }, units.size());
    EXPECT_TRUE(got == clip);
    WriteAll(dir_.Path("got.h265"), got);
    EXPECT_EQ(pdtest::FfprobeFrames(dir_.Path("got.h265")), 250);

    // The whole video clip has been read by now, so the next unit should be this start's reply; a
    // live frame left over would fail the kind check in Receive.
    ASSERT_TRUE(client->SendFrame(StreamReq(1, 2)));
    got = Receive([&](PeerUnit* unit) { return NextUnit(client.get(), unit); }, frames.size());
    EXPECT_TRUE(got == aac);
}

// One session streams stream 1 while the host sends talk audio (G.711 from
// ffmpeg) every 20 ms and a 3 MiB alarm clip: every unit arrives whole.
TEST_F(MediaE2eTest, ParallelSendersKeepEveryUnitWhole) {
    ASSERT_TRUE(
        pdtest::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:duration=1", "-ar", "8000", "-ac",
                        "1", "-c:a", "pcm_alaw", "-f", "alaw", dir_.Path("tone.alaw")}));
    auto blocks = pdhost::SplitFixed(ReadAll(dir_.Path("tone.alaw")), 160);
    // One second of G.711 at 8000 Hz is 8000 bytes, which makes 50 blocks of 160 bytes, 20 ms
    // each.
    ASSERT_EQ(blocks.size(), 50u);
    std::vector<pdhost::MediaFrame> audio;
    for (size_t i = 0; i < blocks.size(); ++i) {
        audio.push_back(pdtest::AudioFrame(i * 20, blocks[i]));
    }

    pdhost::MediaScript live;
    // Frames of 100000 to 240000 bytes, each filled with one letter from 'a' to 'h', so bytes of
    // another unit inside a frame show up at once.
    for (int i = 0; i < 8; ++i) {
        live.frames.push_back(pdtest::VideoFrame(
            i * 40, std::string(100000 + i * 20000, static_cast<char>('a' + i))));
    }
    live.loop = true;
    live.interval_ms = 5;
    host_.SetScript(0, 1, live);
    std::string clip(3 << 20, '\0');
    for (size_t i = 0; i < clip.size(); ++i) {
        // The product is formed before the shift, and the cast keeps bits 24 to 31: i = 1 gives
        // 0x9E, i = 2 gives 0x3C. Neighbouring bytes differ, so lost or swapped pieces are
        // noticed.
        clip[i] = static_cast<char>(i * 2654435761u >> 24);
    }
    P2PAlarmInfo info{};
    info.Type = 5;
    // Copies the four letters without a terminator; info was zeroed above.
    std::memcpy(info.Encoding, "H264", 4);
    host_.SetAlarmMedia(5, clip, info);
    Start();

    auto client = Connect(true, "1.1");
    ASSERT_TRUE(client->SendFrame(StreamReq(0, 1)));
    PeerUnit unit;
    ASSERT_TRUE(NextUnit(client.get(), &unit));
    ASSERT_EQ(unit.kind, PeerUnit::kText);
    // Started only after the stream's reply was read, since a talk unit arriving earlier would
    // fail the kText check above.
    host_.StartTalkSender(OnlySessionToken(), audio, 20);
    ASSERT_TRUE(client->SendFrame(
        "<SOUP version=\"1.1\"><AlarmMsg cmd=\"pull\" chn=\"0\" ticket=\"3\" type=\"video\"/>"
        "</SOUP>"));
    std::string alarm;
    int frames = 0;
    int talk = 0;
    // Goes on until all three senders have delivered enough, so the alarm clip has to arrive among
    // live and talk units.
    while (alarm.size() < clip.size() || frames < 50 || talk < 20) {
        ASSERT_TRUE(NextUnit(client.get(), &unit, 10000));
        if (unit.kind == PeerUnit::kLive) {
            // The smallest scripted frame has 100000 bytes. This check also comes first because
            // the next one reads payload[0].
            ASSERT_GE(unit.payload.size(), 100000u);
            ASSERT_EQ(unit.payload.find_first_not_of(unit.payload[0]), std::string::npos);
            ++frames;
        } else if (unit.kind == PeerUnit::kData &&
                   unit.text.find("<AlarmMsg cmd=\"data\"") != std::string::npos) {
            // Pieces are joined in order of arrival, so the comparison with clip at the end also
            // proves their order.
            alarm += unit.payload;
        } else if (unit.kind == PeerUnit::kData) {
            // Talk blocks must come in order and without gaps. The modulo expects the sender to
            // begin again after the last block: talk unit 50 is compared with block 0.
            ASSERT_EQ(unit.payload, blocks[talk % blocks.size()]);
            ++talk;
        } else {
            // What remains is text, such as the reply to the alarm pull, and it must report
            // success.
            ASSERT_NE(unit.text.find("status=\"ok\""), std::string::npos) << unit.text;
        }
    }
    // The client reads on while the talk sender stops: live video keeps
    // coming, and a client that stops reading is dropped, which would fail a
    // talk send still under way.
    std::atomic<bool> stopped{false};
    // No ASSERT may stand between here and the join: it would return from the test and destroy a
    // running thread, which ends the process.
    std::thread stopper([&] {
        host_.StopTalkSender();
        stopped.store(true);
    });
    while (!stopped.load()) {
        // The short time-out lets the loop look at stopped again soon; the units themselves are no
        // longer checked.
        NextUnit(client.get(), &unit, 100);
    }
    stopper.join();
    EXPECT_TRUE(alarm == clip);
    EXPECT_TRUE(host_.WaitEvent("alarm sent 3145728"));
    EXPECT_EQ(host_.TalkSendFailures(), 0);
}

}  // namespace

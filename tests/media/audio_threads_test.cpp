// The audio path on plaudio's record device: G.711 and AAC payloads become
// 8000 Hz mono PCM in 3200-byte buffers; the queue stays bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "clips.h"
#include "media/aacdecode.h"
#include "media/audioplayer.h"
#include "media/g711decoder.h"
#include "media/mediatest.h"
#include "pl/audio/waveout.h"
#include "pl/time.h"

namespace {

using mediatest::Bytes;

// A-law expansion as ITU-T G.711 defines it: the even bits inverted, a
// 4-bit mantissa and a 3-bit segment.
int ReferenceALaw(uint8_t code) {
    // Worked example: 0xAA ^ 0x55 is 0xFF, so the mantissa is 15, the segment 7 and the sign bit
    // set. The magnitude is 15 * 16 + 8 = 248, then (248 + 256) << 6 = 32256.
    const int a = code ^ 0x55;
    // The added 8 puts the value in the middle of its step of 16, so no code expands to zero.
    int magnitude = ((a & 0x0F) << 4) + 8;
    const int segment = (a >> 4) & 7;
    if (segment > 0) {
        magnitude = (magnitude + 0x100) << (segment - 1);
    }
    // A set top bit means positive, the reverse of two's complement.
    return (a & 0x80) ? magnitude : -magnitude;
}

TEST(G711, EveryCodeExpandsAsTheStandardSays) {
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(CG711Decoder::Expand(static_cast<uint8_t>(code)),
                  ReferenceALaw(static_cast<uint8_t>(code)))
            << code;
    }
    // These fixed values hold the decoder to the smallest and largest magnitudes of both signs
    // without leaning on ReferenceALaw.
    EXPECT_EQ(CG711Decoder::Expand(0xD5), 8);
    EXPECT_EQ(CG711Decoder::Expand(0x55), -8);
    EXPECT_EQ(CG711Decoder::Expand(0xAA), 32256);
    EXPECT_EQ(CG711Decoder::Expand(0x2A), -32256);
    int16_t out[3] = {};
    const uint8_t in[3] = {0xD5, 0x55, 0xAA};
    // Decode returns bytes, not samples: three codes give three 16-bit samples, so 6.
    EXPECT_EQ(CG711Decoder().Decode(out, in, 3), 6);
}

// Joins the recorded buffers in order; the byte count is halved because each sample takes two
// bytes.
std::vector<int16_t> RecordedPcm() {
    std::vector<int16_t> pcm;
    for (const auto& b : pl::audio::Recorded()) {
        const auto* s = reinterpret_cast<const int16_t*>(b.bytes.data());
        pcm.insert(pcm.end(), s, s + b.bytes.size() / 2);
    }
    return pcm;
}

// Polls for up to about five seconds, since buffers reach the device from another thread. The last
// call to done() decides the result, so a condition met during the final sleep still counts.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) {
        pl::Sleep(10);
    }
    return done();
}

class AudioPath : public ::testing::Test {
  protected:
    // The recording and the hidden-decoder switch are shared by all tests in the process, so both
    // are reset here, even if an earlier test stopped halfway.
    void SetUp() override {
        pl::audio::Configure("record");
        pl::audio::ClearRecorded();
        media::test::HideAacDecoder(false);
    }
    void TearDown() override { pl::audio::Configure("null"); }
};

TEST_F(AudioPath, G711GathersIntoWholeBuffersAndOnlyWhilePlaying) {
    CAudioPlayer player;
    ASSERT_EQ(player.OpenOutput(2, 44100, 8), 0) << "the format is fixed, whatever is asked";
    // 100 G.711 bytes become 200 bytes of PCM: fifteen payloads make 3000, and the sixteenth fills
    // the 3200-byte buffer exactly.
    const Bytes payload(100, 0xD5);
    // This payload must be dropped, not kept for later: its 200 bytes would complete the buffer
    // one payload early and break the empty check below.
    player.PlayFrame(payload.data(), 100, 0);  // playing is off
    pl::Sleep(50);
    EXPECT_EQ(player.Device().QueuedBytes(), 0u);
    player.SetPlaying(1);
    for (int i = 0; i < 15; ++i) {
        player.PlayFrame(payload.data(), 100, 0);
    }
    // That nothing arrives cannot be polled for, hence a fixed wait.
    pl::Sleep(100);
    EXPECT_TRUE(pl::audio::Recorded().empty()) << "3000 bytes wait in the current buffer";
    player.PlayFrame(payload.data(), 100, 0);
    ASSERT_TRUE(WaitFor([] { return pl::audio::Recorded().size() == 1; }));
    const auto rec = pl::audio::Recorded();
    EXPECT_EQ(rec[0].bytes.size(), 3200u);
}

TEST_F(AudioPath, PayloadOf10000BytesPlaysAnd10001IsDropped) {
    CAudioPlayer player;
    player.SetPlaying(1);
    const Bytes big(10001, 0xD5);
    player.PlayFrame(big.data(), 10001, 0);
    pl::Sleep(50);
    EXPECT_EQ(player.Device().QueuedBytes() + pl::audio::Recorded().size(), 0u);
    player.OpenOutput(1, 8000, 16);
    // 20000 / 3200 leaves 800 bytes over, which do not fill a seventh buffer.
    player.PlayFrame(big.data(), 10000, 0);  // 20000 bytes of PCM: six whole buffers
    ASSERT_TRUE(WaitFor([] { return pl::audio::Recorded().size() >= 6; }));
}

// Buffers filled while no output is open go nowhere: they must not count as
// held by a device, or the play thread waits for their return for good and a
// later Open never plays anything.
TEST_F(AudioPath, BuffersWithoutAnOpenOutputAreNotCountedAsHeld) {
    CAudioWaveDevice device;
    const Bytes pcm(16000, 0x11);  // five whole buffers
    for (int i = 0; i < 5; ++i) {  // 25 buffers, more than the device may hold
        device.Write(pcm.data(), static_cast<int>(pcm.size()));
        ASSERT_TRUE(WaitFor([&] { return device.QueuedBytes() == 0; })) << i;
    }
    // All 25 buffers have come back, so Open below starts with a full set.
    EXPECT_EQ(device.FreeBuffers(), CAudioWaveDevice::kBufferCount);
    EXPECT_TRUE(pl::audio::Recorded().empty());
    ASSERT_EQ(device.Open(1, 8000, 16), 0);
    device.Write(pcm.data(), static_cast<int>(pcm.size()));
    ASSERT_TRUE(WaitFor([] { return pl::audio::Recorded().size() >= 5; }));
    EXPECT_EQ(pl::audio::Recorded()[0].bytes, Bytes(3200, 0x11));
}

TEST_F(AudioPath, AacFramesGive2048BytesAndPlayAt440Hz) {
    for (const char* clip : {"aac_8k.aac", "aac_16k_stereo.aac"}) {
        SCOPED_TRACE(clip);
        // Without this the first clip's buffers would satisfy the wait for the second and mix into
        // its frequency.
        pl::audio::ClearRecorded();
        const auto frames = mediatest::AdtsFrames(clip);
        // ReadClip returns no bytes for a file it cannot open, and the loops below would then pass
        // without decoding anything.
        ASSERT_GT(frames.size(), 5u);
        CAACDecode aac;
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(aac.InitAudioDecoder(86018 /* AV_CODEC_ID_AAC */, 8000, 1, 16, 1024), 0);
        // A second call on an open decoder returns 1 instead of 0.
        EXPECT_EQ(aac.InitAudioDecoder(86018, 8000, 1, 16, 1024), 1);
        EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                      ">>>>>>>>> audioDecoder samplerate->8000, channels->1\n"),
                  std::string::npos);
        std::vector<uint8_t> buffer(131072);
        int total = 0;
        for (const Bytes& f : frames) {
            // Reset for each frame, so a call that leaves len alone adds nothing to the total.
            int len = 0;
            aac.DecodeAudio(f.data(), static_cast<int>(f.size()), buffer.data(),
                            static_cast<int>(buffer.size()), &len);
            // One AAC frame holds 1024 samples, 2048 bytes at 16 bits mono. The other clip is held
            // only to the total.
            if (std::string(clip) == "aac_8k.aac") {
                EXPECT_EQ(len, 2048);
            }
            total += len;
        }
        EXPECT_GT(total, 8000);  // about a second of 8 kHz samples
        CAudioPlayer player;
        player.OpenOutput(1, 8000, 16);
        player.SetPlaying(1);
        for (const Bytes& f : frames) {
            player.PlayFrame(f.data(), static_cast<int>(f.size()), 1);
        }
        // Three buffers are 9600 bytes, or 4800 samples: 0.6 seconds of sound to measure.
        ASSERT_TRUE(WaitFor([] { return pl::audio::Recorded().size() >= 3; }));
        EXPECT_EQ(mediatest::DominantFrequency(RecordedPcm()), 440);
    }
}

TEST_F(AudioPath, MissingAacDecoderPrintsItsLineAndIsTriedAgain) {
    CAudioPlayer player;
    player.SetPlaying(1);
    const auto frames = mediatest::AdtsFrames("aac_8k.aac");
    media::test::HideAacDecoder(true);
    ::testing::internal::CaptureStdout();
    // The decoder is opened by the first AAC frame, inside PlayFrame itself, so its lines are
    // complete when the call returns. The failed open does not end the call: DecodeAudio still
    // runs and prints the second line.
    player.PlayFrame(frames[0].data(), static_cast<int>(frames[0].size()), 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(
        out.find(
            "[CAACDecode] -InitAudioDecoder- Fail to find audio decoder. Decoder id -> 86018\n"),
        std::string::npos);
    EXPECT_NE(out.find("[CAACDecode] -DecodeAudio- Invalid audio decoder.\n"), std::string::npos);
    EXPECT_FALSE(player.AacOpened());
    media::test::HideAacDecoder(false);
    ::testing::internal::CaptureStdout();
    // The failure was not remembered, so the next frame opens the decoder.
    player.PlayFrame(frames[1].data(), static_cast<int>(frames[1].size()), 1);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(player.AacOpened());
}

TEST_F(AudioPath, PausedDeviceKeepsTheQueueAtTwoSecondsAndClosesAtOnce) {
    // Held by pointer so that the test can destroy the player while its device is still paused.
    auto player = std::make_unique<CAudioPlayer>();
    player->OpenOutput(1, 8000, 16);
    player->SetPlaying(1);
    player->Device().Pause();
    const Bytes payload(1000, 0xD5);  // 2000 bytes of PCM each
    // 200 payloads offer 400000 bytes, 25 seconds at 16000 bytes a second, while the paused device
    // plays nothing; the bound holds only because blocks are dropped.
    for (int i = 0; i < 200; ++i) {
        player->PlayFrame(payload.data(), 1000, 0);
    }
    EXPECT_LE(player->Device().QueuedBytes(), CAudioWaveDevice::kMaxQueuedBytes);
    EXPECT_GT(player->Device().DroppedBlocks(), 100u);
    player.reset();  // joins the play thread and closes the paused device
    // Getting here is the check: a play thread that waited for the paused device would hang the
    // reset above.
    SUCCEED();
}

}  // namespace

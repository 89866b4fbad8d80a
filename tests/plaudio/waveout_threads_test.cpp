// Sound output: buffers come back in order after their play time, Pause and
// Restart keep the played part, Close returns everything pending, and a
// station without a sound card falls back to the null device.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "pl/audio/waveout.h"
#include "qvtest/manual_clock.h"

namespace {

using namespace pl;
using namespace pl::audio;

// 3200 bytes of 8 kHz 16-bit mono: 200 ms.
constexpr std::size_t kBuffer = 3200;

// Counts returned buffers. The count is atomic because the callback may run on the device's thread
// while the test reads it. WaitFor returns at once if the count is already reached, and false when
// the time runs out.
struct Done {
    std::atomic<int> count{0};
    std::mutex mu;
    std::condition_variable cv;
    void Add() {
        ++count;
        cv.notify_all();
    }
    // Real time: for the ALSA device, which plays at its own pace.
    bool WaitFor(int n, int ms = 10000) {
        std::unique_lock<std::mutex> lk(mu);
        return cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return count.load() >= n; });
    }
};

// Time stands still in these tests until Advance moves it, so play times are checked to the
// millisecond. SetUp drops what earlier tests recorded, and TearDown undoes the default PCM that
// the fallback test sets.
class ClockDevice : public ::testing::Test {
  protected:
    void SetUp() override { ClearRecorded(); }
    void TearDown() override { test::SetDefaultPcm(""); }
    qvtest::ScopedManualClock clock_;
};

TEST_F(ClockDevice, NullDeviceReturnsEachBufferAfterItsPlayTime) {
    Configure("null");
    Done done;
    // Starts at a value that is not the success code, so the check below proves that Open wrote
    // it.
    int mm = -1;
    auto out = WaveOut::Open(
        WaveFormat{}, [&] { done.Add(); }, &mm);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(mm, static_cast<int>(MMSYSERR_NOERROR));
    std::vector<std::uint8_t> pcm(kBuffer, 0);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(out->Write(pcm.data(), pcm.size()));
    }
    // Waits until the device sleeps on the manual clock. Advancing earlier could move the time
    // before the first buffer has started, and all the ends would shift.
    ASSERT_TRUE(clock_->WaitForSleepers(1));
    // Buffers end at 200, 400 and so on up to 4000 ms. At 1999 nine are back and the tenth is 1 ms
    // short; 2001 more reaches 4000, the end of the twentieth.
    clock_->Advance(1999);
    EXPECT_EQ(done.count.load(), 9);
    clock_->Advance(2001);
    EXPECT_EQ(done.count.load(), 20);
    EXPECT_EQ(out->Pending(), 0u);
    out->Close();
}

TEST_F(ClockDevice, PauseStopsAndRestartPlaysTheRest) {
    Configure("null");
    Done done;
    auto out = WaveOut::Open(
        WaveFormat{}, [&] { done.Add(); }, nullptr);
    ASSERT_NE(out, nullptr);
    std::vector<std::uint8_t> pcm(kBuffer, 0);
    out->Write(pcm.data(), pcm.size());
    out->Write(pcm.data(), pcm.size());
    ASSERT_TRUE(clock_->WaitForSleepers(1));
    clock_->Advance(100);
    out->Pause();
    // A whole second passes while paused, five times a buffer's length, and must not count as play
    // time.
    clock_->Advance(1000);
    EXPECT_EQ(done.count.load(), 0) << "nothing plays while paused";
    out->Restart();
    // The device has to be asleep again after Restart before the clock moves, as after the first
    // Write.
    ASSERT_TRUE(clock_->WaitForSleepers(1));
    // 100 ms were played before the pause, so 99 more make 199 and the buffer is still out; the
    // next millisecond completes its 200.
    clock_->Advance(99);
    EXPECT_EQ(done.count.load(), 0);
    clock_->Advance(1);
    EXPECT_EQ(done.count.load(), 1) << "the first buffer's other 100 ms";
    clock_->Advance(200);
    EXPECT_EQ(done.count.load(), 2);
}

TEST_F(ClockDevice, RecordDeviceKeepsTheExactBytesInOrder) {
    Configure("record");
    Done done;
    auto out = WaveOut::Open(
        WaveFormat{}, [&] { done.Add(); }, nullptr);
    ASSERT_NE(out, nullptr);
    // The manual clock doesn't move during the writes, so the three buffers must start at t0, t0 +
    // 200 and t0 + 400.
    std::uint64_t t0 = clock_->NowMs();
    for (int i = 0; i < 3; ++i) {
        std::vector<std::uint8_t> pcm(kBuffer);
        for (std::size_t k = 0; k < pcm.size(); ++k) {
            // Each buffer starts its byte ramp 31 higher, so swapped or mixed buffers are noticed:
            // byte 5 is 5, 36 and 67.
            pcm[k] = static_cast<std::uint8_t>(i * 31 + k);
        }
        out->Write(pcm.data(), pcm.size());
    }
    ASSERT_TRUE(clock_->WaitForSleepers(1));
    clock_->Advance(600);
    ASSERT_EQ(done.count.load(), 3);
    auto rec = Recorded();
    ASSERT_EQ(rec.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rec[static_cast<std::size_t>(i)].startMs, t0 + 200u * static_cast<unsigned>(i));
        ASSERT_EQ(rec[static_cast<std::size_t>(i)].bytes.size(), kBuffer);
        EXPECT_EQ(rec[static_cast<std::size_t>(i)].bytes[5], static_cast<std::uint8_t>(i * 31 + 5));
    }
}

// Pausing right at the start puts the buffer back whole. Starting it again must not add a second
// recording, and its full 200 ms are still due.
TEST_F(ClockDevice, BufferPausedBeforeAnyOfItPlayedIsRecordedOnce) {
    Configure("record");
    Done done;
    auto out = WaveOut::Open(
        WaveFormat{}, [&] { done.Add(); }, nullptr);
    ASSERT_NE(out, nullptr);
    std::vector<std::uint8_t> pcm(kBuffer, 7);
    out->Write(pcm.data(), pcm.size());
    ASSERT_TRUE(clock_->WaitForSleepers(1));  // the buffer has started
    out->Pause();                             // no time has passed: nothing of it played
    out->Restart();
    ASSERT_TRUE(clock_->WaitForSleepers(1));
    clock_->Advance(200);
    ASSERT_EQ(done.count.load(), 1);
    EXPECT_EQ(Recorded().size(), 1u);
}

TEST_F(ClockDevice, OnDoneMayWriteTheNextBuffer) {
    Configure("null");
    Done done;
    std::vector<std::uint8_t> pcm(kBuffer / 4, 0);  // 50 ms
    // Declared after done and pcm, so it is destroyed before them, while what the callback
    // captured still exists. The callback uses out itself, which is why the first Write waits
    // until Open has returned.
    std::unique_ptr<WaveOut> out;
    out = WaveOut::Open(
        WaveFormat{},
        [&] {
            // Tested before Add, so the callbacks that see 0, 1, 2 and 3 each write one more
            // buffer. With the first that makes five, or 250 ms at 50 ms each.
            if (done.count.load() < 4) {
                out->Write(pcm.data(), pcm.size());
            }
            done.Add();
        },
        nullptr);
    ASSERT_NE(out, nullptr);
    out->Write(pcm.data(), pcm.size());
    ASSERT_TRUE(clock_->WaitForSleepers(1));
    clock_->Advance(250);
    EXPECT_EQ(done.count.load(), 5);
}

TEST_F(ClockDevice, WithoutASoundCardTheDefaultFallsBackToNull) {
    test::SetDefaultPcm("plaudio_no_such_pcm");
    Done done;
    int mm = -1;
    auto out = WaveOut::Open(
        WaveFormat{}, [&] { done.Add(); }, &mm);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(mm, static_cast<int>(MMSYSERR_NOERROR));
    std::vector<std::uint8_t> pcm(kBuffer, 0);
    out->Write(pcm.data(), pcm.size());
    ASSERT_TRUE(clock_->WaitForSleepers(1));
    clock_->Advance(200);
    EXPECT_EQ(done.count.load(), 1) << "played on the null device's clock";

    // A device the station names explicitly reports its error instead.
    Configure("alsa:plaudio_no_such_pcm");
    EXPECT_EQ(WaveOut::Open(WaveFormat{}, nullptr, &mm), nullptr);
    EXPECT_EQ(mm, static_cast<int>(MMSYSERR_NODRIVER));
    // The unusable device is still configured, yet the 8-bit format gives INVALPARAM and not
    // NODRIVER: a bad format is reported ahead of a missing device.
    EXPECT_EQ(WaveOut::Open(WaveFormat{1, 8000, 8}, nullptr, &mm), nullptr);
    EXPECT_EQ(mm, static_cast<int>(MMSYSERR_INVALPARAM));
}

// Uses ALSA's null PCM in real time, without the manual clock, hence the waiting with a time limit
// instead of Advance.
TEST(AlsaDevice, NullPcmReturnsEveryBufferAndCloseReturnsThePending) {
    Configure("alsa:null");
    Done done;
    int mm = -1;
    auto out = WaveOut::Open(
        WaveFormat{1, 8000, 16}, [&] { done.Add(); }, &mm);
    ASSERT_NE(out, nullptr) << "ALSA's null PCM should open without a card";
    EXPECT_EQ(mm, static_cast<int>(MMSYSERR_NOERROR));
    std::vector<std::uint8_t> pcm(kBuffer / 8, 0);  // 25 ms each
    for (int i = 0; i < 4; ++i) {
        out->Write(pcm.data(), pcm.size());
    }
    EXPECT_TRUE(done.WaitFor(4));
    for (int i = 0; i < 40; ++i) {
        out->Write(pcm.data(), pcm.size());
    }
    // Closes with up to 40 buffers, about a second of sound, still pending. Their callbacks must
    // have run by the time Close returns, as the count is read straight after: 4 + 40 = 44.
    out->Close();
    EXPECT_EQ(done.count.load(), 44) << "every buffer comes back exactly once";
    EXPECT_FALSE(out->Write(pcm.data(), pcm.size()));
    // The device choice is global, so it is set back for whatever test runs next.
    Configure("null");
}

}  // namespace

// media/audiowavedevice.h: the sound output of one preview window: a queue
// of PCM blocks in front of a play thread that fills 20 buffers of 3200
// bytes (200 ms each) and writes them to a pl::audio::WaveOut.
//
// Who calls it: the audio player on the stream thread (Write), the GUI
// thread (Open, Pause, destruction). The play thread is started by the
// constructor and stopped and joined by the destructor.
//
// Invariants:
//  (1) The format is always 8000 Hz, mono, 16-bit, whatever Open is given.
//  (2) A buffer goes to the device only when full; at most 20 are with the
//      device, the play thread waits in 10 ms steps for one to come back. A
//      full buffer that no device takes (none open) is dropped, not counted.
//  (3) The queue holds at most kMaxQueuedBytes (2 s) of PCM: the oldest
//      blocks are dropped and counted, one log line per 100 drops.
//  (4) Destruction sets the stop flag, joins the play thread (it looks at
//      the flag every 10 ms), closes the device (pending buffers come back
//      through the done callback while the object still exists), then frees.
//
// Results: Open the layer's MMSYSERR_ code; SetOutputFlag, Reset, Write and
// Pause 0.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "pl/sync.h"

namespace pl {
class Thread;
namespace audio {
class WaveOut;
}
}  // namespace pl

class CAudioWaveDevice {
  public:
    static constexpr int kBufferCount = 20;
    static constexpr int kBufferBytes = 3200;
    static constexpr std::size_t kMaxQueuedBytes = 32000;

    CAudioWaveDevice();
    virtual ~CAudioWaveDevice();
    CAudioWaveDevice(const CAudioWaveDevice&) = delete;
    CAudioWaveDevice& operator=(const CAudioWaveDevice&) = delete;

    virtual int SetOutputFlag(int value);
    virtual int Open(int channels, int sampleRate, int bitsPerSample);
    virtual int Reset(int value);
    virtual int Write(const uint8_t* pcm, int length);
    virtual int Pause();

    // For tests and the log: bytes waiting in the queue, blocks dropped.
    std::size_t QueuedBytes();
    uint64_t DroppedBlocks() const { return dropped_; }
    int FreeBuffers();

  private:
    unsigned PlayThread();
    void OnBufferDone();
    bool StopRequested() const { return stop_.load(); }

    std::unique_ptr<pl::audio::WaveOut> out_;
    pl::CriticalSection outLock_;   // guards out_ against Open from another thread
    std::vector<uint8_t> buffers_;  // kBufferCount x kBufferBytes
    int fill_[kBufferCount] = {};
    std::deque<std::vector<uint8_t>> queue_;
    std::size_t queuedBytes_ = 0;
    int freeBuffers_ = kBufferCount;
    pl::CriticalSection countLock_;
    pl::CriticalSection queueLock_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> dropped_{0};
    int outputFlag_ = 0;
    std::shared_ptr<pl::Thread> thread_;
};

#include "media/audiowavedevice.h"

#include <cstdio>
#include <cstring>

#include "pl/audio/waveout.h"
#include "pl/thread.h"
#include "pl/time.h"

namespace {
constexpr pl::DWORD kPollMs = 10;
constexpr uint64_t kDropsPerLogLine = 100;
}  // namespace

CAudioWaveDevice::CAudioWaveDevice()
    : buffers_(static_cast<std::size_t>(kBufferCount) * kBufferBytes) {
    thread_ = pl::Thread::Begin([this] { return PlayThread(); }, true, "audio play");
    if (thread_ != nullptr) {
        running_ = true;
        thread_->Resume();
    } else {
        std::printf("[CAudioWaveDevice] play thread could not start\n");
        std::fflush(stdout);
    }
}

CAudioWaveDevice::~CAudioWaveDevice() {
    stop_ = true;
    if (thread_ != nullptr) {
        // Timed joins: on a test's manual clock a timed wait of the driving
        // thread moves the time on for the play thread's 10 ms pauses.
        while (!thread_->Join(10)) {
        }
    }
    std::unique_ptr<pl::audio::WaveOut> out;
    {
        pl::Lock hold(outLock_);
        out = std::move(out_);
    }
    if (out != nullptr) {
        out->Close();  // pending buffers come back through OnBufferDone now
    }
}

int CAudioWaveDevice::SetOutputFlag(int value) {
    outputFlag_ = value;
    return 0;
}

int CAudioWaveDevice::Open(int /*channels*/, int /*sampleRate*/, int /*bitsPerSample*/) {
    // The stations' audio is always 8000 Hz mono 16-bit, whatever is asked.
    pl::Lock hold(outLock_);
    if (out_ != nullptr) {
        out_->Close();
        out_.reset();
    }
    int mm = pl::MMSYSERR_NOERROR;
    out_ = pl::audio::WaveOut::Open(
        pl::audio::WaveFormat{1, 8000, 16}, [this] { OnBufferDone(); }, &mm);
    return mm;
}

int CAudioWaveDevice::Reset(int /*value*/) {
    return 0;
}

int CAudioWaveDevice::Write(const uint8_t* pcm, int length) {
    if (pcm != nullptr && length > 0) {
        uint64_t droppedNow = 0;
        {
            pl::Lock hold(queueLock_);
            queue_.emplace_back(pcm, pcm + length);
            queuedBytes_ += static_cast<std::size_t>(length);
            // Bounded: a paused or slow device must not let the queue grow.
            while (queuedBytes_ > kMaxQueuedBytes && queue_.size() > 1) {
                queuedBytes_ -= queue_.front().size();
                queue_.pop_front();
                droppedNow = ++dropped_;
                if (droppedNow % kDropsPerLogLine == 0) {
                    std::printf("[CAudioWaveDevice] %llu audio blocks dropped: output is behind\n",
                                static_cast<unsigned long long>(droppedNow));
                    std::fflush(stdout);
                }
            }
        }
    }
    pl::Lock hold(outLock_);
    if (out_ != nullptr) {
        out_->Restart();
    }
    return 0;
}

int CAudioWaveDevice::Pause() {
    pl::Lock hold(outLock_);
    if (out_ != nullptr) {
        out_->Pause();
    }
    return 0;
}

std::size_t CAudioWaveDevice::QueuedBytes() {
    pl::Lock hold(queueLock_);
    return queuedBytes_;
}

int CAudioWaveDevice::FreeBuffers() {
    pl::Lock hold(countLock_);
    return freeBuffers_;
}

void CAudioWaveDevice::OnBufferDone() {
    pl::Lock hold(countLock_);
    ++freeBuffers_;
}

// The play thread: takes PCM blocks off the queue into the current buffer and
// hands each full buffer to the device, waiting (10 ms steps) while all 20 are
// with it. Told to stop by stop_, which it looks at at least every 10 ms; it
// touches the queue under queueLock_, the free count under countLock_ and the
// device under outLock_.
unsigned CAudioWaveDevice::PlayThread() {
    int index = 0;
    while (!StopRequested()) {
        std::vector<uint8_t> block;
        {
            pl::Lock hold(queueLock_);
            if (!queue_.empty()) {
                block = std::move(queue_.front());
                queue_.pop_front();
                queuedBytes_ -= block.size();
            }
        }
        if (block.empty()) {
            pl::Sleep(kPollMs);
            continue;
        }
        std::size_t done = 0;
        while (done < block.size() && !StopRequested()) {
            uint8_t* buffer = buffers_.data() + static_cast<std::size_t>(index) * kBufferBytes;
            const std::size_t room = static_cast<std::size_t>(kBufferBytes - fill_[index]);
            const std::size_t left = block.size() - done;
            if (left < room) {
                std::memcpy(buffer + fill_[index], block.data() + done, left);
                fill_[index] += static_cast<int>(left);
                break;  // the buffer waits for the next block
            }
            std::memcpy(buffer + fill_[index], block.data() + done, room);
            done += room;
            fill_[index] = kBufferBytes;
            // Only a buffer the device took comes back through OnBufferDone:
            // one written to no device (none open, or it failed to open) is
            // not held, or the count would never rise again.
            {
                pl::Lock hold(outLock_);
                if (out_ != nullptr && out_->Write(buffer, kBufferBytes)) {
                    pl::Lock count(countLock_);
                    --freeBuffers_;
                }
            }
            while (FreeBuffers() <= 0 && !StopRequested()) {
                pl::Sleep(kPollMs);
            }
            index = (index + 1) % kBufferCount;
            fill_[index] = 0;
        }
    }
    {
        pl::Lock hold(queueLock_);
        queue_.clear();
        queuedBytes_ = 0;
    }
    running_ = false;
    return 0;
}

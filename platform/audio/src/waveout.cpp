// WaveOut: the device thread that plays buffers in order (waveout.h).
//
// The device thread waits for buffers on an auto-reset event, plays the
// front buffer into the sink, pops it and calls onDone without holding the
// lock. Pause interrupts the sink where it is (the played part counts);
// Close interrupts it, then the thread returns every pending buffer through
// onDone and ends.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "pl/audio/waveout.h"
#include "pl/clock.h"
#include "pl/sync.h"
#include "pl/thread.h"
#include "sink.h"

namespace pl::audio {
namespace {

struct Config {
    std::mutex mu;
    std::string spec = "alsa:default";
    bool explicitDevice = false;
    std::string defaultPcm = "default";
    bool fallbackLogged = false;
    std::vector<RecordedBuffer> recorded;
};
Config& Cfg() {
    static auto* c = new Config;  // never destroyed: device threads may outlive main
    return *c;
}

}  // namespace

namespace detail {
void LogLine(const std::string& text) {
    std::string line = "plaudio: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}
}  // namespace detail

void Configure(std::string_view spec) {
    std::lock_guard<std::mutex> lk(Cfg().mu);
    Cfg().spec = std::string(spec);
    Cfg().explicitDevice = true;
}

namespace test {
void SetDefaultPcm(std::string_view pcm) {
    std::lock_guard<std::mutex> lk(Cfg().mu);
    Cfg().defaultPcm = pcm.empty() ? std::string("default") : std::string(pcm);
    Cfg().spec = "alsa:default";
    Cfg().explicitDevice = false;
    Cfg().fallbackLogged = false;
}
}  // namespace test

std::vector<RecordedBuffer> Recorded() {
    std::lock_guard<std::mutex> lk(Cfg().mu);
    return Cfg().recorded;
}

void ClearRecorded() {
    std::lock_guard<std::mutex> lk(Cfg().mu);
    Cfg().recorded.clear();
}

struct WaveOut::Impl {
    std::unique_ptr<detail::Sink> sink;
    std::function<void()> onDone;
    bool record = false;
    mutable std::mutex mu;
    std::deque<std::vector<std::uint8_t>> queue;  // front: playing
    bool paused = false;
    bool closing = false;
    bool playing = false;                 // inside sink->Play
    std::condition_variable playStopped;  // real time: Pause waits for the sink
    Event work{false, false};
    std::shared_ptr<Thread> thread;
    std::atomic<DWORD> threadId{0};

    // The device thread: waits for buffers, plays them in order, calls
    // onDone after each; told to stop through `closing`.
    void Run() {
        threadId = GetCurrentThreadId();
        std::size_t offset = 0;  // bytes of the front buffer already played
        // The front buffer is in the record: a pause before any of it played
        // leaves the offset at 0, and its restart is no second buffer.
        bool frontRecorded = false;
        for (;;) {
            const std::vector<std::uint8_t>* front = nullptr;
            {
                std::lock_guard<std::mutex> lk(mu);
                if (closing) {
                    break;
                }
                if (!paused && !queue.empty()) {
                    front = &queue.front();  // deque: stays valid while others push
                    playing = true;
                }
            }
            if (front == nullptr) {
                work.Wait(INFINITE);
                continue;
            }
            if (record && !frontRecorded) {
                frontRecorded = true;
                std::lock_guard<std::mutex> lk(Cfg().mu);
                Cfg().recorded.push_back(RecordedBuffer{*front, GetClock().NowMs()});
            }
            offset += sink->Play(front->data() + offset, front->size() - offset);
            {
                std::lock_guard<std::mutex> lk(mu);
                playing = false;
            }
            playStopped.notify_all();
            if (offset < front->size()) {
                continue;  // paused or closing
            }
            offset = 0;
            frontRecorded = false;
            {
                std::lock_guard<std::mutex> lk(mu);
                queue.pop_front();
            }
            onDone();
        }
        sink->Drop();
        std::size_t left = 0;
        {
            std::lock_guard<std::mutex> lk(mu);
            left = queue.size();
            queue.clear();
        }
        for (std::size_t i = 0; i < left; ++i) {
            onDone();
        }
    }
};

WaveOut::WaveOut(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<WaveOut> WaveOut::Open(const WaveFormat& f, std::function<void()> onDone,
                                       int* mmResult) {
    int dummy = 0;
    int* result = mmResult != nullptr ? mmResult : &dummy;
    if (f.bits != 16 || f.channels < 1 || f.channels > 2 || f.rate <= 0) {
        *result = MMSYSERR_INVALPARAM;
        return nullptr;
    }
    std::string spec;
    bool explicitDevice = false;
    std::string defaultPcm;
    {
        std::lock_guard<std::mutex> lk(Cfg().mu);
        spec = Cfg().spec;
        explicitDevice = Cfg().explicitDevice;
        defaultPcm = Cfg().defaultPcm;
    }
    auto impl = std::make_shared<Impl>();
    impl->onDone = onDone ? std::move(onDone) : [] {};
    if (spec.rfind("alsa:", 0) == 0) {
        std::string pcm = spec.substr(5);
        bool isDefault = pcm.empty() || pcm == "default";
        int err = MMSYSERR_NOERROR;
        impl->sink = detail::MakeAlsaSink(isDefault ? defaultPcm : pcm, f, &err);
        if (!impl->sink) {
            if (explicitDevice && !isDefault) {
                *result = err;  // a device the station asked for by name: say so
                return nullptr;
            }
            std::lock_guard<std::mutex> lk(Cfg().mu);
            if (!Cfg().fallbackLogged) {
                Cfg().fallbackLogged = true;
                detail::LogLine("no sound device could be opened; sound goes to the null device");
            }
        }
    } else {
        impl->record = spec == "record";
    }
    if (!impl->sink) {
        impl->sink = detail::MakeClockSink(f);
    }
    std::shared_ptr<Impl> keep = impl;
    impl->thread = Thread::Begin(
        [keep]() -> unsigned {
            keep->Run();
            return 0;
        },
        false, "waveout");
    if (!impl->thread) {
        *result = MMSYSERR_NOMEM;
        return nullptr;
    }
    *result = MMSYSERR_NOERROR;
    return std::unique_ptr<WaveOut>(new WaveOut(std::move(impl)));
}

WaveOut::~WaveOut() {
    Close();
}

bool WaveOut::Write(const void* pcm, std::size_t bytes) {
    if (pcm == nullptr || bytes == 0) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lk(impl_->mu);
        if (impl_->closing) {
            return false;
        }
        const auto* p = static_cast<const std::uint8_t*>(pcm);
        impl_->queue.emplace_back(p, p + bytes);
    }
    impl_->work.Set();
    return true;
}

void WaveOut::Pause() {
    std::unique_lock<std::mutex> lk(impl_->mu);
    impl_->paused = true;
    impl_->sink->Interrupt();
    // Paused means stopped: wait until the sink has let go of the buffer, so
    // no more of it plays after Pause returns (the device thread itself,
    // calling from onDone, is not in the sink).
    if (GetCurrentThreadId() != impl_->threadId) {
        impl_->playStopped.wait(lk, [&] { return !impl_->playing; });
    }
}

void WaveOut::Restart() {
    {
        std::lock_guard<std::mutex> lk(impl_->mu);
        if (!impl_->paused) {
            return;
        }
        impl_->paused = false;
        impl_->sink->Resume();
    }
    impl_->work.Set();
}

void WaveOut::Close() {
    {
        std::lock_guard<std::mutex> lk(impl_->mu);
        if (impl_->closing) {
            return;
        }
        impl_->closing = true;
        impl_->sink->Interrupt();
    }
    impl_->work.Set();
    // From onDone (the device thread itself) the thread ends on its own.
    if (impl_->thread && GetCurrentThreadId() != impl_->threadId) {
        impl_->thread->Join(INFINITE);
    }
}

std::size_t WaveOut::Pending() const {
    std::lock_guard<std::mutex> lk(impl_->mu);
    return impl_->queue.size();
}

}  // namespace pl::audio

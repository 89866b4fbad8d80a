// The null and record devices: a buffer takes its play time on the pl clock,
// so tests move through sound steps with the manual clock.
#include <atomic>
#include <mutex>

#include "pl/clock.h"
#include "pl/sync.h"
#include "sink.h"

namespace pl::audio {
namespace {

class ClockSink : public detail::Sink {
  public:
    explicit ClockSink(const WaveFormat& f)
        : frameBytes_(static_cast<std::uint64_t>(f.channels) *
                      static_cast<std::uint64_t>(f.bits / 8)),
          bytesPerSecond_(static_cast<std::uint64_t>(f.rate) * frameBytes_) {}

    std::size_t Play(const std::uint8_t*, std::size_t size) override {
        // Play time in ms, rounded up so a short buffer still takes time.
        std::uint64_t total =
            (static_cast<std::uint64_t>(size) * 1000 + bytesPerSecond_ - 1) / bytesPerSecond_;
        std::uint64_t start = GetClock().NowMs();
        std::uint64_t end = start + total;
        for (;;) {
            std::uint64_t now = GetClock().NowMs();
            if (now >= end) {
                return size;
            }
            if (interrupted_) {
                // The part already played stays played: Restart plays the rest.
                std::uint64_t bytes = (now - start) * bytesPerSecond_ / 1000;
                bytes -= bytes % frameBytes_;
                return static_cast<std::size_t>(std::min<std::uint64_t>(bytes, size - frameBytes_));
            }
            wake_.Wait(static_cast<DWORD>(end - now));
        }
    }
    void Interrupt() override {
        interrupted_ = true;
        wake_.Set();
    }
    void Resume() override {
        interrupted_ = false;
        wake_.Reset();
    }

  private:
    std::uint64_t frameBytes_;
    std::uint64_t bytesPerSecond_;
    std::atomic<bool> interrupted_{false};
    Event wake_{false, false};
};

}  // namespace

namespace detail {
std::unique_ptr<Sink> MakeClockSink(const WaveFormat& format) {
    return std::make_unique<ClockSink>(format);
}
}  // namespace detail

}  // namespace pl::audio

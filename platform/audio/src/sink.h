// Internal: what the device thread plays into.
//
// A sink is used by its WaveOut's device thread only (Open before the thread
// starts, Close after it ended), except Interrupt, which any thread may call
// to end a Play early.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pl/audio/waveout.h"

namespace pl::audio::detail {

class Sink {
  public:
    virtual ~Sink() = default;
    // Plays one buffer (or the rest of one); returns when it is played or
    // Interrupt was called. Returns the bytes played: less than size only
    // when interrupted, and then whole frames.
    virtual std::size_t Play(const std::uint8_t* data, std::size_t size) = 0;
    // Ends a running Play (pause or close); Resume allows Play again.
    virtual void Interrupt() = 0;
    virtual void Resume() = 0;
    // Drops what the device still holds (close).
    virtual void Drop() {}
};

// The null and record devices: play time on the pl clock.
std::unique_ptr<Sink> MakeClockSink(const WaveFormat& format);
// An ALSA PCM; nullptr and *mmResult set when it cannot be opened.
std::unique_ptr<Sink> MakeAlsaSink(const std::string& pcm, const WaveFormat& format, int* mmResult);

void LogLine(const std::string& text);

}  // namespace pl::audio::detail

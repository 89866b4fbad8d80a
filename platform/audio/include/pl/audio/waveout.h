// pl/audio/waveout.h: sound output in the manner of waveOut, for the live
// audio path and the sound steps of a test session.
//
// Who calls it: the audio path's play thread and the session's sound
// thread, from any thread. One WaveOut plays buffers in the order written,
// on a device thread of its own, and calls onDone once per buffer when it
// has been played (or returned by Close), in order, on the device thread and
// never under the device's lock, so onDone may call Write.
//
// Devices (Configure, once at start-up): "alsa:<pcm>" (the default is
// "alsa:default"), "null" (each buffer completes after its play time on the
// pl clock, back to back: 3200 bytes of 8 kHz 16-bit mono take 200 ms) and
// "record" (the null device that also keeps each buffer's bytes and the
// clock time it started, for tests).
//
// Results (mmResult of Open): MMSYSERR_NOERROR; MMSYSERR_INVALPARAM for a
// format other than 16-bit PCM with 1 or 2 channels and a positive rate;
// MMSYSERR_ALLOCATED when a configured ALSA device is busy;
// MMSYSERR_NODRIVER when it cannot be opened otherwise. When the default
// device does not open (no sound card), Open falls back to the null device,
// logs that once and reports success, so a station without a card never
// piles up audio it cannot play.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "pl/win.h"

namespace pl::audio {

struct WaveFormat {
    int channels = 1;
    int rate = 8000;
    int bits = 16;
};

struct RecordedBuffer {
    std::vector<std::uint8_t> bytes;
    std::uint64_t startMs = 0;  // pl clock
};

// "alsa:<pcm>", "null" or "record"; an unknown text counts as "null".
void Configure(std::string_view deviceSpec);

class WaveOut {
  public:
    static std::unique_ptr<WaveOut> Open(const WaveFormat& format, std::function<void()> onDone,
                                         int* mmResult);
    ~WaveOut();  // Close()
    WaveOut(const WaveOut&) = delete;
    WaveOut& operator=(const WaveOut&) = delete;

    // Queues a copy of the buffer; false when closed or empty.
    bool Write(const void* pcm, std::size_t bytes);
    // Stops playing where it is; Restart goes on from there.
    void Pause();
    void Restart();
    // Stops, returns every pending buffer through onDone (as waveOutReset
    // does) and ends the device thread. Later calls do nothing.
    void Close();
    // Buffers written and not yet returned.
    std::size_t Pending() const;

    struct Impl;

  private:
    explicit WaveOut(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

// What the "record" device played, in order.
std::vector<RecordedBuffer> Recorded();
void ClearRecorded();

namespace test {
// Replaces the PCM name behind "alsa:default" (an unopenable name shows the
// fallback to the null device); "" restores "default".
void SetDefaultPcm(std::string_view pcm);
}  // namespace test

}  // namespace pl::audio

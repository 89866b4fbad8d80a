// An ALSA PCM as the sound device: S16_LE, interleaved, the format's
// channels and rate; underruns are recovered with snd_pcm_recover.
#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "sink.h"

namespace pl::audio {
namespace {

// ALSA prints its errors to stderr itself; they go through our log line.
void AlsaError(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    char lineText[768];
    std::snprintf(lineText, sizeof lineText, "ALSA %s:%d %s: %s%s%s", file != nullptr ? file : "?",
                  line, function != nullptr ? function : "?", text, err != 0 ? ": " : "",
                  err != 0 ? snd_strerror(err) : "");
    detail::LogLine(lineText);
}

// Owns the open PCM handle and feeds it from Play; interrupted_ is atomic because another thread
// may set it while Play loops.
class AlsaSink : public detail::Sink {
  public:
    AlsaSink(snd_pcm_t* pcm, const WaveFormat& f)
        : pcm_(pcm),
          frameBytes_(static_cast<std::size_t>(f.channels) * 2),
          chunkFrames_(static_cast<snd_pcm_uframes_t>(f.rate / 50)) {
        // A rate of 8000 gives 160 frames, but one under 50 gives 0, and zero-frame writes would
        // keep Play looping without progress.
        if (chunkFrames_ == 0) {
            chunkFrames_ = 160;
        }
    }
    ~AlsaSink() override {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }

    std::size_t Play(const std::uint8_t* data, std::size_t size) override {
        std::size_t done = 0;
        // A trailing partial frame is not written: 7 bytes of mono give 3 frames, yet a full pass
        // returns 7, so the buffer still completes.
        std::size_t frames = size / frameBytes_;
        // In 20 ms chunks, so a pause or close stops within one chunk.
        while (done < frames && !interrupted_) {
            snd_pcm_uframes_t n = std::min<snd_pcm_uframes_t>(chunkFrames_, frames - done);
            snd_pcm_sframes_t w = snd_pcm_writei(pcm_, data + done * frameBytes_, n);
            if (w < 0) {
                // Recovers from an underrun or a suspend; done has not moved, so the same frames
                // are tried again.
                if (snd_pcm_recover(pcm_, static_cast<int>(w), 1) < 0) {
                    detail::LogLine(std::string("ALSA write failed: ") +
                                    snd_strerror(static_cast<int>(w)));
                    return size;  // give the buffer back rather than loop forever
                }
                continue;
            }
            done += static_cast<std::size_t>(w);
        }
        if (done >= frames) {
            return size;
        }
        // The caller adds this to its offset: 320 mono frames accepted give 640 bytes, and the
        // next Play starts at frame 320.
        return done * frameBytes_;
    }
    // The flag stays set until Resume, so a Play begun in between writes nothing.
    void Interrupt() override { interrupted_ = true; }
    void Resume() override { interrupted_ = false; }
    void Drop() override { snd_pcm_drop(pcm_); }

  private:
    snd_pcm_t* pcm_;
    std::size_t frameBytes_;
    snd_pcm_uframes_t chunkFrames_;
    std::atomic<bool> interrupted_{false};
};

}  // namespace

namespace detail {

std::unique_ptr<Sink> MakeAlsaSink(const std::string& name, const WaveFormat& f, int* mmResult) {
    static std::once_flag once;
    // The handler is global to alsa-lib, so one installation before the first open serves later
    // sinks too.
    std::call_once(once, [] { snd_lib_error_set_handler(AlsaError); });
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (err == 0) {
        // The last two arguments let ALSA resample a rate the card lacks and ask for a latency of
        // 200000 microseconds, or 200 ms.
        err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                 static_cast<unsigned>(f.channels), static_cast<unsigned>(f.rate),
                                 1, 200000);
        if (err < 0) {
            // No sink owns the handle yet, so it has to be closed here.
            snd_pcm_close(pcm);
        }
    }
    if (err < 0) {
        *mmResult = err == -EBUSY ? MMSYSERR_ALLOCATED : MMSYSERR_NODRIVER;
        return nullptr;
    }
    *mmResult = MMSYSERR_NOERROR;
    return std::make_unique<AlsaSink>(pcm, f);
}

}  // namespace detail

}  // namespace pl::audio

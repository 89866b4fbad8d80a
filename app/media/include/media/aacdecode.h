// media/aacdecode.h: AAC payloads to 8000 Hz mono 16-bit PCM, on libavcodec
// and libswresample.
//
// Who calls it: the audio player, on the window's stream thread only.
//
// Invariants:
//  (1) The resampler is set up from each decoded frame's own sample format,
//      channel layout and rate (again when they change), always to mono S16
//      at 8000 Hz, so a 16 kHz stereo stream plays at its true pitch.
//  (2) The PCM length is the converted sample count x 2; every frame of one
//      packet follows the previous one in the buffer, within its capacity.
//
// Diagnostics go to standard output, in the stations' own words.
// Results of InitAudioDecoder: 0 opened; 1 already open; -1 no decoder for
// the id; -2 no context; the negative result of avcodec_open2.
#pragma once

#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

class CAACDecode {
  public:
    CAACDecode() = default;
    ~CAACDecode();
    CAACDecode(const CAACDecode&) = delete;
    CAACDecode& operator=(const CAACDecode&) = delete;

    int InitAudioDecoder(int codecId, int sampleRate, int channels, int bitRate, int frameSize);
    // Decodes one packet into `buffer` (capacity bytes); *pcmLength becomes the
    // bytes written when a frame came out and is left alone otherwise.
    void DecodeAudio(const uint8_t* data, int length, uint8_t* buffer, int capacity,
                     int* pcmLength);
    void Uninit();

    bool IsOpen() const { return opened_ != 0; }
    // Bytes of 16-bit PCM of one frame of the size given at opening.
    int OutputSize() const { return outputSize_; }

  private:
    bool PrepareResampler(const AVFrame* frame);

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    int opened_ = 0;
    SwrContext* resampler_ = nullptr;
    int outputSize_ = 0;
    AVPacket* packet_ = nullptr;
    // The input the resampler was set up for.
    int swrFormat_ = -1;
    int swrRate_ = 0;
    uint64_t swrLayoutMask_ = 0;
    int swrChannels_ = 0;
};

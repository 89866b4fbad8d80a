// media/h264decoder.h: the H.264 decoder of a preview window's video player,
// on libavcodec, with the bright-area measurement of every picture.
//
// Who calls it: the player, on the window's stream thread (Decode, SetMode);
// Destroy and Flush also on the GUI thread after the stream thread ended.
//
// Invariants:
//  (1) The libavcodec context is opened for the size of the first sequence
//      parameter set; payloads before it are dropped and open nothing. A
//      parameter set of another size closes and reopens it.
//  (2) One decoding thread in the library (thread_count 1) and a payload
//      sent access unit by access unit, so every picture of a payload leaves
//      during the call that completed it; frames keep the coded size
//      (apply_cropping 0) and the record carries the cropped size.
//  (3) Only 8-bit 4:2:0 pictures reach the callback; a stream of another
//      format logs one line per opening.
//  (4) After every picture the bright area of the whole coded luma plane is
//      measured with the threshold nopt (low byte, read on every payload) and
//      published with SetBrightArea.
//
// Results: Create 0, 1 when no decoder can be opened. Decode 0 (also for a
// payload the library rejects as invalid), 3 when no usable decoder exists.
// Flush 0, 4 when no decoder is open. SetMode/RequestStitch: the previous
// value. Destroy 0.
#pragma once

#include <atomic>
#include <cstdint>

#include "media/videodecoder.h"
#include "pl/sync.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class CH264Decoder : public CVideoDecoder {
  public:
    CH264Decoder();
    ~CH264Decoder() override;
    CH264Decoder(const CH264Decoder&) = delete;
    CH264Decoder& operator=(const CH264Decoder&) = delete;

    int Create(int width, int height) override;
    int Destroy() override;
    int Decode(const uint8_t* data, int length) override;
    int Flush() override;
    int SetMode(int mode) override;
    int RequestStitch(int flag) override;
    void EndStitch() override {}

    // The size the decoder was opened for, then the last picture's coded size.
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool IsOpen() const { return open_ != 0; }
    // The box of the last measured picture: left, right, top, bottom.
    void BrightBox(int32_t out[4]) const;

  private:
    bool SendUnit(const uint8_t* data, int length, uint8_t threshold);
    void DeliverFrame(uint8_t threshold);

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int open_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::atomic<int> mode_{0};
    pl::CriticalSection lock_;
    int32_t bright_[4] = {0, 0, 0, 0};
    int stitchRequest_ = 0;
    bool formatLogged_ = false;
};

// media/audioplayer.h: the audio of one preview window: G.711 A-law or AAC
// payloads decoded to 8000 Hz mono 16-bit PCM and queued for its wave device.
//
// Who calls it: the window's stream thread (PlayFrame); SetPlaying from any
// thread (the device manager's audio selection); OpenOutput and destruction
// from the GUI thread.
//
// Invariants:
//  (1) Nothing is decoded or queued while the playing flag is 0; payloads
//      over kMaxPayload bytes are dropped.
//  (2) The AAC decoder opens on the first AAC payload; a failed opening is
//      tried again on the next one.
//  (3) No exception leaves PlayFrame: a failing payload is not played.
//
// Results: OpenOutput the wave device's Open result; SetPlaying 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/aacdecode.h"
#include "media/audiowavedevice.h"
#include "media/g711decoder.h"

class CAudioPlayer {
  public:
    static constexpr int kMaxPayload = 10000;
    static constexpr int kPcmBufferBytes = 131072;

    CAudioPlayer();
    virtual ~CAudioPlayer();
    CAudioPlayer(const CAudioPlayer&) = delete;
    CAudioPlayer& operator=(const CAudioPlayer&) = delete;

    int OpenOutput(int channels, int sampleRate, int bitsPerSample);
    int SetPlaying(int on);
    void PlayFrame(const uint8_t* data, int length, int isAac);

    CAudioWaveDevice& Device() { return *device_; }
    bool AacOpened() const { return aacOpened_ != 0; }

  private:
    std::atomic<int> playing_{0};
    std::unique_ptr<CAudioWaveDevice> device_;
    std::unique_ptr<CG711Decoder> g711_;
    std::unique_ptr<CAACDecode> aac_;
    int aacOpened_ = 0;
    std::vector<uint8_t> pcm_;  // reused for every payload
};

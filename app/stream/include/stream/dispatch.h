// stream/dispatch.h - where a received payload goes: video to the window's
// video player, audio through the gate to its audio player.
//
//  - 96 (H.264): WriteH264, then g_nLastVideoCodec = 1.
//  - 97 (H.265): WriteH265 only when the description named H.265 (flag 1);
//    g_nLastVideoCodec = 2 either way.
//  - 8 (G.711 A-law) and 104 (AAC): to PlayAudio when the gate is open: no
//    window is full screen, or this window is the full-screen one.
//  - anything else: ignored (metadata is counted before dispatch).
// Runs on the window's stream thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvstream {

class IMediaSink {
  public:
    virtual ~IMediaSink() = default;
    virtual void WriteH264(const uint8_t* payload, size_t length) = 0;
    virtual void WriteH265(const uint8_t* payload, size_t length) = 0;
    // kind: 8 (G.711 A-law) or 104 (AAC).
    virtual void PlayAudio(int kind, const uint8_t* payload, size_t length) = 0;
};

// fullScreen: GetFullScreenChannel's answer; fullScreenWindow its window.
bool AudioGateOpen(bool fullScreen, int fullScreenWindow, int window);

void DispatchPayload(int payloadType, const uint8_t* payload, size_t length, int32_t videoCodecFlag,
                     bool audioGateOpen, IMediaSink& sink);

}  // namespace qvstream

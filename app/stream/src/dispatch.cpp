// Payload dispatch of the stream thread (see stream/dispatch.h).
#include "stream/dispatch.h"

#include "common/videostate.h"
#include "stream/packet.h"

namespace qvstream {

// Routes one payload by its type to the sink's video or audio call, and drops types it does not
// know. The audio gate is passed in ready-made: open without full screen, and in full screen open
// only for the matching window.
bool AudioGateOpen(bool fullScreen, int fullScreenWindow, int window) {
    return !fullScreen || fullScreenWindow == window;
}

void DispatchPayload(int payloadType, const uint8_t* payload, size_t length, int32_t videoCodecFlag,
                     bool audioGateOpen, IMediaSink& sink) {
    switch (payloadType) {
        case kPayloadH264:
            sink.WriteH264(payload, length);
            g_nLastVideoCodec.store(1);
            break;
        case kPayloadH265:
            if (videoCodecFlag == 1) {
                sink.WriteH265(payload, length);
            }
            // Stored even when the payload was withheld for a codec flag other than 1.
            g_nLastVideoCodec.store(2);
            break;
        case kPayloadPcma:
        case kPayloadAac:
            if (audioGateOpen) {
                sink.PlayAudio(payloadType, payload, length);
            }
            break;
        default:
            break;
    }
}

}  // namespace qvstream

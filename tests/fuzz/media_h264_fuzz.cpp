// Any payload sequence into the H.264 decoder: no crash, no leak.
#include "media/h264decoder.h"
#include "media_video_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CH264Decoder decoder;
    decoder.SetMode(1);
    mediafuzz::FeedPayloads(decoder, data, size,
                            media::SplitH264AccessUnits(data, static_cast<int>(size)));
    return 0;
}

// Any payload sequence into the H.265 decoder: no crash, no leak.
#include "media/h265decoder.h"
#include "media_video_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CH265Decoder decoder;
    mediafuzz::FeedPayloads(decoder, data, size,
                            media::SplitH265AccessUnits(data, static_cast<int>(size)));
    return 0;
}

// Shared body of the video decoder fuzz targets: the input is an Annex B
// stream; each access unit is one payload, then the whole input is one more.
// Pictures handed on are read whole (ASan checks their planes).
#pragma once

#include <cstdint>
#include <vector>

#include "media/parametersets.h"
#include "media/videodecoder.h"

namespace mediafuzz {

inline int TouchPicture(DecodedPicture* p, int /*size*/, void* context) {
    auto* sum = static_cast<unsigned*>(context);
    for (int row = 0; row < p->height; ++row) {
        *sum += p->y[static_cast<long>(row) * p->lumaStride + p->width - 1];
    }
    for (int row = 0; row < (p->height + 1) / 2; ++row) {
        *sum += p->u[static_cast<long>(row) * p->chromaStride + (p->width + 1) / 2 - 1];
        *sum += p->v[static_cast<long>(row) * p->chromaStride + (p->width + 1) / 2 - 1];
    }
    return 0;
}

template <typename Decoder>
void FeedPayloads(Decoder& decoder, const uint8_t* data, size_t size,
                  std::vector<media::AccessUnit> units) {
    static unsigned sum = 0;
    decoder.SetFrameCallback(&TouchPicture, &sum);
    for (const auto& u : units) {
        decoder.Decode(data + u.offset, u.length);
    }
    decoder.Decode(data, static_cast<int>(size));
    decoder.Flush();
    decoder.Destroy();
}

}  // namespace mediafuzz

// Any bytes as an H.264 NAL unit, an H.265 SPS RBSP and an Annex B payload:
// no read past the end (ASan), and a size, when found, within the cap.
#include <cstdint>
#include <cstdlib>

#include "media/parametersets.h"

namespace {
void CheckSize(bool ok, int w, int h) {
    if (ok && (w <= 0 || h <= 0 || w > media::kMaxPictureSide || h > media::kMaxPictureSide)) {
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int n = static_cast<int>(size);
    int w = 0;
    int h = 0;
    CheckSize(H264ParseSps(data, n, &w, &h), w, h);
    CheckSize(H265ParseSps(data, n, &w, &h), w, h);
    CheckSize(media::FindH264Size(data, n, &w, &h), w, h);
    CheckSize(media::FindH265Size(data, n, &w, &h), w, h);
    for (const auto& units :
         {media::SplitH264AccessUnits(data, n), media::SplitH265AccessUnits(data, n)}) {
        int end = 0;
        for (const auto& u : units) {
            if (u.offset != end || u.length < 0) {
                std::abort();  // units tile the payload
            }
            end += u.length;
        }
        if (n > 0 && end != n) {
            std::abort();
        }
    }
    return 0;
}

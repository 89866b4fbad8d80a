// The libavcodec picture formats the decoders hand on: planar 4:2:0 (Y, U, V
// planes), full range or not.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace media {

inline bool IsPlanar420(int format) {
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

}  // namespace media

#include "videocodec.h"

#include "media/parametersets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace media {

bool OpenVideoCodec(const AVCodec* codec, AVCodecContext*& context, AVFrame*& frame,
                    AVPacket*& packet) {
    context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (context != nullptr && frame != nullptr && packet != nullptr) {
        // Frame threading would hold every picture back by a call.
        context->thread_count = 1;
        context->apply_cropping = 0;
        // A payload may hold part of a picture (a camera that sends each
        // slice on its own): a picture is finished when its last macroblock
        // is decoded, not at the end of every payload.
        context->flags2 |= AV_CODEC_FLAG2_CHUNKS;
        // A hostile parameter set must not make the decoder allocate pictures
        // of hundreds of megabytes: no camera sends more than 4096 x 4096.
        context->max_pixels = kMaxDecodedPixels;
        if (avcodec_open2(context, codec, nullptr) == 0) {
            return true;
        }
    }
    FreeVideoCodec(context, frame, packet);
    return false;
}

void FreeVideoCodec(AVCodecContext*& context, AVFrame*& frame, AVPacket*& packet) {
    avcodec_free_context(&context);
    av_frame_free(&frame);
    av_packet_free(&packet);
}

}  // namespace media

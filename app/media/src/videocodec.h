// The libavcodec parts of a camera video decoder, opened the way the station
// decodes live video (see videocodec.cpp).
#pragma once

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace media {

// Allocates the context, frame and packet and opens `codec` on one thread
// (a picture leaves during the call that completed it), with coded-size
// pictures that keep their crop fields, refusing pictures above
// kMaxDecodedPixels, and taking packets that hold part of a picture (an
// H.264 picture is finished by its last macroblock, not by the packet's
// end). False, with all three null, when `codec` is null or a
// step fails.
bool OpenVideoCodec(const AVCodec* codec, AVCodecContext*& context, AVFrame*& frame,
                    AVPacket*& packet);

// Frees the three (null ones are allowed) and sets them null.
void FreeVideoCodec(AVCodecContext*& context, AVFrame*& frame, AVPacket*& packet);

}  // namespace media

#include "media/h264decoder.h"

#include <cstdio>

#include "common/videostate.h"
#include "media/brightarea.h"
#include "media/mediatest.h"
#include "media/parametersets.h"
#include "pixelformat.h"
#include "settings/stationini.h"
#include "videocodec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

// Pictures a Flush drains at most, should the library never report the end.
constexpr int kMaxDrainedPictures = 64;

}  // namespace

CH264Decoder::CH264Decoder() = default;

CH264Decoder::~CH264Decoder() {
    Destroy();
}

int CH264Decoder::Create(int width, int height) {
    if (media::test::TakeVideoCreateFailure()) {
        return 1;
    }
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    if (!media::OpenVideoCodec(avcodec_find_decoder_by_name("h264"), context, frame, packet)) {
        return 1;
    }
    media::test::CountVideoOpen();
    context_ = context;
    frame_ = frame;
    packet_ = packet;
    width_ = width;
    height_ = height;
    open_ = 1;
    formatLogged_ = false;
    return 0;
}

int CH264Decoder::Destroy() {
    pl::Lock hold(lock_);
    media::FreeVideoCodec(context_, frame_, packet_);
    width_ = 0;
    height_ = 0;
    open_ = 0;
    return 0;
}

int CH264Decoder::Decode(const uint8_t* data, int length) {
    const int nopt = cfg::ReadInt(cfg::IPCChecParam::nopt, cfg::kPreviewWnd);
    const auto threshold = static_cast<uint8_t>(nopt & 0xFF);
    if (mode_ == 0) {
        return 0;
    }
    if (data == nullptr || length <= 0) {
        return 0;
    }
    int width = 0;
    int height = 0;
    const bool sized = media::FindH264Size(data, length, &width, &height);
    if (sized && (width != width_ || height != height_)) {
        Destroy();
    }
    if (open_ == 0) {
        if (!sized) {
            return 0;  // nothing to decode before the first parameter set
        }
        Create(width, height);
    }
    if (context_ == nullptr) {
        return 3;
    }
    // libavcodec takes one picture per packet: a payload of several pictures
    // goes in access unit by access unit, or all but its last would be lost.
    for (const media::AccessUnit& unit : media::SplitH264AccessUnits(data, length)) {
        if (!SendUnit(data + unit.offset, unit.length, threshold)) {
            return 3;
        }
    }
    return 0;
}

// One access unit into the library and every picture it completes out. False
// when the library cannot take data at all; a unit it rejects as invalid is
// dropped and the next one is tried.
bool CH264Decoder::SendUnit(const uint8_t* data, int length, uint8_t threshold) {
    // The packet is not reference-counted, so libavcodec copies it into a
    // padded buffer of its own and the payload can stay where it is.
    packet_->data = const_cast<uint8_t*>(data);
    packet_->size = length;
    const int sent = avcodec_send_packet(context_, packet_);
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent == AVERROR(EINVAL)) {
        return false;
    }
    while (context_ != nullptr && avcodec_receive_frame(context_, frame_) == 0) {
        DeliverFrame(threshold);
        av_frame_unref(frame_);
    }
    return true;
}

void CH264Decoder::DeliverFrame(uint8_t threshold) {
    AVFrame* f = frame_;
    if (!media::IsPlanar420(f->format)) {
        if (!formatLogged_) {
            formatLogged_ = true;
            std::printf("[CH264Decoder] picture format %d is not 8-bit 4:2:0; pictures dropped\n",
                        f->format);
            std::fflush(stdout);
        }
        return;
    }
    DecodedPicture picture;
    picture.y = f->data[0];
    picture.u = f->data[1];
    picture.v = f->data[2];
    picture.width = f->width - static_cast<int>(f->crop_left) - static_cast<int>(f->crop_right);
    picture.height = f->height - static_cast<int>(f->crop_top) - static_cast<int>(f->crop_bottom);
    picture.lumaStride = f->linesize[0];
    picture.chromaStride = f->linesize[1];
    InvokeFrameCallback(&picture, static_cast<int>(sizeof(picture)));
    MeasureBrightArea(f->data[0], f->width, f->height, f->linesize[0], &bright_[0], &bright_[1],
                      &bright_[2], &bright_[3], threshold);
    SetBrightArea(BrightArea{bright_[0], bright_[1], bright_[2], bright_[3]});
    width_ = f->width;
    height_ = f->height;
}

int CH264Decoder::Flush() {
    pl::Lock hold(lock_);
    if (open_ == 0 || context_ == nullptr) {
        return 4;
    }
    if (avcodec_send_packet(context_, nullptr) == 0) {
        for (int i = 0; i < kMaxDrainedPictures; ++i) {
            if (avcodec_receive_frame(context_, frame_) != 0) {
                break;
            }
            av_frame_unref(frame_);
        }
    }
    avcodec_flush_buffers(context_);
    return 0;
}

int CH264Decoder::SetMode(int mode) {
    return mode_.exchange(mode);
}

int CH264Decoder::RequestStitch(int flag) {
    const int previous = stitchRequest_;
    stitchRequest_ = flag;
    return previous;
}

void CH264Decoder::BrightBox(int32_t out[4]) const {
    for (int i = 0; i < 4; ++i) {
        out[i] = bright_[i];
    }
}

#include "media/h265decoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/mediatest.h"
#include "media/parametersets.h"
#include "pixelformat.h"
#include "videocodec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

uint8_t* CopyPlane(const uint8_t* from, int stride, int rows) {
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(rows);
    auto* to = static_cast<uint8_t*>(std::malloc(bytes > 0 ? bytes : 1));
    if (to != nullptr && bytes > 0) {
        std::memcpy(to, from, bytes);
    }
    return to;
}

// A VPS is a few dozen bytes; a longer "VPS" is not kept.
constexpr int kMaxVpsBytes = 1024;
constexpr int kVpsType = 32;

// How an access unit begins: 1 with the first slice of a picture, or with a
// parameter set, access-unit delimiter or prefix SEI (a new picture comes);
// 0 with a later slice of a picture; -1 with neither.
int UnitBegins(const uint8_t* data, int length) {
    for (int i = 0; i + 3 < length; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) {
            continue;
        }
        const uint8_t* nal = data + i + 3;
        const int type = (nal[0] >> 1) & 63;
        if (type < 32) {
            if (length - (i + 3) < 3) {
                return -1;  // too short to tell
            }
            return (nal[2] & 0x80) != 0 ? 1 : 0;
        }
        if (type <= 35 || type == 39) {
            return 1;
        }
        i += 2;
    }
    return -1;
}

void FreePicture(DecodedPicture* picture) {
    std::free(picture->y);
    std::free(picture->u);
    std::free(picture->v);
    *picture = DecodedPicture{};
}

}  // namespace

pl::Mutex& g_H265CreateMutex() {
    static pl::Mutex mutex;
    return mutex;
}

CH265Decoder::CH265Decoder() = default;

CH265Decoder::~CH265Decoder() {
    Destroy();
    EndStitch();
}

int CH265Decoder::Create(int width, int height) {
    pl::Mutex& createMutex = g_H265CreateMutex();
    createMutex.Wait();
    const AVCodec* codec =
        media::test::TakeVideoCreateFailure() ? nullptr : avcodec_find_decoder_by_name("hevc");
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    const bool opened = media::OpenVideoCodec(codec, context, frame, packet);
    createMutex.Release();
    if (!opened) {
        return 2;
    }
    media::test::CountVideoOpen();
    context_ = context;
    frame_ = frame;
    packet_ = packet;
    width_ = width;
    height_ = height;
    open_ = true;
    stitchBuffer_ = nullptr;
    formatLogged_ = false;
    return 0;
}

int CH265Decoder::Destroy() {
    pl::Lock hold(lock_);
    media::FreeVideoCodec(context_, frame_, packet_);
    gathered_.clear();
    gathered_.shrink_to_fit();
    width_ = 0;
    height_ = 0;
    open_ = false;
    return 0;
}

int CH265Decoder::Decode(const uint8_t* data, int length) {
    if (mode_ == 0) {
        return 0;
    }
    pl::Lock hold(lock_);
    return DecodePayload(data, length, nullptr);
}

int CH265Decoder::DecodeToPicture(const uint8_t* data, int length, DecodedPicture* out) {
    pl::Lock hold(lock_);
    if (out == nullptr) {
        return 0;
    }
    *out = DecodedPicture{};
    const int result = DecodePayload(data, length, out);
    if (result == 0 && width_ <= 0) {
        return 4;
    }
    return result;
}

int CH265Decoder::DecodePayload(const uint8_t* data, int length, DecodedPicture* sink) {
    if (data == nullptr || length <= 0) {
        return 0;
    }
    int width = 0;
    int height = 0;
    const bool sized = media::FindH265Size(data, length, &width, &height);
    if (sized && (width != width_ || height != height_)) {
        Destroy();
    }
    bool opened = false;
    if (!open_) {
        if (!sized) {
            KeepVps(data, length);
            return 0;
        }
        Create(width, height);
        opened = true;
    }
    if (context_ == nullptr) {
        KeepVps(data, length);
        return 3;  // the opening failed: no library call without a decoder
    }
    int result = 0;
    if (opened && !lastVps_.empty()) {
        // The VPS of an earlier payload reached no context, or the one just
        // closed; this payload's own VPS, if any, follows and replaces it.
        SendUnit(lastVps_.data(), static_cast<int>(lastVps_.size()), sink, &result);
        result = 0;
    }
    KeepVps(data, length);
    bool firstUnit = true;
    for (const media::AccessUnit& unit : media::SplitH265AccessUnits(data, length)) {
        const uint8_t* bytes = data + unit.offset;
        const int begins = UnitBegins(bytes, unit.length);
        if (firstUnit && begins == 0) {
            // The picture's first slice went alone to the library, which
            // drops this one: from now on a picture's units are gathered.
            slicesApart_ = true;
        }
        firstUnit = false;
        if (!slicesApart_) {
            if (!SendUnit(bytes, unit.length, sink, &result)) {
                break;
            }
            continue;
        }
        if (begins == 1 ||
            gathered_.size() + static_cast<size_t>(unit.length) > kMaxGatheredBytes) {
            SendGathered(sink, &result);  // a refusal ends that picture only
        }
        gathered_.insert(gathered_.end(), bytes, bytes + unit.length);
    }
    return result;
}

// One access unit into the library and every picture it completes out.
// False ends the payload.
bool CH265Decoder::SendUnit(const uint8_t* data, int length, DecodedPicture* sink, int* result) {
    // Not reference-counted: libavcodec copies the bytes into padding of its own.
    packet_->data = const_cast<uint8_t*>(data);
    packet_->size = length;
    const int sent = avcodec_send_packet(context_, packet_);
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent == AVERROR_INVALIDDATA) {
        *result = 3;
        return false;
    }
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
        return false;
    }
    while (avcodec_receive_frame(context_, frame_) == 0) {
        AVFrame* f = frame_;
        if (!media::IsPlanar420(f->format)) {
            if (!formatLogged_) {
                formatLogged_ = true;
                std::printf(
                    "[CH265Decoder] picture format %d is not 8-bit 4:2:0; pictures dropped\n",
                    f->format);
                std::fflush(stdout);
            }
            av_frame_unref(f);
            continue;
        }
        DecodedPicture picture;
        picture.y = f->data[0];
        picture.u = f->data[1];
        picture.v = f->data[2];
        picture.width = f->width;
        picture.height = f->height;
        picture.lumaStride = f->linesize[0];
        picture.chromaStride = f->linesize[1];
        if (sink == nullptr) {
            InvokeFrameCallback(&picture, static_cast<int>(sizeof(picture)));
        } else {
            FreePicture(sink);  // only the payload's last picture is kept
            const int chromaRows = (picture.height + 1) / 2;
            sink->y = CopyPlane(picture.y, picture.lumaStride, picture.height);
            sink->u = CopyPlane(picture.u, picture.chromaStride, chromaRows);
            sink->v = CopyPlane(picture.v, picture.chromaStride, chromaRows);
            sink->width = picture.width;
            sink->height = picture.height;
            sink->lumaStride = picture.lumaStride;
            sink->chromaStride = picture.chromaStride;
        }
        av_frame_unref(f);
    }
    return true;
}

void CH265Decoder::SendGathered(DecodedPicture* sink, int* result) {
    if (!gathered_.empty()) {
        SendUnit(gathered_.data(), static_cast<int>(gathered_.size()), sink, result);
        gathered_.clear();
    }
}

void CH265Decoder::KeepVps(const uint8_t* data, int length) {
    int start = -1;  // the kept VPS's start code
    int end = length;
    for (int i = 0; i + 3 <= length; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) {
            continue;
        }
        const int code = (i > 0 && data[i - 1] == 0) ? i - 1 : i;
        if (start >= 0 && end == length) {
            end = code;  // the unit after the VPS begins here
        }
        if (i + 3 < length && ((data[i + 3] >> 1) & 63) == kVpsType) {
            start = code;
            end = length;
        }
        i += 2;
    }
    if (start >= 0 && end - start <= kMaxVpsBytes) {
        lastVps_.assign(data + start, data + end);
    }
}

void CH265Decoder::EndStitch() {
    std::free(stitchBuffer_);
    stitchBuffer_ = nullptr;
}

int CH265Decoder::GetHeight() {
    return height_;
}

int CH265Decoder::GetWidth() {
    return width_;
}

int CH265Decoder::SetInfoRecord(void* record) {
    info_ = record != nullptr ? record : &ownInfo_;
    return 0;
}

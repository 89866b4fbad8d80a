/*
 * Turns compressed audio packets into mono 16-bit PCM by chaining a libavcodec decoder to a
 * libswresample converter. InitAudioDecoder must succeed before DecodeAudio does any work; it sets
 * the opened flag last, once everything is allocated. DecodeAudio sends one packet, drains the
 * frames it yields and passes each through PrepareResampler, which keeps or rebuilds the
 * converter. The context, frame, packet and converter are owned here and reused from call to call
 * until Uninit frees them.
 */
#include "media/aacdecode.h"

#include <cstdio>

#include "media/mediatest.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {
constexpr int kOutRate = 8000;
}

CAACDecode::~CAACDecode() {
    Uninit();
}

int CAACDecode::InitAudioDecoder(int codecId, int sampleRate, int channels, int bitRate,
                                 int frameSize) {
    if (opened_ != 0) {
        return 1;
    }
    const AVCodec* codec = media::test::AacDecoderHidden()
                               ? nullptr
                               : avcodec_find_decoder(static_cast<AVCodecID>(codecId));
    if (codec == nullptr) {
        std::printf(
            "[CAACDecode] -InitAudioDecoder- Fail to find audio decoder. Decoder id -> %d\n",
            codecId);
        std::fflush(stdout);
        return -1;
    }
    context_ = avcodec_alloc_context3(codec);
    if (context_ == nullptr) {
        std::printf("[CAACDecode] -InitAudioDecoder- Fail to alloc audio decoder context.\n");
        std::fflush(stdout);
        return -2;
    }
    context_->codec_type = AVMEDIA_TYPE_AUDIO;
    context_->sample_rate = sampleRate;
    av_channel_layout_default(&context_->ch_layout, channels > 0 ? channels : 1);
    context_->bit_rate = bitRate;
    const int opened = avcodec_open2(context_, codec, nullptr);
    if (opened < 0) {
        std::printf("[CAACDecode] -InitAudioDecoder- Fail to open audio decoder");
        std::fflush(stdout);
        // Freeing also nulls the pointer, so a later call can start over with a fresh context.
        avcodec_free_context(&context_);
        return opened;
    }
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (frame_ == nullptr || packet_ == nullptr) {
        // The free functions accept null, so this works whichever allocation failed; opened_ is
        // still 0 here.
        avcodec_free_context(&context_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        return -2;
    }
    // The resampler follows each frame's real format (PrepareResampler).
    outputSize_ = av_samples_get_buffer_size(nullptr, 1, frameSize, AV_SAMPLE_FMT_S16, 1);
    std::printf(">>>>>>>>> audioDecoder samplerate->%d, channels->%d\n", context_->sample_rate,
                context_->ch_layout.nb_channels);
    std::fflush(stdout);
    opened_ = 1;
    return 0;
}

bool CAACDecode::PrepareResampler(const AVFrame* frame) {
    // Only natively ordered layouts carry a mask here; the others get 0 and are told apart by
    // channel count alone.
    const uint64_t mask =
        frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
    if (resampler_ != nullptr && swrFormat_ == frame->format && swrRate_ == frame->sample_rate &&
        swrLayoutMask_ == mask && swrChannels_ == frame->ch_layout.nb_channels) {
        return true;
    }
    // The old converter goes first, and a failure below leaves resampler_ null, so the next frame
    // tries again even if its format matches the remembered one.
    swr_free(&resampler_);
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    AVChannelLayout in{};
    if (av_channel_layout_copy(&in, &frame->ch_layout) < 0 || in.nb_channels <= 0) {
        av_channel_layout_uninit(&in);
        av_channel_layout_default(
            &in, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 1);
    }
    const int made = swr_alloc_set_opts2(&resampler_, &mono, AV_SAMPLE_FMT_S16, kOutRate, &in,
                                         static_cast<AVSampleFormat>(frame->format),
                                         frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    if (made < 0 || resampler_ == nullptr || swr_init(resampler_) < 0) {
        swr_free(&resampler_);
        return false;
    }
    swrFormat_ = frame->format;
    swrRate_ = frame->sample_rate;
    swrLayoutMask_ = mask;
    swrChannels_ = frame->ch_layout.nb_channels;
    return true;
}

void CAACDecode::DecodeAudio(const uint8_t* data, int length, uint8_t* buffer, int capacity,
                             int* pcmLength) {
    if (opened_ == 0) {
        std::printf("[CAACDecode] -DecodeAudio- Invalid audio decoder.\n");
        std::fflush(stdout);
        return;
    }
    if (data == nullptr || buffer == nullptr || pcmLength == nullptr || length <= 0) {
        return;
    }
    packet_->data = const_cast<uint8_t*>(data);
    packet_->size = length;
    const int sent = avcodec_send_packet(context_, packet_);
    // The packet only borrowed the caller's bytes. As it holds no buffer reference, libavcodec
    // copies what it keeps while sending, so the pointer can be dropped before the packet is
    // reused.
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent < 0) {
        std::printf("[CAACDecode] -DecodeAudio- Fail to decode current audio frame.reason");
        std::fflush(stdout);
        return;
    }
    int written = 0;
    bool any = false;
    // One packet may yield no frame or several; a nonzero result, including a request for more
    // input, ends the loop.
    while (avcodec_receive_frame(context_, frame_) == 0) {
        // Room counts samples of two bytes: with capacity 131072 and 2048 bytes written it is
        // 64512. At zero the remaining frames are still drained but not converted.
        const int room = (capacity - written) / 2;
        if (room > 0 && frame_->sample_rate > 0 && PrepareResampler(frame_)) {
            uint8_t* out = buffer + written;
            const int converted =
                swr_convert(resampler_, &out, room,
                            const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
            if (converted > 0) {
                written += converted * 2;
            }
            any = true;
        }
        av_frame_unref(frame_);
    }
    // When no frame reached the converter the caller's value survives; PlayFrame relies on this to
    // keep an opening error code.
    if (any) {
        *pcmLength = written;
    }
}

void CAACDecode::Uninit() {
    swr_free(&resampler_);
    swrFormat_ = -1;
    if (opened_ == 0) {
        return;
    }
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    opened_ = 0;
}

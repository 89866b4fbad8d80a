/*
 * Routes each payload to the A-law or AAC decoder and hands the resulting PCM to the wave device.
 * Both decoders write into one reused buffer, which works because the device's Write copies the
 * bytes into its own queue before returning. The atomic flag set by SetPlaying is tested once per
 * payload, before decoding.
 */
#include "media/audioplayer.h"

#include <cstring>
#include <exception>
#include <new>

extern "C" {
#include <libavcodec/codec_id.h>
}

CAudioPlayer::CAudioPlayer()
    : device_(std::make_unique<CAudioWaveDevice>()),
      g711_(std::make_unique<CG711Decoder>()),
      aac_(std::make_unique<CAACDecode>()),
      pcm_(kPcmBufferBytes) {}

CAudioPlayer::~CAudioPlayer() {
    g711_.reset();
    device_.reset();
    aac_.reset();
}

int CAudioPlayer::OpenOutput(int channels, int sampleRate, int bitsPerSample) {
    return device_->Open(channels, sampleRate, bitsPerSample);
}

int CAudioPlayer::SetPlaying(int on) {
    playing_ = on;
    return 0;
}

void CAudioPlayer::PlayFrame(const uint8_t* data, int length, int isAac) {
    if (playing_.load() == 0 || length > kMaxPayload) {
        return;
    }
    try {
        std::memset(pcm_.data(), 0, pcm_.size());
        int pcmLength = 0;
        if (isAac != 0) {
            if (aacOpened_ == 0) {
                // The result doubles as the PCM length: a negative opening code survives
                // DecodeAudio, which returns early while closed, so the length test below queues
                // nothing.
                pcmLength = aac_->InitAudioDecoder(AV_CODEC_ID_AAC, 8000, 1, 16, 1024);
                if (pcmLength == 0) {
                    aacOpened_ = 1;
                }
            }
            aac_->DecodeAudio(data, length, pcm_.data(), static_cast<int>(pcm_.size()), &pcmLength);
        } else {
            pcmLength = g711_->Decode(reinterpret_cast<int16_t*>(pcm_.data()), data, length);
        }
        if (pcmLength > 0) {
            device_->Write(pcm_.data(), pcmLength);
        }
    } catch (const std::bad_alloc&) {
        // the payload is not played
    } catch (const std::exception&) {
        // the payload is not played
    }
}

// Any bytes as the packets after a reply head, through the stream loop's
// real packet reader: heads, length bounds, the metadata walk, the NAL
// predicates, the parameter-set size readers, and the dispatch to the real
// H.264 and H.265 decoders (libavcodec, pictures read whole) and the audio
// player on the null device, as a preview window hands them on. The first
// byte sets the description's codec flag (bit 0) and whether the window's
// audio gate is open (bit 1). The source fails at its end (no closed-peer
// wait), so each input ends at once.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "common/logfile.h"
#include "media/audioplayer.h"
#include "media/h264decoder.h"
#include "media/h265decoder.h"
#include "media/parametersets.h"
#include "media_video_fuzz.h"
#include "pl/audio/waveout.h"
#include "stream/dispatch.h"
#include "stream/packet.h"
#include "stream/streamloop.h"

namespace {

// The window's media: its two decoders (rendering on, as the player sets
// them) and the audio player, playing. Pictures are read whole.
class MediaSink : public qvstream::IMediaSink {
  public:
    explicit MediaSink(CAudioPlayer& audio) : audio_(audio) {
        h264_.SetMode(1);
        h264_.SetFrameCallback(&mediafuzz::TouchPicture, &sum_);
        h265_.SetFrameCallback(&mediafuzz::TouchPicture, &sum_);
    }
    ~MediaSink() override {
        h264_.Destroy();
        h265_.Destroy();
    }
    void WriteH264(const uint8_t* payload, size_t length) override {
        h264_.Decode(payload, static_cast<int>(length));
    }
    void WriteH265(const uint8_t* payload, size_t length) override {
        h265_.Decode(payload, static_cast<int>(length));
    }
    void PlayAudio(int kind, const uint8_t* payload, size_t length) override {
        audio_.PlayFrame(payload, static_cast<int>(length), kind == qvstream::kPayloadAac ? 1 : 0);
    }

  private:
    CAudioPlayer& audio_;
    CH264Decoder h264_;
    CH265Decoder h265_;
    unsigned sum_ = 0;
};

class MediaHost : public qvstream::IStreamHost {
  public:
    MediaHost(qvstream::StreamFlags& flags, bool gateOpen, MediaSink& sink)
        : flags_(flags), gateOpen_(gateOpen), sink_(sink) {}

    bool ReadTarget(std::string& a, std::string& p) override {
        a = "127.0.0.1";
        p = "80";
        return true;
    }
    void ReadCredentials(std::string&, std::string&) override {}
    bool IsSubStream() override { return false; }
    bool QuickDisconnect() override { return false; }
    void RegisterSocket(int) override {}
    void OnParameterSet(int type, const uint8_t* payload, size_t n) override {
        Check(type, n);
        int width = 0;
        int height = 0;
        const int length = static_cast<int>(n);
        const bool found = type == qvstream::kPayloadH264
                               ? media::FindH264Size(payload, length, &width, &height)
                               : media::FindH265Size(payload, length, &width, &height);
        // The window lays itself out with this size: it must be sane.
        if (found && (width <= 0 || height <= 0 || width > 16384 || height > 16384)) {
            std::abort();
        }
    }
    void DispatchPayload(int type, const uint8_t* payload, size_t n) override {
        Check(type, n);
        qvstream::DispatchPayload(type, payload, n, flags_.videoCodec.load(), gateOpen_, sink_);
    }
    void OnPirTriggered() override {}
    void PostRefresh() override {}
    bool PostReloadNotice() override { return true; }

  private:
    static void Check(int type, size_t n) {
        if (type < 0 || type > 127 || n == 0 || n > static_cast<size_t>(qvstream::kMaxPayload)) {
            std::abort();
        }
    }
    qvstream::StreamFlags& flags_;
    bool gateOpen_;
    MediaSink& sink_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<uint8_t[]> buffer(new uint8_t[qvstream::kMaxPayload]);
    // A folder that cannot be created: the loop's log lines are dropped
    // instead of costing a file write per input.
    static const bool noLog = (SetLogDir("/proc/self/qvstream-fuzz-no-log"), true);
    (void)noLog;
    // One window's media for the whole run, as a window keeps its player
    // across connections: a decoder reopens only when the size changes.
    static MediaSink* sink = [] {
        pl::audio::Configure("null");
        auto* player = new CAudioPlayer();
        player->OpenOutput(1, 8000, 16);
        player->SetPlaying(1);
        return new MediaSink(*player);
    }();
    if (size == 0) {
        return 0;
    }
    qvstream::StreamFlags flags;
    flags.loop.store(1);
    flags.videoCodec.store(data[0] & 1);
    MediaHost host(flags, (data[0] & 2) != 0, *sink);
    qvstream::CStreamLoop loop(0, flags, host, buffer.get());
    qvstream::MemoryByteSource socket(
        std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), -1);
    loop.ReadPackets(socket);
    return 0;
}

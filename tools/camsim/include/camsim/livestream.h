// camsim/livestream.h - the simulated camera's live stream: the take-over
// route for "GET /livestream/<n>?action=play&media=<m>" and the key-frame
// route PUT "/netsdk/video/encode/channel/101|102/requestKeyFrame".
//
// A stream connection gets "HTTP/1.1 200 OK", a few headers, an empty line,
// an SDP-like description and a second empty line (at most 1023 bytes), then
// packets back to back: 4 prefix bytes, N big-endian (12 + payload), a
// 12-byte RTP header (0x80, marker and payload type, sequence, time stamp,
// SSRC) and the payload. What the stream holds and how it breaks comes from
// a LiveStreamScript (named fault modes); the camera's authorisation policy
// applies to both routes (wrong credential: 401).
//
//   camsim::LiveStream live(camera);       // adds the two routes
//   live.SetScript({.packets = {...}, .loop = true, .intervalMs = 40});
//   ... live.Connections() ... live.KeyFrameRequests() ...
//
// The routes share the script with the object, so either may go first.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "camsim/connection.h"

namespace camsim {

struct LivePacket {
    int payloadType = 96;
    std::string payload;
    bool marker = true;
    // The N to send instead of 12 + payload size (the payload is sent as
    // is); -1: the true one.
    int64_t lengthField = -1;
};

enum class LiveHead {
    Ok,            // 200 with the description
    NotFound,      // "HTTP/1.1 404 Not Found", then close
    OneEmptyLine,  // 200 and headers, one empty line, then close
    Oversize,      // 200, headers, a description of over 1023 bytes, no end
};

enum class LiveEnd {
    Hold,   // keep the connection open, sending nothing, until the client goes
    Close,  // close it
    Reset,  // end it with a TCP reset
};

struct LiveStreamScript {
    LiveHead head = LiveHead::Ok;
    std::string videoCodec = "H264";  // "H265"; empty: no "m=video" line
    std::string audioCodec = "PCMA";  // or "MPEG4-GENERIC"
    std::vector<LivePacket> packets;
    bool loop = false;   // play the packets over again until the client goes
    int intervalMs = 0;  // pause after each packet
    LiveEnd end = LiveEnd::Hold;
    // Raw bytes sent after the head (garbage) before any packet.
    std::string afterHead;
    // Send the stream (head excluded) in pieces of this size, with a pause of
    // trickleMs after each; 0: whole packets.
    size_t trickleBytes = 0;
    int trickleMs = 10;
    std::string prefix;  // 4 bytes before N; empty: random ones
};

class LiveStream {
  public:
    explicit LiveStream(Camera& camera);
    LiveStream(const LiveStream&) = delete;
    LiveStream& operator=(const LiveStream&) = delete;

    void SetScript(LiveStreamScript script);
    // 200 (default) or another status; 0: read the request, never answer.
    void SetKeyFrameReply(int status);

    int Connections() const { return shared_->connections.load(); }
    int KeyFrameRequests() const { return shared_->keyFrames.load(); }

    // The reply head the script gives (also for tests of the client).
    static std::string Head(const LiveStreamScript& script);
    // One packet as it crosses the wire.
    static std::string Packet(const LivePacket& packet, uint16_t sequence,
                              const std::string& prefix = "");

  private:
    struct Shared {
        std::mutex mutex;
        LiveStreamScript script;
        int keyFrameStatus = 200;
        std::atomic<int> connections{0};
        std::atomic<int> keyFrames{0};
    };
    static void Serve(Shared& shared, Connection& connection);
    static void KeyFrame(Shared& shared, Connection& connection);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace camsim

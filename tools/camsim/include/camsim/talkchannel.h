// camsim/talkchannel.h - the simulated camera's talk-back websocket: the
// take-over route for "GET /cgi-bin/chat" and a record of every frame the
// client sent, raw.
//
// The camera's authorisation policy applies first (a wrong credential gets
// 401 with WWW-Authenticate). A request without "Upgrade: websocket" or
// without a Sec-WebSocket-Key gets 400. Otherwise the reply is 101 with the
// accept computed from the key received, plus a few header lines cameras
// send (server, cache control, date), in one send. Then frames are read
// until the client goes or the camera stops; nothing is ever sent back.
// A frame longer than 1 MiB ends the connection.
//
//   camsim::TalkChannel talk(camera);      // adds the route
//   ... talk.WaitFrames(8, 5000) ... talk.Frames() ... talk.Upgrades() ...
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "camsim/connection.h"

namespace camsim {

struct TalkFrame {
    uint64_t connection = 0;
    std::string head;     // the header bytes as received (length fields included)
    std::string mask;     // the 4 masking bytes, empty when unmasked
    std::string payload;  // unmasked
    int Opcode() const { return head.empty() ? -1 : static_cast<unsigned char>(head[0]) & 0x0F; }
};

inline constexpr char kTalkPath[] = "/cgi-bin/chat";

class TalkChannel {
  public:
    explicit TalkChannel(Camera& camera);
    TalkChannel(const TalkChannel&) = delete;
    TalkChannel& operator=(const TalkChannel&) = delete;

    std::vector<TalkFrame> Frames() const;
    // Waits in real time until at least n frames arrived; false after timeoutMs.
    bool WaitFrames(std::size_t n, int timeoutMs) const;
    // The upgrade requests answered with 101, in order.
    std::vector<Request> Upgrades() const;
    // Connections whose frame stream has ended (client gone or bad frame).
    int Ended() const;
    bool WaitEnded(int n, int timeoutMs) const;

    // The accept value for a Sec-WebSocket-Key (RFC 6455, 4.2.2).
    static std::string Accept(const std::string& key);

  private:
    struct Shared {
        mutable std::mutex mutex;
        mutable std::condition_variable changed;
        std::vector<TalkFrame> frames;
        std::vector<Request> upgrades;
        int ended = 0;
    };
    static void Serve(Shared& shared, Connection& connection, const Request& request);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace camsim

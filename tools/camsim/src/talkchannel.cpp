// The talk-back websocket of the simulated camera (see camsim/talkchannel.h).
#include "camsim/talkchannel.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include "camsim/reply.h"

namespace camsim {

namespace {

// Largest payload accepted in one frame; exactly 1 MiB still passes.
constexpr uint64_t kMaxPayload = 1024 * 1024;

// Only the header value is lowered, so `token` must be given in lower case. It is a substring
// search: "WebSocket" and "foo, websocket" both match.
bool HasToken(const std::optional<std::string>& value, const std::string& token) {
    if (!value) {
        return false;
    }
    std::string lower = *value;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(token) != std::string::npos;
}

// Reads until `n` bytes are pending; false when the client went away or
// the camera stops first.
bool Need(Connection& c, std::size_t n) {
    while (c.pending().size() < n) {
        if (c.Receive() <= 0) {
            return false;
        }
    }
    return true;
}

// One frame off the front of the connection's bytes; false at the end.
bool ReadFrame(Connection& c, TalkFrame& frame) {
    // The first two bytes tell whether a mask follows and how the length is stored, so nothing
    // more can be worked out before they are there.
    if (!Need(c, 2)) {
        return false;
    }
    // Looks the byte up afresh on each call, because Need may have grown the buffer since. The
    // unsigned cast keeps values from 0x80 up positive.
    const auto byte = [&c](std::size_t i) { return static_cast<unsigned char>(c.pending()[i]); };
    const bool masked = (byte(1) & 0x80) != 0;
    uint64_t length = byte(1) & 0x7F;
    std::size_t headBytes = 2;
    // Lengths up to 125 fit in the 7 bits. 126 announces 2 more length bytes and 127 announces 8,
    // the highest first: 0x01 0x2C gives 1 * 256 + 44 = 300.
    if (length == 126 || length == 127) {
        const std::size_t extra = length == 126 ? 2 : 8;
        if (!Need(c, 2 + extra)) {
            return false;
        }
        length = 0;
        for (std::size_t i = 0; i < extra; ++i) {
            length = (length << 8) | byte(2 + i);
        }
        headBytes += extra;
    }
    // Tested before the sum below, so a huge 64-bit length can neither overflow it nor make Need
    // wait for that many bytes. False ends the reading loop in Serve.
    if (length > kMaxPayload) {
        return false;
    }
    const std::size_t maskBytes = masked ? 4 : 0;
    // A masked frame of 300 bytes takes 4 + 4 + 300 = 308 bytes in all.
    const std::size_t total = headBytes + maskBytes + static_cast<std::size_t>(length);
    if (!Need(c, total)) {
        return false;
    }
    const std::string& bytes = c.pending();
    // Head and mask are stored as received, while the payload is stored unmasked. The frame type
    // in the head is not acted on here, so control frames are recorded like the others.
    frame.head = bytes.substr(0, headBytes);
    frame.mask = bytes.substr(headBytes, maskBytes);
    frame.payload = bytes.substr(headBytes + maskBytes, static_cast<std::size_t>(length));
    // Mask byte i % 4 applies to payload byte i, so byte 5 uses mask[1]. `masked` is tested first
    // because the mask is empty without it.
    for (std::size_t i = 0; masked && i < frame.payload.size(); ++i) {
        frame.payload[i] = static_cast<char>(frame.payload[i] ^ frame.mask[i % 4]);
    }
    // Last, because `bytes` refers to this same buffer. What remains is the start of the next
    // frame.
    c.pending().erase(0, total);
    return true;
}

}  // namespace

TalkChannel::TalkChannel(Camera& camera) {
    Route route;
    route.method = "GET";
    route.path = kTalkPath;
    route.query = QueryMatch::Ignore;
    // The route holds its own share of the state, so a connection still being served can record
    // frames after the TalkChannel is gone.
    route.takeOver = [shared = shared_](Connection& c, const Request& r) { Serve(*shared, c, r); };
    camera.AddRoute(std::move(route));
}

// The WebSocket handshake (RFC 6455) appends this fixed text to the client's key, hashes it with
// SHA-1 and encodes the digest in Base64. The 20 bytes give 4 * (22 / 3) = 28 characters, plus one
// for the zero that EVP_EncodeBlock writes and `n` leaves out.
std::string TalkChannel::Accept(const std::string& key) {
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
}

// Runs for the whole life of one connection: answers the upgrade, records frames until ReadFrame
// fails, then counts the end. A refused request is counted in `ended` too, but not in `upgrades`.
void TalkChannel::Serve(Shared& shared, Connection& c, const Request& request) {
    const std::optional<std::string> key = request.HeaderValue("Sec-WebSocket-Key");
    if (!HasToken(request.HeaderValue("Upgrade"), "websocket") || !key || key->empty()) {
        c.Send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else {
        // One send: the client reads the whole head with one peek.
        const std::string head =
            "HTTP/1.1 101 Switching Protocols\r\n"
            "Server: camsim\r\n"
            "Upgrade: websocket\r\n"
            "Connection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            Accept(*key) +
            "\r\n"
            "Cache-Control: no-cache\r\n"
            "Date: Mon, 03 Jun 2024 01:00:00 GMT\r\n"
            "X-Frame-Options: SAMEORIGIN\r\n"
            "\r\n";
        {
            // Recorded before the head is sent, so a client that has seen the 101 can rely on
            // finding its request in Upgrades().
            std::lock_guard<std::mutex> lock(shared.mutex);
            shared.upgrades.push_back(request);
        }
        if (c.Send(head)) {
            TalkFrame frame;
            frame.connection = c.id();
            // ReadFrame blocks without the lock, which is taken only to store a frame; otherwise
            // Frames() would hang on a quiet client. Each pass overwrites the head, mask and
            // payload, while the connection id stays.
            while (ReadFrame(c, frame)) {
                std::lock_guard<std::mutex> lock(shared.mutex);
                shared.frames.push_back(frame);
                shared.changed.notify_all();
            }
        }
    }
    std::lock_guard<std::mutex> lock(shared.mutex);
    ++shared.ended;
    shared.changed.notify_all();
}

std::vector<TalkFrame> TalkChannel::Frames() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->frames;
}

// True at once if n frames are already there, false on timeout. The total covers all connections
// of this channel.
bool TalkChannel::WaitFrames(std::size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    return shared_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return shared_->frames.size() >= n; });
}

std::vector<Request> TalkChannel::Upgrades() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->upgrades;
}

int TalkChannel::Ended() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->ended;
}

// Since `ended` is raised as the last act of Serve, a true result means that n connections have
// stored all their frames.
bool TalkChannel::WaitEnded(int n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    return shared_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return shared_->ended >= n; });
}

}  // namespace camsim

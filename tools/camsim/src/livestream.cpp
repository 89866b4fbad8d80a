// The live-stream side of the simulated camera (see camsim/livestream.h).
#include "camsim/livestream.h"

#include <random>

namespace camsim {

namespace {

// Plays a scripted live stream, and answers key frame requests, on connections taken over from the
// camera's routes. The setters change the shared script and reply status under a mutex; each
// connection works from what it copied there, so a change reaches only later connections. Serve
// sends the head, any extra bytes, then the packets, and ends by holding, closing or resetting. A
// failed Send or Pause ends the serving at once.
constexpr uint32_t kSsrc = 0x51C0FFEE;

void PutBe32(std::string& out, uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

std::string RandomPrefix() {
    // One generator per thread, so connections served on different threads share no random state
    // and need no lock.
    static thread_local std::mt19937 rng{std::random_device{}()};
    std::string p(4, '\0');
    for (char& c : p) {
        c = static_cast<char>(rng() & 0xFF);
    }
    return p;
}

// Builds the SDP text with a section for each codec that is set. The payload types are fixed here
// (97 for H265, 96 for other video, 104 for MPEG4-GENERIC, 8 for other audio), and Packet doesn't
// check against them, so a script's packets must carry matching numbers.
std::string Description(const LiveStreamScript& s) {
    std::string d = "v=0\r\n";
    if (!s.videoCodec.empty()) {
        const bool h265 = s.videoCodec == "H265";
        d += h265 ? "m=video 0 RTP/AVP 97\r\na=rtpmap:97 H265/90000\r\n"
                  : "m=video 0 RTP/AVP 96\r\na=rtpmap:96 " + s.videoCodec + "/90000\r\n";
    }
    if (s.audioCodec == "MPEG4-GENERIC") {
        d += "m=audio 0 RTP/AVP 104\r\na=rtpmap:104 MPEG4-GENERIC/8000\r\n";
    } else if (!s.audioCodec.empty()) {
        d += "m=audio 0 RTP/AVP 8\r\na=rtpmap:8 " + s.audioCodec + "/8000\r\n";
    }
    return d;
}

// Sends `bytes` whole or in the script's trickle pieces.
bool SendStream(Connection& c, const std::string& bytes, const LiveStreamScript& s) {
    // Zero means unsplit and has to be handled first, since a step of zero would never advance the
    // loop below. With 4, a text of 10 bytes leaves as 4, 4 and 2, with a pause after each piece.
    if (s.trickleBytes == 0) {
        return c.Send(bytes);
    }
    for (size_t at = 0; at < bytes.size(); at += s.trickleBytes) {
        if (!c.Send(std::string_view(bytes).substr(at, s.trickleBytes)) || !c.Pause(s.trickleMs)) {
            return false;
        }
    }
    return true;
}

// Waits until the client goes or the camera stops.
void Hold(Connection& c) {
    for (;;) {
        int n = c.Receive(100);
        if (n == 0 || n == Connection::kStopped) {
            return;
        }
        // Whatever the client sends meanwhile is dropped, so the buffer doesn't grow during a long
        // hold.
        c.pending().clear();
    }
}

}  // namespace

LiveStream::LiveStream(Camera& camera) {
    Route stream;
    stream.method = "GET";
    stream.path = "/livestream/";
    stream.prefix = true;
    stream.query = QueryMatch::Ignore;
    // The handlers capture shared_ rather than this, so they work on the shared state without
    // touching the LiveStream object.
    stream.takeOver = [shared = shared_](Connection& c, const Request&) { Serve(*shared, c); };
    camera.AddRoute(std::move(stream));
    for (const char* channel : {"101", "102"}) {
        Route key;
        key.method = "PUT";
        key.path = std::string("/netsdk/video/encode/channel/") + channel + "/requestKeyFrame";
        key.query = QueryMatch::Ignore;
        key.takeOver = [shared = shared_](Connection& c, const Request&) { KeyFrame(*shared, c); };
        camera.AddRoute(std::move(key));
    }
}

void LiveStream::SetScript(LiveStreamScript script) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->script = std::move(script);
}

void LiveStream::SetKeyFrameReply(int status) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->keyFrameStatus = status;
}

std::string LiveStream::Head(const LiveStreamScript& s) {
    const std::string headers = "Server: camsim\r\nCache-Control: no-cache\r\n";
    switch (s.head) {
        case LiveHead::NotFound:
            return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        case LiveHead::OneEmptyLine:
            return "HTTP/1.1 200 OK\r\n" + headers + "\r\n";
        case LiveHead::Oversize: {
            std::string h = "HTTP/1.1 200 OK\r\n" + headers + "\r\n" + Description(s);
            // Whole padding lines are added until the head has at least 1100 bytes. Unlike the Ok
            // head, this one gets no empty line after the description, so its end never comes.
            while (h.size() < 1100) {
                h += "a=x-padding:0123456789abcdef0123456789abcdef\r\n";
            }
            return h;
        }
        case LiveHead::Ok:
            break;
    }
    return "HTTP/1.1 200 OK\r\n" + headers + "\r\n" + Description(s) + "\r\n";
}

// Builds one packet: 4 prefix bytes, a 4-byte big-endian length, the 12-byte RTP header and the
// payload. A prefix of any size other than 4 is replaced by random bytes, fresh for each packet.
std::string LiveStream::Packet(const LivePacket& p, uint16_t sequence, const std::string& prefix) {
    std::string out = prefix.size() == 4 ? prefix : RandomPrefix();
    // The length counts the RTP header but not the prefix or itself: a payload of 100 bytes gives
    // 112. A lengthField of zero or more is sent as given, even if it contradicts the payload.
    const int64_t n =
        p.lengthField >= 0 ? p.lengthField : static_cast<int64_t>(p.payload.size()) + 12;
    PutBe32(out, static_cast<uint32_t>(n));
    // 0x80 is RTP version 2 with no padding, extension or contributing sources.
    out += static_cast<char>(0x80);
    out += static_cast<char>((p.marker ? 0x80 : 0) | (p.payloadType & 0x7F));
    out += static_cast<char>(sequence >> 8);
    out += static_cast<char>(sequence);
    const bool audio = p.payloadType == 8 || p.payloadType == 104;
    // The timestamp follows from the sequence number: packet 2 has 320 as audio and 7200 as video.
    // Video packets therefore never share a timestamp with their neighbours, even when they belong
    // to one picture.
    PutBe32(out, static_cast<uint32_t>(sequence) * (audio ? 160u : 3600u));
    PutBe32(out, kSsrc);
    out += p.payload;
    return out;
}

void LiveStream::Serve(Shared& shared, Connection& c) {
    ++shared.connections;
    LiveStreamScript s;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        // Copied so that the lock isn't held during the sends and pauses, which may last as long
        // as the connection.
        s = shared.script;
    }
    if (!c.Send(Head(s))) {
        return;
    }
    if (s.head == LiveHead::NotFound || s.head == LiveHead::OneEmptyLine) {
        return;
    }
    if (s.head == LiveHead::Oversize) {
        Hold(c);
        return;
    }
    if (!s.afterHead.empty() && !SendStream(c, s.afterHead, s)) {
        return;
    }
    uint16_t sequence = 0;
    // The packets go out once even without loop. With loop set the sequence number runs on from
    // round to round, and s.end is never reached, as only a failed Send or Pause leaves the loop.
    // The check for an empty list prevents spinning without sending.
    do {
        for (const LivePacket& p : s.packets) {
            if (!SendStream(c, Packet(p, sequence++, s.prefix), s) || !c.Pause(s.intervalMs)) {
                return;
            }
        }
    } while (s.loop && !s.packets.empty());
    switch (s.end) {
        case LiveEnd::Hold:
            Hold(c);
            break;
        case LiveEnd::Close:
            break;
        case LiveEnd::Reset:
            c.Reset();
            break;
    }
}

void LiveStream::KeyFrame(Shared& shared, Connection& c) {
    ++shared.keyFrames;
    int status;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        status = shared.keyFrameStatus;
    }
    // Status 0 stands for a camera that never answers: the request is held open until the client
    // goes or the camera stops.
    if (status == 0) {
        Hold(c);
        return;
    }
    const std::string body = status == 200 ? "{\"statusCode\":0,\"statusMessage\":\"OK\"}" : "";
    c.Send("HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body);
}

}  // namespace camsim

// The live-stream request: built whole, then sent with partial sends
// continued.
#include "stream/streamrequest.h"

#include <cstdio>

#include "common/httpauth.h"

namespace qvstream {

namespace {
// Builds the request as one string, sends it, then reads the reply head and takes the codec from
// it. The request must go out before the head is read on the same socket. The functions share no
// state: the codec flag is the caller's and stays unchanged when reading the head fails.
constexpr std::string_view kBody =
    "Cseq: 1\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n";
}

int BuildStreamRequest(int subStream, std::string_view credential, std::string& out) {
    // The credential comes from the settings; a CR or LF in it would let it
    // write header lines of its own, a NUL would cut it on the camera.
    if (credential.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        return -1;
    }
    out = "GET /livestream/";
    // A value other than 1 selects the main stream.
    out += subStream == 1 ? "12" : "11";
    out += "?action=play&media=video_audio_data HTTP/1.1\r\n";
    out += "Host: abc\r\n";
    out += "User-Agent: VORN Linemark\r\n";
    out += "Connection: Keep-Alive\r\n";
    out += "Cache-Control: no-cache\r\n";
    out += "Authorization: Basic ";
    out += credential;
    out += "\r\n";
    // Taken from the body itself, so header and body cannot disagree.
    out += "Content-Length: " + std::to_string(kBody.size()) + "\r\n";
    out += "\r\n";
    out += kBody;
    return 0;
}

int SendStreamRequest(IByteSource& socket, int subStream) {
    return SendStreamRequest(socket, subStream, GetHttpAuthorization());
}

int SendStreamRequest(IByteSource& socket, int subStream, std::string_view credential) {
    std::string request;
    if (BuildStreamRequest(subStream, credential, request) != 0) {
        return -1;
    }
    size_t sent = 0;
    while (sent < request.size()) {
        int n = socket.Send(request.data() + sent, request.size() - sent);
        // A result of 0 counts as failure too, or the loop could spin without progress.
        if (n <= 0) {
            std::fputs("RequestStreamCommand send error \n", stdout);
            return -1;
        }
        sent += static_cast<size_t>(n);
    }
    return 0;
}

int ReadStreamReplyHead(IByteSource& socket, int32_t& videoCodecFlag) {
    char head[kReplyHeadBuffer] = {};
    size_t count = 0;
    bool statusChecked = false;
    int emptyLines = 0;
    while (count < kReplyHeadMax) {
        // Reading single bytes stops exactly at the head's end, leaving the packet bytes behind it
        // in the socket for the packet reader.
        if (socket.Receive(head + count, 1) != 1) {
            return -1;
        }
        ++count;
        if (count < 3 || head[count - 2] != '\r' || head[count - 1] != '\n') {
            continue;
        }
        std::string_view text(head, count);
        if (!statusChecked) {
            if (text.find("200 OK") == std::string_view::npos) {
                return -1;
            }
            statusChecked = true;
        }
        // A line end right after another is an empty line: "A: b\r\n\r\n" counts one. The first
        // closes the headers, the second the description.
        if (count >= 4 && head[count - 4] == '\r' && head[count - 3] == '\n') {
            if (++emptyLines == 2) {
                ParseStreamDescription(text, videoCodecFlag);
                return 0;
            }
        }
    }
    return -1;
}

void ParseStreamDescription(std::string_view head, int32_t& videoCodecFlag) {
    size_t video = head.find("m=video");
    if (video == std::string_view::npos) {
        return;
    }
    // The search starts at "m=video", so an "H265" before it has no effect.
    videoCodecFlag = head.find("H265", video) != std::string_view::npos ? 1 : 0;
}

}  // namespace qvstream

// camsim/reply.h - a scripted reply of the simulated camera: status,
// headers and exact body bytes, how the body is framed, and the faults to
// play while sending it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "camsim/request.h"

namespace camsim {

enum class Framing {
    ContentLength,  // Content-Length added
    Chunked,        // Transfer-Encoding: chunked added; each piece one chunk
    Close,          // no length; the connection closes after the body
    Raw,            // `body` is the whole reply, sent as it is (no head built)
};

struct Reply {
    int status = 200;
    std::string reason;           // empty: the usual phrase for the status
    std::vector<Header> headers;  // sent in this order, as given
    std::string body;             // exact bytes (Raw: the whole reply)
    Framing framing = Framing::ContentLength;

    int delayMs = 0;        // silence before the status line
    size_t pieceBytes = 0;  // the body goes in pieces of this size (0: one)
    int pauseMs = 0;        // silence between pieces
    // Send only this many bytes of the whole reply, then close (or reset).
    std::optional<size_t> closeAfter;
    // End with a TCP reset instead of a close; without closeAfter nothing
    // is sent first.
    bool reset = false;

    static Reply Text(int status, std::string body, std::string contentType = "text/plain");
    static Reply Json(std::string body, int status = 200);
    static Reply RawBytes(std::string bytes);
};

const char* ReasonPhrase(int status);

// One part of the bytes on the wire and the pause before it.
struct WireSegment {
    int pauseBeforeMs = 0;
    std::string bytes;
};
// The reply as it goes out (closeAfter and reset not applied).
// `closeAfterReply`: the connection closes after it (adds "Connection: close"
// to a built head unless the reply's headers name Connection).
std::vector<WireSegment> Serialise(const Reply& reply, bool closeAfterReply);

// The connection ends after this reply whatever the request asked.
bool ClosesConnection(const Reply& reply);

}  // namespace camsim

// Scripted replies and their bytes on the wire (see camsim/reply.h).
#include "camsim/reply.h"

#include <cstdio>

namespace camsim {

// Builds scripted replies and turns them into timed pieces for the wire. Text, Json and RawBytes
// make a Reply; Serialise renders it as segments, each with the wait in milliseconds that belongs
// to it, and ClosesConnection tells whether the connection ends with it. The framing decides how
// the client learns where the body ends: by length, by chunks or by the close.
Reply Reply::Text(int status, std::string body, std::string contentType) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    if (!contentType.empty()) {
        r.headers.push_back(Header{"Content-Type", std::move(contentType)});
    }
    return r;
}

Reply Reply::Json(std::string body, int status) {
    return Text(status, std::move(body), "application/json");
}

// With raw framing the bytes are the whole answer: Serialise adds no status line or headers and
// ignores the status, pieceBytes and pauseMs.
Reply Reply::RawBytes(std::string bytes) {
    Reply r;
    r.framing = Framing::Raw;
    r.body = std::move(bytes);
    return r;
}

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

bool ClosesConnection(const Reply& reply) {
    // Close framing marks the end of the body only by closing, and raw bytes carry no framing that
    // this code knows of, so neither can be followed by another reply.
    return reply.framing == Framing::Close || reply.framing == Framing::Raw || reply.closeAfter ||
           reply.reset;
}

std::vector<WireSegment> Serialise(const Reply& reply, bool closeAfterReply) {
    std::vector<WireSegment> out;
    if (reply.framing == Framing::Raw) {
        out.push_back(WireSegment{reply.delayMs, reply.body});
        return out;
    }
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                       (reply.reason.empty() ? ReasonPhrase(reply.status) : reply.reason) + "\r\n";
    bool namesConnection = false;
    for (const Header& h : reply.headers) {
        head += h.name + ": " + h.value + "\r\n";
        // A scripted Connection header takes the place of the automatic one, so a script can state
        // something other than what the connection then does.
        namesConnection = namesConnection || h.name == "Connection";
    }
    if (reply.framing == Framing::ContentLength) {
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    } else if (reply.framing == Framing::Chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    }
    if ((closeAfterReply || reply.framing == Framing::Close) && !namesConnection) {
        head += "Connection: close\r\n";
    }
    head += "\r\n";

    std::vector<std::string> pieces;
    // Zero pieceBytes means one piece. An empty body makes the step zero too, but then the loop
    // doesn't run and there are no pieces. A body of 10 bytes with pieceBytes 4 is cut into 4, 4
    // and 2.
    const size_t step = reply.pieceBytes == 0 ? reply.body.size() : reply.pieceBytes;
    for (size_t at = 0; at < reply.body.size(); at += step) {
        pieces.push_back(reply.body.substr(at, step));
    }
    if (reply.framing == Framing::Chunked) {
        for (std::string& piece : pieces) {
            char size[24];
            // Chunk sizes are hexadecimal: a piece of 17 bytes starts with "11". No piece is
            // empty, which matters because a chunk of size zero ends the body; that one is added
            // last.
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            piece = size + piece + "\r\n";
        }
        pieces.push_back("0\r\n\r\n");
    }
    if (reply.pauseMs == 0) {
        // One segment: the head and the body leave in one send, so a client
        // never waits on its delayed ACK between them.
        for (const std::string& piece : pieces) {
            head += piece;
        }
        out.push_back(WireSegment{reply.delayMs, std::move(head)});
        return out;
    }
    // With a pause set, delayMs applies to the head alone and pauseMs to each piece, the closing
    // zero chunk included.
    out.push_back(WireSegment{reply.delayMs, std::move(head)});
    for (size_t i = 0; i < pieces.size(); ++i) {
        out.push_back(WireSegment{reply.pauseMs, std::move(pieces[i])});
    }
    return out;
}

}  // namespace camsim

// peer_stream.h - what a device sends on a SOUP session, as a peer client
// reads it: SOUP texts (replies), live frames (a 40-byte head and the frame
// data) and data messages (a SOUP header, a NUL and a payload: talk audio
// from the device, alarm media).
//
// Over the local TCP service each device send is one LTCP frame, so each
// frame is one whole unit (ParseUnit). Over an engine stream the sends of
// one kind arrive as a byte stream; PeerStreamParser rebuilds the units
// from it: a live frame by its head's length, a data message by its
// header's cur_length (alarm media) or length (talk audio), a text up to
// "</SOUP>".
//
// Plain C++ over std::string; one parser per stream and thread.
#ifndef PDCLIENT_PEER_STREAM_H
#define PDCLIENT_PEER_STREAM_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace pdclient {

// Largest live frame or data payload the client takes; also the most bytes
// of a SOUP text it waits for before its "</SOUP>".
constexpr uint32_t kMaxUnitPayload = 16u << 20;
constexpr size_t kLiveHeadBytes = 40;

struct PeerUnit {
    enum Kind { kText, kLive, kData };
    Kind kind = kText;
    std::string text;     // kText: the SOUP text; kData: its header (without the NUL)
    std::string head;     // kLive: the 40 head bytes
    std::string payload;  // kLive: the frame data; kData: the payload
};

// The fields of a live head.
struct LiveHead {
    uint32_t kind = 0;
    uint32_t length = 0;
    uint32_t usec = 0;
    uint32_t sec = 0;
    uint32_t word24 = 0;
    uint32_t word28 = 0;
    uint32_t word32 = 0;
    std::string codec;  // up to 4 characters
};

// False when head is not 40 bytes with the live magic.
bool ParseLiveHead(const std::string& head, LiveHead* out);

// The value of attribute name in the first element that has it, with the
// five XML entities decoded; "" when absent.
std::string XmlAttr(const std::string& text, const std::string& name);

// One whole unit (an LTCP frame, an engine message): false when the bytes
// are no unit or hold more or less than one.
bool ParseUnit(const std::string& bytes, PeerUnit* out);

class PeerStreamParser {
  public:
    enum Result { kUnit = 1, kNeedMore = 0, kBad = -1 };

    void Feed(const void* data, size_t len);
    // The next whole unit, kNeedMore until its bytes are there, kBad when
    // the stream holds something else (the parser is then stuck).
    Result Next(PeerUnit* out);
    size_t buffered() const { return buf_.size() - start_; }

  private:
    std::string buf_;
    size_t start_ = 0;
};

}  // namespace pdclient

#endif  // PDCLIENT_PEER_STREAM_H

// peer_stream.cpp - see peer_stream.h.
#include "peer_stream.h"

#include <cstring>

namespace pdclient {

namespace {

// The first bytes decide how Cut reads a unit. These four start a binary live frame, while a SOUP
// text starts with "<", so the two cannot be confused.
const unsigned char kLiveMagic[4] = {0xFF, 0x55, 0x4F, 0x53};
const char kSoupEnd[] = "</SOUP>";

// Reads a little-endian number byte by byte, so p needs no alignment and the host's byte order
// does not matter: 00 01 00 00 gives 256. The caller makes sure that four bytes are there.
uint32_t GetU32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

bool IsLive(const char* p, size_t len) {
    return len >= 4 && std::memcmp(p, kLiveMagic, 4) == 0;
}

// Works in one pass and does not look at its own output again, so "&amp;lt;" becomes "&lt;" and
// not "<". An ampersand that starts none of the five entities is copied as it stands.
std::string Decode(const std::string& raw) {
    static const struct {
        const char* entity;
        char c;
    } kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < raw.size();) {
        bool done = false;
        if (raw[i] == '&') {
            for (const auto& e : kEntities) {
                size_t n = std::strlen(e.entity);
                if (raw.compare(i, n, e.entity) == 0) {
                    out += e.c;
                    i += n;
                    done = true;
                    break;
                }
            }
        }
        if (!done) {
            out += raw[i++];
        }
    }
    return out;
}

// Bytes of payload a data header announces, or -1 when it is no data
// header (or announces nothing readable).
long long DataLength(const std::string& header) {
    if (XmlAttr(header, "cmd") != "data") {
        return -1;
    }
    std::string len = XmlAttr(header, "cur_length");
    // The length of this piece takes precedence; the plain length is used only when cur_length is
    // missing or empty.
    if (len.empty()) {
        len = XmlAttr(header, "length");
    }
    // Digits only and at most ten of them, so stoll below can neither throw nor overflow. Zero is
    // a valid length and differs from the -1 for no data header.
    if (len.empty() || len.find_first_not_of("0123456789") != std::string::npos ||
        len.size() > 10) {
        return -1;
    }
    long long value = std::stoll(len);
    return value <= kMaxUnitPayload ? value : -1;
}

// Cuts one unit from the len bytes at p: the bytes it took, 0 when more
// are needed, -1 when they are no unit.
long long Cut(const char* p, size_t len, PeerUnit* out) {
    if (IsLive(p, len)) {
        if (len < kLiveHeadBytes) {
            return 0;
        }
        uint32_t length = GetU32(p + 12);
        // Checked as soon as the head is complete, so an oversized length is refused at once
        // instead of being buffered for. It also bounds the sum in the next test.
        if (length > kMaxUnitPayload) {
            return -1;
        }
        if (len < kLiveHeadBytes + length) {
            return 0;
        }
        out->kind = PeerUnit::kLive;
        out->head.assign(p, kLiveHeadBytes);
        out->payload.assign(p + kLiveHeadBytes, length);
        out->text.clear();
        return static_cast<long long>(kLiveHeadBytes + length);
    }
    if (len < 5) {
        // Too short to decide, so only what is there is compared: "<SO" asks for more bytes, while
        // "<XO" is refused.
        return std::memcmp(p, "<SOUP", len) == 0 ? 0 : -1;
    }
    if (std::memcmp(p, "<SOUP", 5) != 0) {
        return -1;
    }
    // Searches by length, since the bytes may contain NULs and p is not treated as a C string.
    const char* end = static_cast<const char*>(memmem(p, len, kSoupEnd, sizeof(kSoupEnd) - 1));
    if (end == nullptr) {
        // A text that never ends would be buffered without limit.
        return len > kMaxUnitPayload ? -1 : 0;
    }
    // Includes the closing tag but not the array's terminator: in "<SOUP></SOUP>" the tag is found
    // at 6, and 6 + 8 - 1 gives 13.
    size_t text_len = static_cast<size_t>(end - p) + sizeof(kSoupEnd) - 1;
    std::string text(p, text_len);
    long long data = DataLength(text);
    if (data < 0) {
        out->kind = PeerUnit::kText;
        out->text = std::move(text);
        // The caller may reuse one PeerUnit for many calls, so the fields this kind does not use
        // are emptied.
        out->head.clear();
        out->payload.clear();
        return static_cast<long long>(text_len);
    }
    // A data unit is the header text, one NUL and the payload. A header of 80 bytes announcing 100
    // needs 181, and the payload starts at offset 81. Even with a length of 0 the NUL must have
    // arrived before it is tested below.
    size_t need = text_len + 1 + static_cast<size_t>(data);
    if (len < need) {
        return 0;
    }
    if (p[text_len] != '\0') {
        return -1;
    }
    out->kind = PeerUnit::kData;
    out->text = std::move(text);
    out->head.clear();
    out->payload.assign(p + text_len + 1, static_cast<size_t>(data));
    return static_cast<long long>(need);
}

}  // namespace

bool ParseLiveHead(const std::string& head, LiveHead* out) {
    // The exact size is required first, which makes the fixed offsets below readable. The second
    // word must hold 0x01000000, that is the bytes 00 00 00 01.
    if (head.size() != kLiveHeadBytes || !IsLive(head.data(), head.size()) ||
        GetU32(head.data() + 4) != 0x01000000u) {
        return false;
    }
    out->kind = GetU32(head.data() + 8);
    out->length = GetU32(head.data() + 12);
    out->usec = GetU32(head.data() + 16);
    out->sec = GetU32(head.data() + 20);
    out->word24 = GetU32(head.data() + 24);
    out->word28 = GetU32(head.data() + 28);
    out->word32 = GetU32(head.data() + 32);
    // The codec field is four bytes and need not end in a NUL, so strnlen stops at the first NUL
    // or after four characters.
    out->codec.assign(head.data() + 36, strnlen(head.data() + 36, 4));
    return true;
}

std::string XmlAttr(const std::string& text, const std::string& name) {
    // The leading space makes the whole name match, so asking for "length" does not find
    // "cur_length".
    const std::string key = " " + name + "=\"";
    size_t at = text.find(key);
    if (at == std::string::npos) {
        return "";
    }
    size_t start = at + key.size();
    // The closing quote is sought in the raw text, before decoding, so a &quot; inside the value
    // does not end it. A missing or unclosed attribute gives the same empty string as an empty
    // one.
    size_t end = text.find('"', start);
    if (end == std::string::npos) {
        return "";
    }
    return Decode(text.substr(start, end - start));
}

bool ParseUnit(const std::string& bytes, PeerUnit* out) {
    long long used = Cut(bytes.data(), bytes.size(), out);
    // The bytes must be exactly one unit, with nothing left over. When extra bytes follow, the
    // result is false although *out has already been filled.
    return used > 0 && static_cast<size_t>(used) == bytes.size();
}

void PeerStreamParser::Feed(const void* data, size_t len) {
    // When everything has been consumed, the buffer is emptied before new bytes are added, which
    // moves no data.
    if (start_ > 0 && start_ == buf_.size()) {
        buf_.clear();
        start_ = 0;
    }
    buf_.append(static_cast<const char*>(data), len);
}

PeerStreamParser::Result PeerStreamParser::Next(PeerUnit* out) {
    if (start_ == buf_.size()) {
        return kNeedMore;
    }
    // Call this after each Feed until it stops returning kUnit, since one block can hold several
    // units. Cut starts at the first unread byte; on kNeedMore and kBad start_ stays put, so a
    // partial unit is tried again from its beginning once more bytes are in.
    long long used = Cut(buf_.data() + start_, buf_.size() - start_, out);
    if (used < 0) {
        return kBad;
    }
    if (used == 0) {
        return kNeedMore;
    }
    start_ += static_cast<size_t>(used);
    // Consumed bytes are dropped only when they exceed 1 MiB and half the buffer, so each move
    // copies less than it frees. With 1.5 MiB read out of 2 MiB, the remaining 0.5 MiB moves to
    // the front; with 2 MiB out of 5 nothing moves yet.
    if (start_ > (1u << 20) && start_ * 2 > buf_.size()) {
        buf_.erase(0, start_);
        start_ = 0;
    }
    return kUnit;
}

}  // namespace pdclient

// vcon_client.cpp - see vcon_client.h.
#include "vcon_client.h"

#include <cstdlib>
#include <cstring>

#include "xml_text.h"

namespace pdclient {

namespace {

// Builds the SOUP, search and replay requests as byte strings and takes the matching replies apart
// again. Packets mix two byte orders: the packet lengths are big-endian, while the open arguments
// and a frame's media fields are little-endian, hence the paired helpers. Replay commands are
// framed by Command. On the way in, ParseVconMessage takes the id and payload out of a unit, and
// that payload can then go to ParseRecSearchReply or ParseBubbleFrame. The functions share no
// state; when a parser returns false, its out argument may be partly filled.
void PutLe(std::string* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out->push_back(static_cast<char>(value >> (8 * i)));
    }
}

void PutBe(std::string* out, uint32_t value) {
    for (int i = 3; i >= 0; --i) {
        out->push_back(static_cast<char>(value >> (8 * i)));
    }
}

// The caller must have checked that four bytes exist at this offset. Reading through unsigned char
// keeps a byte such as 0xFF from sign-extending over the others; the hex bytes 10 01 00 00 give
// 0x110.
uint32_t Le(const std::string& s, size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data() + at);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

uint32_t Be(const std::string& s, size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data() + at);
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | static_cast<uint32_t>(b[3]);
}

std::string Command(uint8_t code, const std::string& rest) {
    std::string packet(1, static_cast<char>(0xAB));
    // The length counts what follows it: the code byte, the four marker bytes and rest.
    // ReplayOpen's 16 argument bytes give 21, in a packet of 26 bytes.
    PutBe(&packet, static_cast<uint32_t>(5 + rest.size()));
    packet.push_back(static_cast<char>(code));
    packet += std::string("\x78\x56\x34\x12", 4);
    return packet + rest;
}

}  // namespace

std::string VconCreateRequest(int32_t id, const std::string& app, const std::string& version) {
    return "<SOUP version=\"" + version + "\"><vcon cmd=\"create\" id=\"" + std::to_string(id) +
           "\" app=\"" + XmlEscape(app) + "\"/></SOUP>";
}

std::string VconDataRequest(int32_t id, const std::string& payload, const std::string& version) {
    std::string message = "<SOUP version=\"" + version + "\"><vcon cmd=\"data\" id=\"" +
                          std::to_string(id) + "\" length=\"" + std::to_string(payload.size()) +
                          "\"/></SOUP>";
    // The separator is not part of length, which counts the payload alone; an empty payload gives
    // length 0 and a message that ends in this NUL.
    message.push_back('\0');
    return message + payload;
}

std::string VconDestroyRequest(int32_t id, const std::string& version) {
    return "<SOUP version=\"" + version + "\"><vcon cmd=\"destroy\" id=\"" + std::to_string(id) +
           "\"/></SOUP>";
}

bool ParseVconMessage(const PeerUnit& unit, VconMessage* out) {
    if (unit.kind != PeerUnit::kData || unit.text.find("<vcon ") == std::string::npos) {
        return false;
    }
    // A whole 32-bit number: an optional minus sign, then 1 to 10 digits.
    std::string id = XmlAttr(unit.text, "id");
    const size_t digits = id.size() > 0 && id[0] == '-' ? 1 : 0;
    // An empty string or a lone minus sign has no digits and is refused. Ten digits at most also
    // keep strtoll from overflowing, so the range check below sees the true value: "4294967295"
    // passes here and fails there.
    if (id.size() == digits || id.size() - digits > 10 ||
        id.find_first_not_of("0123456789", digits) != std::string::npos) {
        return false;
    }
    const long long value = std::strtoll(id.c_str(), nullptr, 10);
    if (value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    out->id = static_cast<int32_t>(value);
    out->payload = unit.payload;
    return true;
}

std::string RecSearchText(const RecSearchQuery& q) {
    std::string channels;
    static const char* const kNames[4] = {"channels", "channelsext1", "channelsext2",
                                          "channelsext3"};
    for (int i = 0; i < 4; ++i) {
        if (q.masks[i] != 0) {
            channels += std::string(" ") + kNames[i] + "=\"" + std::to_string(q.masks[i]) + "\"";
        }
    }
    return "<vorn version=\"1.0\"><recsearch usr=\"" + XmlEscape(q.usr) + "\" pwd=\"" +
           XmlEscape(q.pwd) + "\"" + channels + " types=\"" + std::to_string(q.types) +
           "\" date=\"" + XmlEscape(q.date) + "\" begin=\"" + XmlEscape(q.begin) + "\" end=\"" +
           XmlEscape(q.end) + "\" session_index=\"" + std::to_string(q.index) +
           "\" session_count=\"" + std::to_string(q.count) + "\"/></vorn>";
}

bool ParseRecSearchReply(const std::string& payload, RecSearchAnswer* out) {
    size_t line_end = payload.find("\r\n");
    size_t head_end = payload.find("\r\n\r\n");
    if (line_end == std::string::npos || head_end == std::string::npos) {
        return false;
    }
    out->status = payload.substr(0, line_end);
    const std::string key = "\r\nContent-Length: ";
    // The key begins with the line break, so it matches only at the start of a header line; a
    // match past head_end lies in the body and does not count.
    size_t at = payload.find(key);
    if (at == std::string::npos || at > head_end) {
        return false;
    }
    // The conversion stops at the line's CR. The number is handed on as stated and is not compared
    // with the size of the body.
    out->content_length = std::atoll(payload.c_str() + at + key.size());
    out->body = payload.substr(head_end + 4);
    size_t open = out->body.find("<recsearch");
    // When open is npos this search yields npos too, so both can be tested together afterwards.
    size_t close = out->body.find('>', open);
    if (open == std::string::npos || close == std::string::npos) {
        return false;
    }
    out->search = out->body.substr(open, close - open + 1);
    out->items.clear();
    for (size_t s = out->body.find("<s>"); s != std::string::npos;
         s = out->body.find("<s>", s + 3)) {
        // For an s element at offset 0 holding "ab", the end tag is at 5 and the item is the 2
        // bytes from 3. A reply without such elements still succeeds with no items; an unclosed
        // one fails the whole reply.
        size_t e = out->body.find("</s>", s);
        if (e == std::string::npos) {
            return false;
        }
        out->items.push_back(out->body.substr(s + 3, e - s - 3));
    }
    return true;
}

std::string BubbleRequest(int ch, int stream) {
    return "GET /bubble/live?ch=" + std::to_string(ch) + "&stream=" + std::to_string(stream) +
           " HTTP/1.1\r\n\r\n";
}

std::string ReplayCommand(uint8_t code) {
    return Command(code, "");
}

std::string ReplayOpen(uint32_t mask, int32_t types, uint32_t begin, uint32_t end) {
    std::string rest;
    PutLe(&rest, mask);
    PutLe(&rest, static_cast<uint32_t>(types));
    PutLe(&rest, begin);
    PutLe(&rest, end);
    return Command(5, rest);
}

std::string ReplayOpen4(const uint32_t masks[4], int32_t types, uint32_t begin, uint32_t end) {
    std::string rest;
    for (int i = 0; i < 4; ++i) {
        PutLe(&rest, masks[i]);
    }
    PutLe(&rest, static_cast<uint32_t>(types));
    PutLe(&rest, begin);
    PutLe(&rest, end);
    return Command(8, rest);
}

bool ParseBubbleFrame(const std::string& p, BubbleFrame* out) {
    // The size test must come first: it covers the fixed offsets read here and below, the last of
    // which is 143.
    if (p.size() < 144 || static_cast<unsigned char>(p[0]) != 0xAB || p[5] != 1 ||
        p.compare(6, 4, "\x78\x56\x34\x12", 4) != 0 || p.compare(16, 4, "liu ") != 0 ||
        p.compare(140, 4, " uil") != 0) {
        return false;
    }
    out->kind = static_cast<uint8_t>(p[14]);
    out->head_len = out->kind == 0 ? 148 : 144;
    if (p.size() < static_cast<size_t>(out->head_len)) {
        return false;
    }
    out->length = Le(p, 76);
    size_t frame_len = p.size() - static_cast<size_t>(out->head_len);
    // With 100 bytes of video, p has 244 bytes: offset 76 holds 100, offset 1 holds 239 (all after
    // the first five bytes) and offset 10 holds 228 (all from offset 16). For audio the first
    // becomes 243 and the second stays 228, as it leaves out the four extra head bytes.
    if (out->length != frame_len || Be(p, 1) != out->head_len - 5 + frame_len ||
        Be(p, 10) != frame_len + 128) {
        return false;
    }
    out->flag = static_cast<uint8_t>(p[15]);
    out->video_width = Le(p, 24);
    out->video_channels = Le(p, 28);
    out->video_rate = Le(p, 32);
    out->audio_rate = Le(p, 36);
    // The name may fill its 8 bytes without a NUL, so the scan is bounded to stop before the field
    // at 48.
    out->codec.assign(p.data() + 40, strnlen(p.data() + 40, 8));
    out->audio_width = Le(p, 48);
    out->kind_word = Le(p, 52);
    out->channel = Le(p, 60);
    out->extra = Le(p, 64);
    out->usec = static_cast<uint64_t>(Le(p, 80)) | static_cast<uint64_t>(Le(p, 84)) << 32;
    out->sec = Le(p, 88);
    out->data = p.substr(static_cast<size_t>(out->head_len));
    return true;
}

}  // namespace pdclient

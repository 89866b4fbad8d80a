// stun_msg.cpp - see stun_msg.h.
#include "stun_msg.h"

#include <cstring>

namespace {

// Reads two bytes in network order, high byte first, whatever the host's byte order: 0x01 0x01
// gives 0x0101. It checks no bounds, so the caller must have made sure that both bytes exist.
uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t Get32(const uint8_t* p) {
    // Each byte is widened to uint32_t before its shift. As a plain int, a first byte of 0x80 or
    // more shifted by 24 would not fit.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

bool DecodeAddress(const uint8_t* value, uint16_t len, StunAddr4* out) {
    // The length is tested first, so value[1] is not read from a shorter attribute. Byte 0 is
    // ignored, byte 1 is the family (1 = IPv4), bytes 2-3 are the port and bytes 4-7 the address.
    // Nothing is stored on failure, which leaves an earlier copy of the attribute intact.
    if (len != 8 || value[1] != 1) {
        return false;
    }
    out->family = value[1];
    out->port = Get16(value + 2);
    out->addr = Get32(value + 4);
    return true;
}

bool DecodeText(const uint8_t* value, uint16_t len, StunText* out) {
    // The strict bound leaves room for the terminating zero. With the multiple-of-4 rule the
    // longest accepted text is 252 bytes; length 0 passes and gives an empty text.
    if (len >= kStunTextMax || len % 4 != 0) {
        return false;
    }
    std::memcpy(out->text, value, len);
    out->text[len] = '\0';
    out->len = len;
    return true;
}

// ok, and the presence flag set when ok (a later bad copy of an attribute
// leaves the earlier one in place).
bool Mark(bool ok, bool* present) {
    // The arguments at the call sites are evaluated before this body runs, so the value is already
    // stored when its flag goes up. A repeated valid attribute overwrites the earlier one.
    if (ok) {
        *present = true;
    }
    return ok;
}

// One attribute into msg: false when it breaks the rules (the decoding
// then fails with what came before kept).
bool DecodeAttribute(uint16_t type, const uint8_t* value, uint16_t len, StunMessage* msg) {
    // Each case checks len before it touches value, because the caller guarantees only that len
    // bytes lie inside the message. A flag is raised only after its value has been accepted, so
    // readers can rely on the flag alone.
    switch (type) {
        case kStunMappedAddress:
            return Mark(DecodeAddress(value, len, &msg->mapped), &msg->has_mapped);
        case kStunResponseAddress:
            return Mark(DecodeAddress(value, len, &msg->response), &msg->has_response);
        case kStunSourceAddress:
            return Mark(DecodeAddress(value, len, &msg->source), &msg->has_source);
        case kStunChangedAddress:
            return Mark(DecodeAddress(value, len, &msg->changed), &msg->has_changed);
        case kStunReflectedFrom:
            return Mark(DecodeAddress(value, len, &msg->reflected), &msg->has_reflected);
        case kStunXorMappedAddress:
            return Mark(DecodeAddress(value, len, &msg->xor_mapped), &msg->has_xor_mapped);
        case kStunSecondaryAddress:
            return Mark(DecodeAddress(value, len, &msg->secondary), &msg->has_secondary);
        case kStunChangeRequest:
            if (len != 4) {
                return false;
            }
            msg->change_request = Get32(value);
            return msg->has_change_request = true;
        case kStunUsername:
            return Mark(DecodeText(value, len, &msg->username), &msg->has_username);
        case kStunPassword:
            return Mark(DecodeText(value, len, &msg->password), &msg->has_password);
        case kStunServerName:
            return Mark(DecodeText(value, len, &msg->server_name), &msg->has_server_name);
        case kStunMessageIntegrity:
            if (len != sizeof(msg->integrity)) {
                return false;
            }
            std::memcpy(msg->integrity, value, len);
            return msg->has_integrity = true;
        case kStunErrorCode:
            // The test for at least 4 bytes has to come first: len - 4 is computed as int and
            // would be negative for a shorter value. The longest accepted attribute is 4 + 255 =
            // 259 bytes, which leaves one byte of reason.text for the zero.
            if (len < 4 || len - 4 >= static_cast<int>(kStunTextMax)) {
                return false;
            }
            // The code is split into hundreds and remainder: bytes 0, 0, 4, 20 mean error 420,
            // class 4 and number 20. The mask drops the upper five bits of the class byte.
            msg->error_class = value[2] & 0x7;
            msg->error_number = value[3];
            msg->reason.len = static_cast<uint16_t>(len - 4);
            std::memcpy(msg->reason.text, value + 4, msg->reason.len);
            msg->reason.text[msg->reason.len] = '\0';
            return msg->has_error = true;
        case kStunUnknownAttributes:
            // Bounds the loop below to the size of unknown: 16 bytes give 8 types and pass, 18
            // bytes would give 9 and fail.
            if (len % 2 != 0 || len / 2 > kStunUnknownMax) {
                return false;
            }
            msg->unknown_count = len / 2;
            for (int i = 0; i < msg->unknown_count; ++i) {
                msg->unknown[i] = Get16(value + 2 * i);
            }
            return msg->has_unknown = true;
        case kStunXorOnly:
            return msg->has_xor_only = true;
        default:
            // The top bit of the type separates the two groups: an unlisted 0x8021 returns true
            // and the walk goes on, an unlisted 0x0010 ends the decoding.
            return type >= 0x8000;  // optional extensions are skipped
    }
}

// Appends big-endian fields to a caller's buffer without reporting errors step by step. The
// position advances even when a field has no room, so once one field misses, the later ones miss
// too, and a single fits() at the end tells whether everything was written.
class Writer {
  public:
    Writer(uint8_t* buf, size_t size) : buf_(buf), size_(size) {}
    void Put16(uint16_t v) {
        if (Room(2)) {
            buf_[at_] = static_cast<uint8_t>(v >> 8);
            buf_[at_ + 1] = static_cast<uint8_t>(v);
        }
        at_ += 2;
    }
    // Built from two 16-bit writes, so the high half can land in the buffer when the low half has
    // no room; fits() is false in that case.
    void Put32(uint32_t v) {
        Put16(static_cast<uint16_t>(v >> 16));
        Put16(static_cast<uint16_t>(v));
    }
    void Put(const void* data, size_t len) {
        if (Room(len)) {
            std::memcpy(buf_ + at_, data, len);
        }
        at_ += len;
    }
    void Header(uint16_t type, size_t len) {
        Put16(type);
        Put16(static_cast<uint16_t>(len));
    }
    void Address(uint16_t type, const StunAddr4& a) {
        Header(type, 8);
        Put16(a.family);  // a zero byte, then the family
        Put16(a.port);
        Put32(a.addr);
    }
    void Text(uint16_t type, const StunText& t) {
        Header(type, t.len);
        Put(t.text, t.len);
    }
    size_t at() const { return at_; }
    bool fits() const { return at_ <= size_; }
    // Fills in the header's length field, bytes 2 and 3, once the attributes are written. The
    // length excludes the 20 header bytes: a 28-byte message stores 8.
    void PatchLength() {
        if (size_ >= 4 && at_ >= kStunHeaderSize) {
            size_t len = at_ - kStunHeaderSize;
            buf_[2] = static_cast<uint8_t>(len >> 8);
            buf_[3] = static_cast<uint8_t>(len);
        }
    }

  private:
    bool Room(size_t n) const { return at_ + n <= size_; }
    uint8_t* buf_;
    size_t size_;
    size_t at_ = 0;
};

// The same limits as DecodeText, so a text that the encoder accepts also passes the decoder.
bool TextOk(const StunText& t) {
    return t.len < kStunTextMax && t.len % 4 == 0;
}

}  // namespace

bool StunDecode(const void* data, size_t len, StunMessage* out) {
    *out = StunMessage();
    if (data == nullptr || len < kStunHeaderSize) {
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->type = Get16(bytes);
    out->length = Get16(bytes + 2);
    std::memcpy(out->id, bytes + 4, sizeof(out->id));
    // Exact equality rejects both truncated datagrams and trailing bytes. A message with one
    // CHANGE-REQUEST has 20 + 4 + 4 = 28 bytes and a header length of 8. Type, length and ID are
    // already set in out when this fails.
    if (static_cast<size_t>(out->length) + kStunHeaderSize != len) {
        return false;
    }
    size_t at = kStunHeaderSize;
    while (at < len) {
        // at stays at or below len through the whole walk, so the unsigned subtractions here and
        // below cannot wrap. Fewer than 4 bytes left cannot hold an attribute's type and length.
        if (len - at < 4) {
            return false;
        }
        uint16_t type = Get16(bytes + at);
        uint16_t attr_len = Get16(bytes + at + 2);
        at += 4;
        if (attr_len > len - at) {
            return false;
        }
        if (!DecodeAttribute(type, bytes + at, attr_len, out)) {
            return false;
        }
        at += attr_len;
    }
    return true;
}

size_t StunEncode(const StunMessage& msg, uint8_t* buf, size_t size) {
    // These checks run before anything is written: the lengths and the count drive the copies out
    // of fixed-size arrays below, so a bad one would read past them. Values whose presence flag is
    // unset are not checked, as they are not written.
    if (buf == nullptr || (msg.has_username && !TextOk(msg.username)) ||
        (msg.has_password && !TextOk(msg.password)) ||
        (msg.has_server_name && !TextOk(msg.server_name)) ||
        (msg.has_error && msg.reason.len >= kStunTextMax) ||
        (msg.has_unknown && (msg.unknown_count < 0 || msg.unknown_count > kStunUnknownMax))) {
        return 0;
    }
    Writer w(buf, size);
    // The length goes out as 0 because the total is not known yet; PatchLength sets it at the end.
    // msg.length is ignored.
    w.Header(msg.type, 0);
    w.Put(msg.id, sizeof(msg.id));
    if (msg.has_mapped) {
        w.Address(kStunMappedAddress, msg.mapped);
    }
    if (msg.has_response) {
        w.Address(kStunResponseAddress, msg.response);
    }
    if (msg.has_change_request) {
        w.Header(kStunChangeRequest, 4);
        w.Put32(msg.change_request);
    }
    if (msg.has_source) {
        w.Address(kStunSourceAddress, msg.source);
    }
    if (msg.has_changed) {
        w.Address(kStunChangedAddress, msg.changed);
    }
    if (msg.has_username) {
        w.Text(kStunUsername, msg.username);
    }
    if (msg.has_password) {
        w.Text(kStunPassword, msg.password);
    }
    if (msg.has_error) {
        // Two zero bytes, the class and the number come before the reason, which is why 4 is added
        // to its length. This is the layout that the decoder reads back.
        w.Header(kStunErrorCode, 4 + msg.reason.len);
        w.Put16(0);
        w.Put(&msg.error_class, 1);
        w.Put(&msg.error_number, 1);
        w.Put(msg.reason.text, msg.reason.len);
    }
    if (msg.has_unknown) {
        w.Header(kStunUnknownAttributes, static_cast<size_t>(msg.unknown_count) * 2);
        for (int i = 0; i < msg.unknown_count; ++i) {
            w.Put16(msg.unknown[i]);
        }
    }
    if (msg.has_reflected) {
        w.Address(kStunReflectedFrom, msg.reflected);
    }
    if (msg.has_xor_only) {
        w.Header(kStunXorOnly, 0);
    }
    if (msg.has_xor_mapped) {
        w.Address(kStunXorMappedAddress, msg.xor_mapped);
    }
    if (msg.has_server_name) {
        w.Text(kStunServerName, msg.server_name);
    }
    if (msg.has_secondary) {
        w.Address(kStunSecondaryAddress, msg.secondary);
    }
    if (msg.has_integrity) {
        static const char kFiller[] = "hmac-not-implemented";
        static_assert(sizeof(kFiller) - 1 == 20, "the filler fills the 20 bytes");
        w.Header(kStunMessageIntegrity, 20);
        w.Put(kFiller, 20);
    }
    // On failure buf may already hold the beginning of the message, so the caller has to go by the
    // returned 0. The subtraction cannot wrap, since the header alone moves the position to 20.
    if (!w.fits() || w.at() - kStunHeaderSize > 0xFFFF) {
        return 0;
    }
    w.PatchLength();
    return w.at();
}

void StunBindingRequest(uint8_t test, uint32_t flags, const uint8_t random[12], StunMessage* out) {
    *out = StunMessage();
    // The reset above supplies the zeros in ID bytes 1-3 and leaves out->length at 0. StunEncode
    // computes the real length and turns this message into 28 bytes.
    out->type = kStunBindingRequest;
    out->id[0] = test;
    std::memcpy(out->id + 4, random, 12);
    out->has_change_request = true;
    out->change_request = flags;
}

int32_t StunAttributeCount(const StunMessage& msg) {
    // Counts presence flags, not attributes on the wire: a repeated attribute counts once and a
    // skipped optional one not at all. A new has_ field in StunMessage must be added here to be
    // counted.
    const bool flags[] = {msg.has_mapped,      msg.has_response,  msg.has_source,
                          msg.has_changed,     msg.has_reflected, msg.has_xor_mapped,
                          msg.has_secondary,   msg.has_username,  msg.has_password,
                          msg.has_server_name, msg.has_integrity, msg.has_error,
                          msg.has_unknown,     msg.has_xor_only,  msg.has_change_request};
    int32_t count = 0;
    for (bool present : flags) {
        count += present ? 1 : 0;
    }
    return count;
}

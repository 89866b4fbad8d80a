// Fuzzes websocket frame encoding: opcode, mask flag, length halves, a
// masking key and a payload come from the input; the encoded bytes are
// decoded here by a decoder of the harness's own, which must give back
// the opcode, the length and the payload. The header alone is checked for
// the full 64-bit length from the halves; whole frames use the length
// that the payload bytes can back.
//
// Input: [opcode][flags][low 4][high 4][key 4][payload...]; flags bit 0
// masks, bit 1 passes a null payload.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rz/httpws.h"
#include "rze_httpws.h"

namespace {

using Bytes = std::vector<unsigned char>;

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

unsigned char g_key[4];

int FixedKey(void* buf, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        static_cast<unsigned char*>(buf)[i] = g_key[i % 4];
    }
    return 0;
}

int Collect(void* ctx, const void* bytes, int len) {
    Check(len > 0 && len <= RZE_WS_HEADER_MAX + RZE_WS_CHUNK);
    auto* out = static_cast<Bytes*>(ctx);
    const auto* p = static_cast<const unsigned char*>(bytes);
    out->insert(out->end(), p, p + len);
    return 1;
}

uint32_t Word(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool ValidOpcode(int op) {
    return op == 1 || op == 2 || op == 8 || op == 9 || op == 10;
}

// The harness's decoder of one frame header: its length, or 0 when bad.
size_t DecodeHeader(const Bytes& wire, int* opcode, bool* masked, uint64_t* length,
                    unsigned char key[4]) {
    if (wire.size() < 2 || (wire[0] & 0x70) != 0 || (wire[0] & 0x80) == 0) {
        return 0;
    }
    *opcode = wire[0] & 0x0f;
    *masked = (wire[1] & 0x80) != 0;
    uint64_t code = wire[1] & 0x7f;
    size_t at = 2;
    size_t extra = code == 126 ? 2 : code == 127 ? 8 : 0;
    if (wire.size() < at + extra) {
        return 0;
    }
    uint64_t value = code;
    if (extra > 0) {
        value = 0;
        for (size_t i = 0; i < extra; ++i) {
            value = value << 8 | wire[at + i];
        }
        // The shortest form is required.
        if ((extra == 2 && value < 126) || (extra == 8 && value <= 65535)) {
            return 0;
        }
        at += extra;
    }
    *length = value;
    if (*masked) {
        if (wire.size() < at + 4) {
            return 0;
        }
        std::memcpy(key, wire.data() + at, 4);
        at += 4;
    }
    return at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 14) {
        return 0;
    }
    int op = data[0] & 0x0f;
    int mask = data[1] & 1;
    bool nullPayload = (data[1] & 2) != 0;
    uint32_t low = Word(data + 2);
    uint32_t high = Word(data + 6);
    std::memcpy(g_key, data + 10, 4);
    rze_ws_set_random_source(FixedKey);
    const uint8_t* payload = data + 14;
    size_t available = size - 14;

    // The header for the full length of the halves.
    uint64_t full = static_cast<uint64_t>(high) << 32 | low;
    unsigned char header[RZE_WS_HEADER_MAX];
    int headerLength = rze_ws_header(header, op, mask ? g_key : nullptr, full);
    Check(ValidOpcode(op) == (headerLength > 0));
    if (headerLength > 0) {
        Bytes wire(header, header + headerLength);
        int opcode = 0;
        bool masked = false;
        uint64_t length = 0;
        unsigned char key[4];
        Check(DecodeHeader(wire, &opcode, &masked, &length, key) ==
              static_cast<size_t>(headerLength));
        Check(opcode == op && masked == (mask != 0) && length == full);
        Check(!masked || std::memcmp(key, g_key, 4) == 0);
    }

    // A whole frame for the length the payload backs.
    uint64_t backed = full < available ? full : available;
    Bytes wire;
    int sent = rze_ws_write_frame(Collect, &wire, op, mask, nullPayload ? nullptr : payload,
                                  static_cast<uint32_t>(backed), 0);
    Check(sent == (ValidOpcode(op) ? 1 : 0));
    if (sent == 1) {
        int opcode = 0;
        bool masked = false;
        uint64_t length = 0;
        unsigned char key[4] = {0, 0, 0, 0};
        size_t at = DecodeHeader(wire, &opcode, &masked, &length, key);
        Check(at > 0);
        uint64_t expected = nullPayload ? 0 : backed;
        Check(opcode == op && masked == (mask != 0) && length == expected);
        Check(wire.size() == at + length);
        for (uint64_t i = 0; i < length; ++i) {
            unsigned char b = wire[at + i];
            Check((masked ? b ^ key[i % 4] : b) == payload[i]);
        }
    }
    rze_ws_set_random_source(nullptr);
    return 0;
}

// Base64 encoder and the bounds-safe decoder (see common/base64.h).
#include "common/base64.h"

#include <cstdint>
#include <cstring>

namespace {

// Converts bytes to Base64 text and back, for C buffers and for std::string. Both encoders run
// EncodeInto, which writes padded text and a closing NUL; both decoders run DecodeWith, which
// passes each decoded byte to a callback. The decode table is built from this alphabet at compile
// time, so the two directions cannot drift apart.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 for every byte outside the alphabet ('=' and NUL included).
struct DecodeTable {
    signed char value[256];
    constexpr DecodeTable() : value() {
        for (int i = 0; i < 256; ++i) {
            value[i] = -1;
        }
        for (int i = 0; i < 64; ++i) {
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
        }
    }
};
constexpr DecodeTable kDecode;

// The caller provides room for the text and the NUL. Three bytes form a 24-bit number that is cut
// into four sextets: "Man" is 0x4D616E, sextets 19, 22, 5, 46, which gives "TWFu".
void EncodeInto(const unsigned char* data, size_t count, char* out) {
    size_t o = 0;
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        unsigned v = static_cast<unsigned>(data[i]) << 16 |
                     static_cast<unsigned>(data[i + 1]) << 8 | data[i + 2];
        out[o++] = kAlphabet[v >> 18];
        out[o++] = kAlphabet[v >> 12 & 63];
        out[o++] = kAlphabet[v >> 6 & 63];
        out[o++] = kAlphabet[v & 63];
    }
    // One or two bytes are left over. The missing ones count as zero bits and '=' fills the group:
    // "M" alone becomes "TQ==".
    if (i < count) {
        unsigned v = static_cast<unsigned>(data[i]) << 16;
        if (i + 1 < count) {
            v |= static_cast<unsigned>(data[i + 1]) << 8;
        }
        out[o++] = kAlphabet[v >> 18];
        out[o++] = kAlphabet[v >> 12 & 63];
        out[o++] = i + 1 < count ? kAlphabet[v >> 6 & 63] : '=';
        out[o++] = '=';
    }
    out[o] = '\0';
}

// Decodes `text` (which ends at `size` or at a NUL, whichever comes first),
// handing each byte to `put`. Returns the number of bytes.
template <class Put>
size_t DecodeWith(const char* text, size_t size, Put put) {
    size_t n = 0;
    size_t i = 0;
    for (;;) {
        int s[4];
        int have = 0;
        while (have < 4 && i + have < size) {
            int v = kDecode.value[static_cast<unsigned char>(text[i + have])];
            if (v < 0) {
                break;
            }
            s[have++] = v;
        }
        // have complete sextets; 2 give one byte, 3 give two, 4 give three.
        if (have >= 2) {
            put(n++, static_cast<unsigned char>(s[0] << 2 | s[1] >> 4));
        }
        // For "TWE=" the sextets are 19, 22 and 4: the first byte is 76 | 1 = 77, the second 96 |
        // 1 = 97, together "Ma". A lone sextet yields no byte.
        if (have >= 3) {
            put(n++, static_cast<unsigned char>((s[1] & 15) << 4 | s[2] >> 2));
        }
        if (have == 4) {
            put(n++, static_cast<unsigned char>((s[2] & 3) << 6 | s[3]));
            i += 4;
            continue;
        }
        return n;  // the group ended early: padding, NUL, end or garbage
    }
}

}  // namespace

char* Base64Encode(const unsigned char* data, char* out, size_t count, size_t capacity) {
    if (out == nullptr || capacity == 0) {
        return out;
    }
    // The limit on count is tested first, so the size calculation after it cannot wrap round and
    // pass as small. A refused call leaves an empty string in `out`.
    if (count > (static_cast<size_t>(-1) - 1) / 4 * 3 - 2 || Base64EncodedSize(count) > capacity ||
        (data == nullptr && count > 0)) {
        out[0] = '\0';
        return out;
    }
    EncodeInto(data, count, out);
    return out;
}

int Base64Decode(const char* text, unsigned char* out, size_t capacity) {
    if (text == nullptr) {
        return 0;
    }
    const size_t length = std::strlen(text);
    // A first pass merely counts, so a result that does not fit returns -1 before a byte of `out`
    // is written.
    const size_t needed = DecodeWith(text, length, [](size_t, unsigned char) {});
    if (needed > capacity || needed > static_cast<size_t>(INT32_MAX)) {
        return -1;
    }
    DecodeWith(text, length, [out](size_t at, unsigned char b) { out[at] = b; });
    return static_cast<int>(needed);
}

std::string Base64Encode(std::string_view bytes) {
    // The size includes the NUL that EncodeInto writes; it is dropped again below.
    std::string out(Base64EncodedSize(bytes.size()), '\0');
    EncodeInto(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
    out.pop_back();  // the NUL
    return out;
}

std::string Base64Decode(std::string_view text) {
    std::string out;
    out.reserve(Base64DecodedMax(text.size()));
    DecodeWith(text.data(), text.size(),
               [&out](size_t, unsigned char b) { out += static_cast<char>(b); });
    return out;
}

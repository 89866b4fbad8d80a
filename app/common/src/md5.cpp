// MD5 after RFC 1321, written for throughput: the block function works on
// 32-bit words straight from the input when a whole block is available.
#include "common/md5.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "pl/path.h"

namespace {

// Computes MD5 digests of memory, text and files and writes them as hex. A caller-owned context
// carries the running state: MD5Init fills it, MD5Update may be called repeatedly and passes whole
// 64-byte blocks to Transform while keeping the rest in the context's buffer, and MD5Final pads,
// writes the digest and clears the context. The one-call helpers run that sequence on a local
// context. Letter case differs between them: Md5HexString gives upper case, Md5HexLower and
// MD5File give lower case.
constexpr uint32_t Rotl(uint32_t x, int c) {
    return x << c | x >> (32 - c);
}

// Picks bits: where x has a 1 the result takes y, elsewhere z. This form needs three operations
// instead of the four of (x & y) | (~x & z).
constexpr uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
    return z ^ (x & (y ^ z));
}
// The same selection as F with z as the selector: a 1 in z takes x, a 0 takes y.
constexpr uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
    return y ^ (z & (x ^ y));
}
constexpr uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}
constexpr uint32_t I(uint32_t x, uint32_t y, uint32_t z) {
    return y ^ (x | ~z);
}

// One of RFC 1321's 64 steps; the round function is a template argument so
// every step inlines into straight-line code.
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t)>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t, int s) {
    // All additions wrap modulo 2^32, which the algorithm requires; unsigned arithmetic gives that
    // without further masking.
    a = Rotl(a + Fn(b, c, d) + x + t, s) + b;
}

// Assembles the word byte by byte, so neither the alignment of p nor the byte order of the machine
// matters: 01 02 03 04 gives 0x04030201. The casts come before the shifts because p[3] << 24 in
// int could reach the sign bit.
inline uint32_t Load32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Mixes one block into the state. Exactly 64 bytes are read from block, so the caller must have
// that many available.
void Transform(uint32_t state[4], const unsigned char* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = Load32(block + 4 * i);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // Instead of moving values between registers, the argument order rotates: a, d, c and b are
    // updated in turn. The first round takes the words in order 0 to 15.
    Step<F>(a, b, c, d, x[0], 0xd76aa478, 7);
    Step<F>(d, a, b, c, x[1], 0xe8c7b756, 12);
    Step<F>(c, d, a, b, x[2], 0x242070db, 17);
    Step<F>(b, c, d, a, x[3], 0xc1bdceee, 22);
    Step<F>(a, b, c, d, x[4], 0xf57c0faf, 7);
    Step<F>(d, a, b, c, x[5], 0x4787c62a, 12);
    Step<F>(c, d, a, b, x[6], 0xa8304613, 17);
    Step<F>(b, c, d, a, x[7], 0xfd469501, 22);
    Step<F>(a, b, c, d, x[8], 0x698098d8, 7);
    Step<F>(d, a, b, c, x[9], 0x8b44f7af, 12);
    Step<F>(c, d, a, b, x[10], 0xffff5bb1, 17);
    Step<F>(b, c, d, a, x[11], 0x895cd7be, 22);
    Step<F>(a, b, c, d, x[12], 0x6b901122, 7);
    Step<F>(d, a, b, c, x[13], 0xfd987193, 12);
    Step<F>(c, d, a, b, x[14], 0xa679438e, 17);
    Step<F>(b, c, d, a, x[15], 0x49b40821, 22);

    // The second round starts at word 1 and advances by 5 modulo 16: 1, 6, 11, 0, 5 and so on.
    Step<G>(a, b, c, d, x[1], 0xf61e2562, 5);
    Step<G>(d, a, b, c, x[6], 0xc040b340, 9);
    Step<G>(c, d, a, b, x[11], 0x265e5a51, 14);
    Step<G>(b, c, d, a, x[0], 0xe9b6c7aa, 20);
    Step<G>(a, b, c, d, x[5], 0xd62f105d, 5);
    Step<G>(d, a, b, c, x[10], 0x02441453, 9);
    Step<G>(c, d, a, b, x[15], 0xd8a1e681, 14);
    Step<G>(b, c, d, a, x[4], 0xe7d3fbc8, 20);
    Step<G>(a, b, c, d, x[9], 0x21e1cde6, 5);
    Step<G>(d, a, b, c, x[14], 0xc33707d6, 9);
    Step<G>(c, d, a, b, x[3], 0xf4d50d87, 14);
    Step<G>(b, c, d, a, x[8], 0x455a14ed, 20);
    Step<G>(a, b, c, d, x[13], 0xa9e3e905, 5);
    Step<G>(d, a, b, c, x[2], 0xfcefa3f8, 9);
    Step<G>(c, d, a, b, x[7], 0x676f02d9, 14);
    Step<G>(b, c, d, a, x[12], 0x8d2a4c8a, 20);

    // The third round starts at word 5 and advances by 3 modulo 16: 5, 8, 11, 14, 1.
    Step<H>(a, b, c, d, x[5], 0xfffa3942, 4);
    Step<H>(d, a, b, c, x[8], 0x8771f681, 11);
    Step<H>(c, d, a, b, x[11], 0x6d9d6122, 16);
    Step<H>(b, c, d, a, x[14], 0xfde5380c, 23);
    Step<H>(a, b, c, d, x[1], 0xa4beea44, 4);
    Step<H>(d, a, b, c, x[4], 0x4bdecfa9, 11);
    Step<H>(c, d, a, b, x[7], 0xf6bb4b60, 16);
    Step<H>(b, c, d, a, x[10], 0xbebfbc70, 23);
    Step<H>(a, b, c, d, x[13], 0x289b7ec6, 4);
    Step<H>(d, a, b, c, x[0], 0xeaa127fa, 11);
    Step<H>(c, d, a, b, x[3], 0xd4ef3085, 16);
    Step<H>(b, c, d, a, x[6], 0x04881d05, 23);
    Step<H>(a, b, c, d, x[9], 0xd9d4d039, 4);
    Step<H>(d, a, b, c, x[12], 0xe6db99e5, 11);
    Step<H>(c, d, a, b, x[15], 0x1fa27cf8, 16);
    Step<H>(b, c, d, a, x[2], 0xc4ac5665, 23);

    // The fourth round starts at word 0 and advances by 7 modulo 16: 0, 7, 14, 5, 12.
    Step<I>(a, b, c, d, x[0], 0xf4292244, 6);
    Step<I>(d, a, b, c, x[7], 0x432aff97, 10);
    Step<I>(c, d, a, b, x[14], 0xab9423a7, 15);
    Step<I>(b, c, d, a, x[5], 0xfc93a039, 21);
    Step<I>(a, b, c, d, x[12], 0x655b59c3, 6);
    Step<I>(d, a, b, c, x[3], 0x8f0ccc92, 10);
    Step<I>(c, d, a, b, x[10], 0xffeff47d, 15);
    Step<I>(b, c, d, a, x[1], 0x85845dd1, 21);
    Step<I>(a, b, c, d, x[8], 0x6fa87e4f, 6);
    Step<I>(d, a, b, c, x[15], 0xfe2ce6e0, 10);
    Step<I>(c, d, a, b, x[6], 0xa3014314, 15);
    Step<I>(b, c, d, a, x[13], 0x4e0811a1, 21);
    Step<I>(a, b, c, d, x[4], 0xf7537e82, 6);
    Step<I>(d, a, b, c, x[11], 0xbd3af235, 10);
    Step<I>(c, d, a, b, x[2], 0x2ad7d2bb, 15);
    Step<I>(b, c, d, a, x[9], 0xeb86d391, 21);

    // The old state is added back in, which chains this block to those before it; state must
    // therefore stay unchanged during the 64 steps.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// The digit table passed in decides the letter case. The high half of each byte comes first, so
// 0x3A becomes "3A", and out needs 33 bytes with the terminator.
void ToHex(const unsigned char digest[16], char out[33], const char* digits) {
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = digits[digest[i] >> 4];
        out[2 * i + 1] = digits[digest[i] & 15];
    }
    out[32] = '\0';
}

}  // namespace

// Must run before the first MD5Update, and again before a context is reused after MD5Final.
void MD5Init(MD5Context* ctx) {
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void MD5Update(MD5Context* ctx, const unsigned char* data, size_t count) {
    // The bytes waiting in the buffer follow from the bit count alone: after 100 bytes the count
    // is 800 bits, 800 >> 3 is 100, and 100 & 63 leaves 36.
    size_t index = ctx->count[0] >> 3 & 0x3F;
    // The bit count is modulo 2^64, as RFC 1321 says.
    uint64_t bits = (static_cast<uint64_t>(ctx->count[1]) << 32 | ctx->count[0]) +
                    (static_cast<uint64_t>(count) << 3);
    ctx->count[0] = static_cast<uint32_t>(bits);
    ctx->count[1] = static_cast<uint32_t>(bits >> 32);

    size_t i = 0;
    const size_t partLen = 64 - index;
    // The waiting bytes must be completed to a block before the input can be used directly. With
    // less input than partLen no block is hashed and the data only joins the buffer.
    if (count >= partLen) {
        std::memcpy(ctx->buffer + index, data, partLen);
        Transform(ctx->state, ctx->buffer);
        // The condition holds while a full block is left. With 10 bytes waiting and 150 new ones,
        // 54 complete the buffer, bytes 54 to 117 are hashed in place, and the last 32 go to the
        // buffer.
        for (i = partLen; i + 63 < count; i += 64) {
            Transform(ctx->state, data + i);
        }
        index = 0;
    }
    // Skipping the copy when nothing is left also keeps a null data pointer with count 0 away from
    // memcpy.
    if (count > i) {
        std::memcpy(ctx->buffer + index, data + i, count - i);
    }
}

void MD5Final(MD5Context* ctx, unsigned char digest[16]) {
    // The length is saved before padding, because the MD5Update calls below advance the count. It
    // is stored low byte first.
    unsigned char bits[8];
    for (int i = 0; i < 4; ++i) {
        bits[i] = static_cast<unsigned char>(ctx->count[0] >> (8 * i));
        bits[4 + i] = static_cast<unsigned char>(ctx->count[1] >> (8 * i));
    }
    static const unsigned char kPadding[64] = {0x80};
    const size_t index = ctx->count[0] >> 3 & 0x3F;
    // Padding brings the data to 56 bytes modulo 64, leaving room for the 8 length bytes. With 5
    // bytes waiting it is 51; with 60 it is also 60, ending at 120 in a second block. The largest
    // case, 56 waiting, needs all 64 bytes of kPadding.
    const size_t padLen = index < 56 ? 56 - index : 120 - index;
    MD5Update(ctx, kPadding, padLen);
    MD5Update(ctx, bits, 8);
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k) {
            digest[4 * i + k] = static_cast<unsigned char>(ctx->state[i] >> (8 * k));
        }
    }
    // Leaves no message bytes or state in the context, which is unusable until the next MD5Init.
    std::memset(ctx, 0, sizeof *ctx);
}

void MD5DigestToHex(const unsigned char digest[16], char out[33]) {
    ToHex(digest, out, "0123456789ABCDEF");
}

// A null text is hashed as an empty message, so out is filled in either case.
void Md5HexString(const char* text, char out[33]) {
    MD5Context ctx;
    MD5Init(&ctx);
    if (text != nullptr) {
        MD5Update(&ctx, reinterpret_cast<const unsigned char*>(text), std::strlen(text));
    }
    unsigned char digest[16];
    MD5Final(&ctx, digest);
    MD5DigestToHex(digest, out);
}

// Hashes by length, so zero bytes inside the data count, unlike in the overload for C strings.
std::string Md5HexString(std::string_view bytes) {
    MD5Context ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    unsigned char digest[16];
    MD5Final(&ctx, digest);
    char out[33];
    MD5DigestToHex(digest, out);
    return out;
}

std::string Md5HexLower(std::string_view bytes) {
    std::string hex = Md5HexString(bytes);
    for (char& c : hex) {
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return hex;
}

// Returns 0 with lower-case hex in out, or -1 with out untouched. A file of 2147483647 bytes is
// the largest accepted.
int MD5File(const char* path, char out[33]) {
    if (path == nullptr || out == nullptr) {
        return -1;
    }
    // Non-blocking: a named pipe fails the S_ISREG check below instead of
    // holding the caller until some writer opens it.
    int fd = ::open(pl::NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    // The size is taken once, as a signed 32-bit value: 2 GiB or more fails,
    // and bytes appended while hashing are not hashed.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT32_MAX) {
        ::close(fd);
        return -1;
    }
    int64_t remaining = st.st_size;
    MD5Context ctx;
    MD5Init(&ctx);
    static constexpr size_t kChunk = 64 * 1024;
    unsigned char buf[kChunk];
    while (remaining > 0) {
        // Capping the read at what remains of the recorded size is what keeps later appended bytes
        // out of the hash.
        size_t want =
            remaining < static_cast<int64_t>(kChunk) ? static_cast<size_t>(remaining) : kChunk;
        ssize_t n = ::read(fd, buf, want);
        // A signal interrupted the read before any data came, so the same piece is asked for
        // again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return -1;
        }
        if (n == 0) {
            break;  // the file shrank meanwhile: hash what was there
        }
        MD5Update(&ctx, buf, static_cast<size_t>(n));
        remaining -= n;
    }
    ::close(fd);
    unsigned char digest[16];
    MD5Final(&ctx, digest);
    ToHex(digest, out, "0123456789abcdef");
    return 0;
}

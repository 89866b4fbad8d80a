// MD5 and SHA-1 objects against the RFC 1321 / RFC 3174 cases and the
// NIST byte-oriented vectors shipped by Debian's python3-cryptography-vectors
// (the test fails when that package is missing), each vector fed whole and
// byte by byte; plus buffer-size checks and repeatable results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "rz/alloc.h"
#include "rz/digest.h"
#include "test_support.h"

namespace {

using rztest::ArenaBuffer;
using rztest::Captured;
using rztest::ExpectLine;
using rztest::LogLine;
using rztest::MaskLineNumbers;

// Compares MD5 and SHA-1 objects with published digests read from vector files or written in the
// tests. A fixture owns the arena and hashes a message in one update or one byte at a time, and
// both ways must give the same lower-case hex. Other tests cover results asked for in mid-stream,
// buffer limits, refused arguments and the return of arena memory.
std::string VectorsDir() {
    const char* dir = std::getenv("QV_CRYPTO_VECTORS");
    // The environment variable replaces the whole directory, so the files below it must keep the
    // same layout.
    return dir != nullptr ? dir : "/usr/lib/python3/dist-packages/cryptography_vectors/hashes";
}

struct Vector {
    std::string message;
    std::string digest;  // lower-case hex
};

std::string FromHex(const std::string& hex) {
    std::string out;
    // Writing the bound as i + 1 < size drops an odd last digit and avoids the unsigned wrap that
    // size - 1 would give for an empty string.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Reads "Len = <bits>", "Msg = <hex>", "MD = <hex>" records.
std::vector<Vector> ReadVectors(const std::string& path) {
    std::ifstream in(path);
    // An unopened file is recorded as a failure and yields an empty list. Callers check the count,
    // so their loops cannot pass by doing nothing.
    EXPECT_TRUE(in.good()) << "missing " << path << " (install python3-cryptography-vectors)";
    std::vector<Vector> vectors;
    std::string line;
    long bits = -1;
    std::string message;
    while (std::getline(in, line)) {
        // getline removes only the line feed. A carriage return left behind would become part of
        // the digest text and break the comparison.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("Len = ", 0) == 0) {
            bits = std::stol(line.substr(6));
        } else if (line.rfind("Msg = ", 0) == 0) {
            // Len must come before its Msg, because the decoded bytes are cut to bits / 8. A Len
            // of 0 therefore gives an empty message whatever digits Msg holds.
            message = FromHex(line.substr(6)).substr(0, static_cast<size_t>(bits / 8));
        } else if (line.rfind("MD = ", 0) == 0) {
            // The MD line closes a record, so it must follow the Msg it belongs to.
            vectors.push_back({message, line.substr(5)});
        }
    }
    return vectors;
}

// GoogleTest builds a new fixture for each test, so each starts with its own arena and usage
// checks are not affected by earlier tests.
class Digests : public testing::Test {
  protected:
    // Must stay declared before the allocator, whose initializer uses this storage.
    ArenaBuffer buffer{1 << 16};
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());

    std::string Md5(const std::string& message, bool byteByByte) {
        RZ_MD5* md5 = RZ_MD5_Create(a);
        Feed(md5, message, byteByByte);
        // 32 hex digits and a terminator. The result call returns the caller's buffer, which the
        // next check confirms by address.
        char hex[33];
        EXPECT_EQ(md5->result(md5, 1, hex, sizeof hex), hex);
        RZ_MD5_Free(&md5);
        return hex;
    }
    std::string Sha1(const std::string& message, bool byteByByte) {
        RZ_SHA* sha = RZ_SHA_Create(a, RZ_SHA_TYPE_SHA1);
        Feed(sha, message, byteByByte);
        char hex[41];
        EXPECT_EQ(sha->result(sha, 1, hex, sizeof hex), hex);
        RZ_SHA_Free(&sha);
        return hex;
    }
    // A template serves both digests because their update members are called in the same way. An
    // empty message still makes one update of length 0 when fed whole, and no update at all byte
    // by byte.
    template <typename T>
    static void Feed(T* object, const std::string& message, bool byteByByte) {
        if (!byteByByte) {
            object->update(object, message.data(), static_cast<unsigned>(message.size()));
            return;
        }
        for (char c : message) {
            object->update(object, &c, 1);
        }
    }
};

TEST_F(Digests, Md5Rfc1321Suite) {
    auto vectors = ReadVectors(VectorsDir() + "/MD5/rfc-1321.txt");
    // The exact count stops the test if the file was missing or only partly read.
    ASSERT_EQ(vectors.size(), 7u);
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.message);
        EXPECT_EQ(Md5(v.message, false), v.digest);
        EXPECT_EQ(Md5(v.message, true), v.digest);
    }
    EXPECT_EQ(a->usage(a), 0);
}

TEST_F(Digests, Sha1NistShortAndLongMessages) {
    for (const char* file : {"/SHA1/SHA1ShortMsg.rsp", "/SHA1/SHA1LongMsg.rsp"}) {
        auto vectors = ReadVectors(VectorsDir() + file);
        ASSERT_GE(vectors.size(), 64u) << file;
        for (size_t i = 0; i < vectors.size(); ++i) {
            // The index identifies a failing vector, since the messages are raw bytes that may not
            // print well.
            SCOPED_TRACE(testing::Message() << file << " #" << i);
            EXPECT_EQ(Sha1(vectors[i].message, false), vectors[i].digest);
            EXPECT_EQ(Sha1(vectors[i].message, true), vectors[i].digest);
        }
    }
}

TEST_F(Digests, Rfc3174Cases) {
    std::string repeated;
    for (int i = 0; i < 10; ++i) {
        // Ten copies of 64 characters make 640 bytes, exactly ten blocks, so the padding falls in
        // a block of its own.
        repeated += "0123456701234567012345670123456701234567012345670123456701234567";
    }
    struct Case {
        std::string message;
        const char* sha1;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {repeated, "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sha1(c.message, false), c.sha1);
        EXPECT_EQ(Sha1(c.message, true), c.sha1);
    }
}

TEST_F(Digests, MillionTimesA) {
    RZ_MD5* md5 = RZ_MD5_Create(a);
    RZ_SHA* sha = RZ_SHA_Create(a, RZ_SHA_TYPE_SHA1);
    std::string chunk(1000, 'a');
    // 1000 is 15 * 64 + 40, so updates end inside a block and the remainder has to carry over.
    // Alternating the two objects also shows that they share no running state.
    for (int i = 0; i < 1000; ++i) {
        md5->update(md5, chunk.data(), 1000);
        sha->update(sha, chunk.data(), 1000);
    }
    char hex[64];
    EXPECT_STREQ(static_cast<char*>(md5->result(md5, 1, hex, sizeof hex)),
                 "7707d6ae4e027c70eea2a935c2296f21");
    EXPECT_STREQ(static_cast<char*>(sha->result(sha, 1, hex, sizeof hex)),
                 "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    RZ_MD5_Free(&md5);
    RZ_SHA_Free(&sha);
}

TEST_F(Digests, BlockBoundariesWholeAndByteByByte) {
    // Padding adds at least one marker byte and an eight-byte length. 55 + 9 = 64 fits one block,
    // while 56 spills into a second; 119 and 120 do the same at two blocks.
    for (size_t n : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 129u}) {
        std::string message(n, '\0');
        for (size_t i = 0; i < n; ++i) {
            // The multiplier is odd, so the values at these positions are all different and a
            // swapped or lost byte shows in the digest.
            message[i] = static_cast<char>(i * 7 + 3);
        }
        SCOPED_TRACE(n);
        // No published digest is used here: the two ways of feeding are only checked against each
        // other.
        EXPECT_EQ(Md5(message, true), Md5(message, false));
        EXPECT_EQ(Sha1(message, true), Sha1(message, false));
    }
}

TEST_F(Digests, ResultIsRepeatableMidStream) {
    RZ_MD5* md5 = RZ_MD5_Create(a);
    RZ_SHA* sha = RZ_SHA_Create(a, RZ_SHA_TYPE_SHA1);
    char hex[41];
    // With no update yet, the result is the digest of the empty message.
    EXPECT_STREQ(static_cast<char*>(md5->result(md5, 1, hex, 33)),
                 "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_STREQ(static_cast<char*>(sha->result(sha, 1, hex, 41)),
                 "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    for (const char* piece : {"a", "b", "c"}) {
        md5->update(md5, piece, 1);
        sha->update(sha, piece, 1);
        md5->result(md5, 1, hex, 33);  // asking changes nothing
        sha->result(sha, 0, hex, 20);
    }
    // Had an earlier result call altered the running state, this would not be the digest of "abc".
    EXPECT_STREQ(static_cast<char*>(md5->result(md5, 1, hex, 33)),
                 "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_STREQ(static_cast<char*>(md5->result(md5, 1, hex, 33)),
                 "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_STREQ(static_cast<char*>(sha->result(sha, 1, hex, 41)),
                 "a9993e364706816aba3e25717850c26c9cd0d89d");
    unsigned char raw[20];
    ASSERT_EQ(sha->result(sha, 0, raw, 20), raw);
    // The first and last raw bytes match the ends of the hex digest above, a9 and 9d.
    EXPECT_EQ(raw[0], 0xa9);
    EXPECT_EQ(raw[19], 0x9d);
    EXPECT_EQ(Captured([md5] { md5->dump(md5); }),
              "Current MD5: 900150983cd24fb0d6963f7d28e17f72\r\n");
    EXPECT_EQ(Captured([sha] { sha->dump(sha); }),
              "Current SHA1: a9993e364706816aba3e25717850c26c9cd0d89d\r\n");
    EXPECT_EQ(md5->typeName(md5), std::string("MD5"));
    EXPECT_EQ(sha->typeName(sha), std::string("SHA1"));
    EXPECT_EQ(md5->threadsafe(md5) + sha->threadsafe(sha), 0);
    // The member form takes the object itself, not the handle's address, so the handle is not set
    // to null and must not be used afterwards.
    md5->free(md5);
    sha->free(sha);
    EXPECT_EQ(a->usage(a), 0);
}

TEST_F(Digests, BufferSizes) {
    rztest::LogStateGuard guard;
    RZ_MD5* md5 = RZ_MD5_Create(a);
    RZ_SHA* sha = RZ_SHA_Create(a, RZ_SHA_TYPE_SHA1);
    char buf[64];
    struct Case {
        const char* name;
        bool sha1;
        int hex;
        // Hex output needs strictly more than twice the digest size, to leave room for the
        // terminator, while raw output needs only the digest size: 33 and 16 for MD5, 41 and 20
        // for SHA-1.
        int len;
        bool ok;
        // The whole expected output, empty for accepted sizes, so a stray message fails the case
        // too.
        std::string line;
    } cases[] = {
        {"md5 hex 32", false, 1, 32, false, ExpectLine("MD5_result", "stacklen > ((16) * 2)")},
        {"md5 hex 33", false, 1, 33, true, ""},
        {"md5 raw 15", false, 0, 15, false, ExpectLine("MD5_result", "stacklen >= (16)")},
        {"md5 raw 16", false, 0, 16, true, ""},
        {"sha hex 40", true, 1, 40, false,
         ExpectLine("SHA1_result", "stacklen > ((((1 == (1)) ? 20 : 0) * 2))")},
        {"sha hex 41", true, 1, 41, true, ""},
        {"sha raw 19", true, 0, 19, false,
         ExpectLine("SHA1_result", "stacklen >= (((1 == (1)) ? 20 : 0))")},
        {"sha raw 20", true, 0, 20, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* result = nullptr;
        std::string out = Captured([&] {
            result =
                c.sha1 ? sha->result(sha, c.hex, buf, c.len) : md5->result(md5, c.hex, buf, c.len);
        });
        EXPECT_EQ(result, c.ok ? buf : nullptr);
        EXPECT_EQ(MaskLineNumbers(out), c.line);
    }
    EXPECT_EQ(
        MaskLineNumbers(Captured([&] { EXPECT_EQ(md5->result(md5, 1, nullptr, 64), nullptr); })),
        ExpectLine("MD5_result", "(((void *)0)) != stack"));
    EXPECT_EQ(
        MaskLineNumbers(Captured([&] { EXPECT_EQ(sha->result(sha, 0, nullptr, 64), nullptr); })),
        ExpectLine("SHA1_result", "(((void *)0)) != stack"));
    // Null data with a length is refused and leaves the message as it was.
    std::string out = MaskLineNumbers(Captured([&] {
        EXPECT_EQ(md5->update(md5, nullptr, 5), -1);
        EXPECT_EQ(sha->update(sha, nullptr, 5), -1);
    }));
    // The condition allows a null pointer when the length is 0, which is why the next two updates
    // succeed.
    EXPECT_EQ(out, ExpectLine("MD5_update", "(((void *)0)) != data || 0 == len") +
                       ExpectLine("SHA1_update", "(((void *)0)) != data || 0 == len"));
    EXPECT_EQ(md5->update(md5, nullptr, 0), 0);
    EXPECT_EQ(sha->update(sha, nullptr, 0), 0);
    // Still the digest of the empty message, so the refused updates added nothing.
    EXPECT_STREQ(static_cast<char*>(md5->result(md5, 1, buf, 33)),
                 "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_STREQ(static_cast<char*>(sha->result(sha, 1, buf, 41)),
                 "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    RZ_MD5_Free(&md5);
    RZ_SHA_Free(&sha);
}

TEST_F(Digests, CreateAndFreeChecks) {
    rztest::LogStateGuard guard;
    // A null allocator is refused silently for MD5 but logged as a failed condition for SHA.
    EXPECT_EQ(Captured([] { EXPECT_EQ(RZ_MD5_Create(nullptr), nullptr); }), "");
    EXPECT_EQ(MaskLineNumbers(Captured([] { EXPECT_EQ(RZ_SHA_Create(nullptr, 1), nullptr); })),
              ExpectLine("RZ_SHA_Create", "(((void *)0)) != Alloctr"));
    EXPECT_EQ(Captured([&] { EXPECT_EQ(RZ_SHA_Create(a, 2), nullptr); }),
              LogLine(RZ_LOG_ERROR, "SHA: Support SHA1 Only."));
    RZ_MD5* none = nullptr;
    const std::string md5FreeLine =
        ExpectLine("RZ_MD5_Free", "(((void *)0)) != MD5_r && (((void *)0)) != MD5_r[0]");
    // Freeing MD5 logs the same line for a null handle and for a null address. The SHA form below
    // accepts both without output.
    EXPECT_EQ(MaskLineNumbers(Captured([&] { RZ_MD5_Free(&none); })), md5FreeLine);
    EXPECT_EQ(MaskLineNumbers(Captured([] { RZ_MD5_Free(nullptr); })), md5FreeLine);
    RZ_SHA* noSha = nullptr;
    EXPECT_EQ(Captured([&] {
                  RZ_SHA_Free(&noSha);
                  RZ_SHA_Free(nullptr);
              }),
              "");
    // No room for the object: null.
    RZ_Log()->setLevel(RZ_LOG_NONE);
    ArenaBuffer small(1024);
    RZ_Alloc* tiny = RZ_Alloc_Create(small.data(), small.len());
    // Takes all but 16 of the bytes that max reports, so neither object finds room. The block is
    // left allocated because the arena is local to this test.
    tiny->alloc(tiny, static_cast<size_t>(tiny->max(tiny)) - 16);
    EXPECT_EQ(RZ_MD5_Create(tiny), nullptr);
    EXPECT_EQ(RZ_SHA_Create(tiny, 1), nullptr);
    // Free sets the handle to null and gives the block back.
    RZ_MD5* md5 = RZ_MD5_Create(a);
    // These come from the fixture's arena, which the exhausted one does not affect.
    RZ_SHA* sha = RZ_SHA_Create(a, 1);
    RZ_MD5_Free(&md5);
    RZ_SHA_Free(&sha);
    EXPECT_EQ(md5, nullptr);
    EXPECT_EQ(sha, nullptr);
    EXPECT_EQ(a->usage(a), 0);
}

}  // namespace

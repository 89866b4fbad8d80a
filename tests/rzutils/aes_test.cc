// AES: FIPS-197 Appendix C through the block functions and the object, the
// NIST ECB known-answer and multi-block files of Debian's
// python3-cryptography-vectors, the ECB zero fill and the argument lines.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "rz/aes.h"
#include "test_support.h"

namespace {

using rztest::ArenaBuffer;
using rztest::Captured;
using rztest::ExpectLine;
using rztest::MaskLineNumbers;

using Bytes = std::vector<unsigned char>;

// Takes two digits per step, so "00ff" gives the bytes 0x00 and 0xFF, an empty string gives no
// bytes, and an odd last character is dropped.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    // Written as i + 1 < size() because size() - 1 would wrap to a huge value for an empty string.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

struct Vector {
    Bytes key, plain, cipher;
};

// Runs one vector through the raw block functions and then through the object, in both directions.
// The raw loops step by 16 and have no handling for a tail, so plain and cipher must have the same
// length, a multiple of 16. A failed ASSERT leaves just this function; the caller goes on with its
// next vector.
void CheckBoth(const Vector& v) {
    aes_ctx ctx;
    ASSERT_EQ(aes_set_key(&ctx, v.key.data(), static_cast<int>(v.key.size())), 0);
    Bytes out(v.plain.size());
    for (size_t b = 0; b < v.plain.size(); b += 16) {
        aes_encrypt(&ctx, out.data() + b, v.plain.data() + b);
    }
    EXPECT_EQ(out, v.cipher);
    // Decrypts from v.cipher and not from out, so a wrong encryption above does not also spoil the
    // result of the decryption check.
    for (size_t b = 0; b < v.cipher.size(); b += 16) {
        aes_decrypt(&ctx, out.data() + b, v.cipher.data() + b);
    }
    EXPECT_EQ(out, v.plain);

    // A fresh arena for each vector means the object is its one user, and the usage of 0 at the
    // end shows that RZ_AES_Free gave every byte back.
    ArenaBuffer buffer(4096);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    RZ_AES* aes = RZ_AES_Create(a, v.key.data(), static_cast<int>(v.key.size()));
    ASSERT_NE(aes, nullptr);
    int len = static_cast<int>(v.plain.size());
    EXPECT_EQ(aes->encrypt(aes, v.plain.data(), len, out.data()), len);
    EXPECT_EQ(out, v.cipher);
    EXPECT_EQ(aes->decrypt(aes, v.cipher.data(), len, out.data()), len);
    EXPECT_EQ(out, v.plain);
    EXPECT_EQ(RZ_AES_Free(&aes), 0);
    EXPECT_EQ(a->usage(a), 0);
}

// One plaintext under keys of 16, 24 and 32 bytes, which covers the three key lengths the library
// accepts.
TEST(Aes, Fips197AppendixC) {
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    const Vector vectors[] = {
        {FromHex("000102030405060708090a0b0c0d0e0f"), plain,
         FromHex("69c4e0d86a7b0430d8cdb78070b4c55a")},
        {FromHex("000102030405060708090a0b0c0d0e0f1011121314151617"), plain,
         FromHex("dda97ca4864cdfe06eaf70a0ec0d7191")},
        {FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"), plain,
         FromHex("8ea2b7ca516745bfeafc49904b496089")},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.key.size());
        CheckBoth(v);
    }
}

// Reads the ENCRYPT section of a NIST .rsp file (KEY, PLAINTEXT, CIPHERTEXT).
std::vector<Vector> ReadRsp(const std::string& path) {
    std::ifstream in(path);
    // A function that returns a value cannot use ASSERT, so a missing file is reported here and
    // reading goes on. The loop then finds no line and the result is empty, which the caller
    // reports as well.
    EXPECT_TRUE(in.good()) << "missing " << path << " (install python3-cryptography-vectors)";
    std::vector<Vector> out;
    Vector v;
    std::string line;
    while (std::getline(in, line)) {
        // getline strips just the newline. With a carriage return left on, the comparison with
        // "[DECRYPT]" would fail and the second section would be read too.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "[DECRYPT]")
            break;  // the same pairs again, reversed
        // rfind with position 0 tests whether the line starts with the prefix: "KEY = 00ff" gives
        // "00ff" for KEY. Any other line gives an empty string, which the callers below take as no
        // match.
        auto value = [&](const char* name) {
            std::string prefix = std::string(name) + " = ";
            return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string();
        };
        if (auto k = value("KEY"); !k.empty())
            v.key = FromHex(k);
        if (auto p = value("PLAINTEXT"); !p.empty())
            v.plain = FromHex(p);
        // The ciphertext is the last line of an ENCRYPT record, so it completes the vector. v is
        // not cleared between records; a record lacking a key or plaintext would silently take
        // over the one before it.
        if (auto c = value("CIPHERTEXT"); !c.empty()) {
            v.cipher = FromHex(c);
            out.push_back(v);
        }
    }
    return out;
}

TEST(Aes, NistEcbKnownAnswerAndMultiBlockFiles) {
    // QV_CRYPTO_VECTORS replaces the package's folder when set; the ciphers/AES/ECB part is
    // appended in either case.
    const char* dir = std::getenv("QV_CRYPTO_VECTORS");
    std::string base = std::string(dir != nullptr ? dir
                                                  : "/usr/lib/python3/dist-packages/"
                                                    "cryptography_vectors") +
                       "/ciphers/AES/ECB/";
    size_t total = 0;
    // Five kinds times three key sizes make 15 files, the first being ECBGFSbox128.rsp.
    for (const char* kind : {"ECBGFSbox", "ECBKeySbox", "ECBVarKey", "ECBVarTxt", "ECBMMT"}) {
        for (const char* bits : {"128", "192", "256"}) {
            std::string file = base + kind + bits + ".rsp";
            SCOPED_TRACE(file);
            std::vector<Vector> vectors = ReadRsp(file);
            // Without this check an unreadable or empty file would pass, as the loop below would
            // have nothing to compare.
            EXPECT_FALSE(vectors.empty());
            for (const Vector& v : vectors) {
                CheckBoth(v);
            }
            total += vectors.size();
        }
    }
    // A lower bound on the whole set catches a parser that still finds some records in each file
    // but loses most of them.
    EXPECT_GT(total, 1000u);
}

TEST(Aes, EcbZeroFillAndRefusedArguments) {
    rztest::LogStateGuard guard;
    ArenaBuffer buffer(4096);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    const Bytes key = FromHex("000102030405060708090a0b0c0d0e0f");
    RZ_AES* aes = RZ_AES_Create(a, key.data(), 16);
    EXPECT_STREQ(aes->typeName(aes), "AES");
    EXPECT_EQ(aes->threadsafe(aes), 0);
    // 17 bytes are one full block and one byte more, so encrypt rounds up and returns 32.
    Bytes plain(17, 0x5A);
    Bytes cipher(32);
    EXPECT_EQ(aes->encrypt(aes, plain.data(), 17, cipher.data()), 32);
    // The second block as the fill should leave it: 0x5A followed by fifteen zeros. It is
    // encrypted with the raw block function, so the expected value does not depend on the object's
    // own filling.
    Bytes last(16, 0);
    last[0] = 0x5A;
    Bytes expectedLast(16);
    aes_ctx ctx;
    aes_set_key(&ctx, key.data(), 16);
    aes_encrypt(&ctx, expectedLast.data(), last.data());
    EXPECT_EQ(Bytes(cipher.begin() + 16, cipher.end()), expectedLast);
    Bytes back(32);
    // The ciphertext carries no record of the original 17 bytes. Decrypting returns all 32, and
    // the fifteen fill zeros stay at the end.
    EXPECT_EQ(aes->decrypt(aes, cipher.data(), 32, back.data()), 32);
    Bytes expectedBack = plain;
    expectedBack.resize(32, 0);
    EXPECT_EQ(back, expectedBack);

    // The captured lines are compared as one string, so the calls here and the ExpectLine terms
    // below must stay in the same order.
    std::string out = MaskLineNumbers(Captured([&] {
        EXPECT_EQ(aes->decrypt(aes, cipher.data(), 17, back.data()), -1);
        EXPECT_EQ(aes->encrypt(aes, plain.data(), 0, cipher.data()), -1);
        EXPECT_EQ(RZ_AES_Create(a, key.data(), 20), nullptr);
        // The raw function refuses a 20-byte key without printing, which is why five calls give
        // four expected lines.
        EXPECT_EQ(aes_set_key(&ctx, key.data(), 20), -1);
        RZ_AES* none = nullptr;
        EXPECT_EQ(RZ_AES_Free(&none), -1);
    }));
    EXPECT_EQ(out,
              ExpectLine("AES_decrypt", "0 == (len % sizeof(icache))") +
                  ExpectLine("AES_encrypt", "len > 0") +
                  ExpectLine("RZ_AES_Create", "16 == key_len || 24 == key_len || 32 == key_len") +
                  ExpectLine("RZ_AES_Free", "(((void *)0)) != AES_r[0]"));
    RZ_AES_Free(&aes);
    EXPECT_EQ(a->usage(a), 0);

    // No room for the object's block: null, after the allocator's own line.
    ArenaBuffer small(1024);
    RZ_Alloc* tiny = RZ_Alloc_Create(small.data(), small.len());
    // Leaves one free entry of 256 payload bytes. The arena starts with max - 16 of them; this
    // request takes max - 288 plus a 16-byte header, and max - 16 - (max - 288) - 16 = 256. That
    // is too little for the AES object.
    tiny->alloc(tiny, static_cast<size_t>(tiny->max(tiny)) - 16 - 16 - 256);
    const int usage = tiny->usage(tiny);
    out = MaskLineNumbers(Captured([&] {
        EXPECT_EQ(RZ_AES_Create(nullptr, key.data(), 16), nullptr);
        EXPECT_EQ(RZ_AES_Create(tiny, nullptr, 16), nullptr);
        EXPECT_EQ(RZ_AES_Create(tiny, key.data(), 32), nullptr);
    }));
    // The two argument lines must open the output. The allocator's own line comes between them and
    // the last check line, so that one is searched for separately.
    EXPECT_EQ(out.find(ExpectLine("RZ_AES_Create", "(((void *)0)) != Alloctr") +
                       ExpectLine("RZ_AES_Create", "(((void *)0)) != key")),
              0u)
        << out;
    EXPECT_NE(out.find(ExpectLine("RZ_AES_Create", "(((void *)0)) != Privated")), std::string::npos)
        << out;
    // A creation that fails must not keep any part of the arena.
    EXPECT_EQ(tiny->usage(tiny), usage);
}

TEST(Aes, EqualBlocksGiveEqualCiphertextAtAnyPosition) {
    ArenaBuffer buffer(4096);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    RZ_AES* aes = RZ_AES_Create(a, key.data(), 16);
    ASSERT_NE(aes, nullptr);
    const Bytes block = FromHex("6bc1bee22e409f96e93d7e117393172a");
    // The plaintext is the block, sixteen zeros, and the block again. Equal results at offsets 0
    // and 32 show that neither the position nor the block before it has an influence.
    Bytes plain = block;
    plain.insert(plain.end(), 16, 0x00);
    plain.insert(plain.end(), block.begin(), block.end());
    Bytes cipher(48);
    ASSERT_EQ(aes->encrypt(aes, plain.data(), 48, cipher.data()), 48);
    // SP 800-38A F.1.1, first block.
    const Bytes expected = FromHex("3ad77bb40d7a3660a89ecaf32466ef97");
    EXPECT_EQ(Bytes(cipher.begin(), cipher.begin() + 16), expected);
    EXPECT_EQ(Bytes(cipher.begin() + 32, cipher.end()), expected);
    EXPECT_NE(Bytes(cipher.begin() + 16, cipher.begin() + 32), expected);
    Bytes single(16);
    EXPECT_EQ(aes->encrypt(aes, block.data(), 16, single.data()), 16);
    EXPECT_EQ(single, expected);
    RZ_AES_Free(&aes);
}

TEST(Aes, LengthWhoseRoundingOverflowsIsRefused) {
    // INT_MAX rounded up to whole blocks is no int: refused before any byte
    // is read or written.
    rztest::LogStateGuard guard;
    ArenaBuffer buffer(4096);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    const Bytes key(16, 0x11);
    RZ_AES* aes = RZ_AES_Create(a, key.data(), 16);
    ASSERT_NE(aes, nullptr);
    unsigned char in[16] = {};
    unsigned char out[16] = {};
    // INT_MAX is 2147483647, and the next multiple of 16 is 2147483648, one more than an int
    // holds. The buffers have 16 bytes each, so any real processing of that length would run far
    // past them.
    std::string log =
        MaskLineNumbers(Captured([&] { EXPECT_EQ(aes->encrypt(aes, in, INT_MAX, out), -1); }));
    EXPECT_EQ(log, ExpectLine("AES_encrypt", "len <= AES_LENGTH_MAX"));
    EXPECT_EQ(Bytes(out, out + 16), Bytes(16, 0));
    RZ_AES_Free(&aes);
}

TEST(Aes, OutputPrintsBytesInGroupsOfSixteen) {
    gen_tabs();  // still callable, does nothing once built
    // Seventeen bytes open a second group. The last one is 0x80, which would print as 0xffffff80
    // if it were widened as a signed char.
    std::string text(17, 'a');
    text[16] = '\x80';
    std::string expected;
    for (int i = 0; i < 16; ++i)
        expected += " 0x61 ";
    // Made of the space between groups, the byte's own " 0x80 ", and the closing space. An empty
    // string prints the closing space alone.
    expected += "  0x80  ";
    EXPECT_EQ(Captured([&] { output(text.c_str()); }), expected);
    EXPECT_EQ(Captured([] { output(""); }), " ");
}

}  // namespace

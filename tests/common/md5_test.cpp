// MD5: the RFC 1321 reference vectors through every entry point, and the
// file form's edge cases.
#include "common/md5.h"

#include <gtest/gtest.h>

#include <cstring>

#include "qvtest/files.h"
#include "qvtest/temp_dir.h"

namespace {

// Checks the MD5 functions against the RFC 1321 vectors and against each other. Each vector goes
// through both string forms, the init, update and final sequence, and the file form; the expected
// digests are in lower case and are raised with Upper where a function writes capitals. Later
// tests compare the file form with the string form at awkward sizes, and check that a file that
// cannot be hashed gives -1 and leaves the buffer alone.
struct Md5Vector {
    const char* text;
    const char* md5;  // lower case, as RFC 1321 A.5 prints it
};
// RFC 1321, appendix A.5 (typed in).
const Md5Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890"
     "1234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

std::string Upper(std::string s) {
    for (char& c : s) {
        // toupper is undefined for negative values, so the character goes through unsigned char
        // first.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

TEST(Md5, Rfc1321VectorsInEveryForm) {
    qvtest::TempDir tmp;
    for (const Md5Vector& v : kRfc1321) {
        SCOPED_TRACE(v.text);
        // 32 hex digits and the closing zero.
        char hex[33];
        Md5HexString(v.text, hex);
        EXPECT_EQ(std::string(hex), Upper(v.md5));  // upper case
        EXPECT_EQ(Md5HexString(std::string(v.text)), Upper(v.md5));

        // Fed in uneven pieces through the context.
        MD5Context ctx;
        MD5Init(&ctx);
        const size_t n = std::strlen(v.text);
        // Steps of 7 do not line up with the 64-byte block. The 80-character vector goes in as
        // eleven pieces of 7 and one of 3, and the piece that starts at byte 63 crosses the block
        // edge. The empty vector skips the loop, so MD5Final follows MD5Init directly.
        for (size_t i = 0; i < n; i += 7) {
            MD5Update(&ctx, reinterpret_cast<const unsigned char*>(v.text) + i,
                      std::min<size_t>(7, n - i));
        }
        unsigned char digest[16];
        MD5Final(&ctx, digest);
        MD5DigestToHex(digest, hex);
        EXPECT_EQ(std::string(hex), Upper(v.md5));

        // The same bytes as a file: lower case.
        ASSERT_TRUE(qvtest::WriteFile(tmp.Path("f"), v.text));
        EXPECT_EQ(MD5File(tmp.Path("f").c_str(), hex), 0);
        EXPECT_EQ(std::string(hex), v.md5);
    }
}

TEST(Md5, FileSizesAtBlockBoundaries) {
    qvtest::TempDir tmp;
    // Padding adds at least one byte and an 8-byte length. With 55 bytes that just fills one block
    // (55 + 1 + 8 = 64), while 56 needs a second one. 63, 64 and 65 surround the block edge
    // itself.
    for (size_t size : {size_t{55}, size_t{56}, size_t{63}, size_t{64}, size_t{65}, size_t{128},
                        size_t{200000}}) {
        SCOPED_TRACE(size);
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            // The pattern repeats only after 256 bytes, so neighbouring blocks differ and a
            // skipped or repeated block would change the digest.
            data[i] = static_cast<char>(i * 31 + 7);
        }
        ASSERT_TRUE(qvtest::WriteFile(tmp.Path("f"), data));
        char hex[33];
        ASSERT_EQ(MD5File(tmp.Path("f").c_str(), hex), 0);
        EXPECT_EQ(Upper(hex), Md5HexString(data));
    }
}

TEST(Md5, MissingFileLeavesOutputUntouched) {
    qvtest::TempDir tmp;
    char hex[33];
    std::memset(hex, '#', sizeof hex);
    EXPECT_EQ(MD5File(tmp.Path("missing").c_str(), hex), -1);
    EXPECT_EQ(MD5File(tmp.path().c_str(), hex), -1);  // a folder
    // All 33 bytes are compared, so even a lone closing zero written on failure would show.
    EXPECT_EQ(std::string(hex, sizeof hex), std::string(33, '#'));
}

TEST(Md5, FileOfTwoGibibytesIsRefused) {
    // A sparse file: its size no longer fits the signed 32-bit size.
    qvtest::TempDir tmp;
    ASSERT_TRUE(qvtest::WriteFile(tmp.Path("big"), ""));
    ASSERT_EQ(::truncate(tmp.Path("big").c_str(), 2147483648LL), 0);
    char hex[33] = "untouched";
    EXPECT_EQ(MD5File(tmp.Path("big").c_str(), hex), -1);
    EXPECT_STREQ(hex, "untouched");
}

}  // namespace

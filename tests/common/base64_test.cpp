// Base64: RFC 4648 vectors, the station's padding rules, and inputs that
// must never make the decoder read or write out of bounds.
#include "common/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The same tables run through both forms of the codec, the one on std::string and the one that
// writes into a caller's buffer, so the two cannot drift apart. The buffer encoder ends its text
// with a NUL and returns the buffer, while the buffer decoder returns the number of bytes, or -1
// when they do not fit. Malformed text is not an error: decoding stops there and keeps the bytes
// completed so far.
struct Vector {
    std::string plain;
    std::string encoded;
};
// RFC 4648 section 10.
const Vector kRfc4648[] = {{"", ""},
                           {"f", "Zg=="},
                           {"fo", "Zm8="},
                           {"foo", "Zm9v"},
                           {"foob", "Zm9vYg=="},
                           {"fooba", "Zm9vYmE="},
                           {"foobar", "Zm9vYmFy"}};

TEST(Base64, Rfc4648VectorsBothWays) {
    for (const Vector& v : kRfc4648) {
        SCOPED_TRACE(v.plain);
        EXPECT_EQ(Base64Encode(v.plain), v.encoded);
        EXPECT_EQ(Base64Decode(v.encoded), v.plain);

        // The longest vector needs 8 characters and a NUL, so 16 is enough. The '#' fill exposes a
        // missing NUL, since the string built from the buffer would then run on.
        char out[16];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char*>(v.plain.data()), out,
                               v.plain.size(), sizeof out),
                  out);
        EXPECT_EQ(std::string(out), v.encoded);
        unsigned char dec[16];
        // Decoded bytes get no terminator, so the length has to come from the return value.
        EXPECT_EQ(Base64Decode(v.encoded.c_str(), dec, sizeof dec),
                  static_cast<int>(v.plain.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(dec), v.plain.size()), v.plain);
    }
    // Every byte value survives, as for a voice file.
    std::string all;
    // 256 is 85 * 3 + 1, so the last group holds one byte and the round trip covers padding too,
    // along with NUL and bytes above 127.
    for (int i = 0; i < 256; ++i) {
        all += static_cast<char>(i);
    }
    EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
}

TEST(Base64, DecoderStopsAtPaddingGarbageAndShortGroups) {
    struct Case {
        const char* name;
        // A std::string with an explicit length can hold the NUL row: 4 + 1 + 4 gives 9
        // characters, where a plain literal would be cut at the NUL.
        std::string text;
        std::string bytes;
    };
    // A character carries 6 bits, so 2 characters complete one byte, 3 complete two and 4 complete
    // three. QUJDQQ thus gives ABC and one more A, while the last Q of QUJDQ has too few bits for
    // a byte.
    const Case cases[] = {
        {"two '=' give one byte", "QQ==", "A"},
        {"one '=' gives two bytes", "QUI=", "AB"},
        {"text after a padded group is ignored", "QQ==QUJD", "A"},
        {"'=' in third place ends the group", "QQ=D", "A"},
        {"'=' too early yields nothing of its group", "Q===", ""},
        {"unpadded last group of 3", "QUJDQUI", "ABCAB"},
        {"unpadded last group of 2", "QUJDQQ", "ABCA"},
        {"a single leftover character yields nothing", "QUJDQ", "ABC"},
        {"garbage stops decoding", "QUJD*QUJD", "ABC"},
        {"garbage inside a group keeps its whole bytes", "QUJ*", "AB"},
        {"line break is outside the alphabet", "QUJD\r\nQUJD", "ABC"},
        {"empty", "", ""},
        {"embedded NUL ends the text", std::string("QUJD\0QUJD", 9), "ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Base64Decode(c.text), c.bytes);
        unsigned char out[16];
        EXPECT_EQ(Base64Decode(c.text.c_str(), out, sizeof out), static_cast<int>(c.bytes.size()));
    }
}

TEST(Base64, OutputThatDoesNotFitIsRefused) {
    // The buffers lie in vectors of their exact size, so ASan sees any
    // write past them.
    const std::string plain = "foobar";
    // Six bytes encode to 8 characters and a NUL, 9 in all. One less would hold the text but not
    // its terminator, and that already counts as too small.
    std::vector<char> small(Base64EncodedSize(plain.size()) - 1, '#');
    Base64Encode(reinterpret_cast<const unsigned char*>(plain.data()), small.data(), plain.size(),
                 small.size());
    // A refused encode leaves an empty string, not a shortened text that could be taken for a
    // whole one.
    EXPECT_EQ(small[0], '\0');
    std::vector<char> exact(Base64EncodedSize(plain.size()));
    Base64Encode(reinterpret_cast<const unsigned char*>(plain.data()), exact.data(), plain.size(),
                 exact.size());
    EXPECT_STREQ(exact.data(), "Zm9vYmFy");

    std::vector<unsigned char> tooSmall(5, 0xAA);
    // Six bytes are needed and five are there; the untouched 0xAA fill shows that a refusal leaves
    // no partial output.
    EXPECT_EQ(Base64Decode("Zm9vYmFy", tooSmall.data(), tooSmall.size()), -1);
    EXPECT_EQ(tooSmall, std::vector<unsigned char>(5, 0xAA));  // nothing written
    std::vector<unsigned char> fits(6);
    EXPECT_EQ(Base64Decode("Zm9vYmFy", fits.data(), fits.size()), 6);
    // The room is compared with the bytes really produced, not with the three that four characters
    // could give, so one byte is enough for QQ==.
    EXPECT_EQ(Base64Decode("QQ==", fits.data(), 1), 1);
    // A null buffer of size 0 fails only when there is something to write; the empty text on the
    // next line needs no room and gives 0.
    EXPECT_EQ(Base64Decode("QQ==", nullptr, 0), -1);
    EXPECT_EQ(Base64Decode("", nullptr, 0), 0);

    // An overlong text decodes within a buffer sized by the documented rule.
    std::string longText(4001, 'A');
    std::vector<unsigned char> big(Base64DecodedMax(longText.size()));
    // 4001 characters are 1000 whole groups and one left over, which yields nothing: 1000 * 3 =
    // 3000.
    EXPECT_EQ(Base64Decode(longText.c_str(), big.data(), big.size()), 3000);
}

}  // namespace

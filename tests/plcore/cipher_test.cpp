// SHA-256 and AES-256-CBC against the published test vectors (FIPS 180-2,
// NIST SP 800-38A F.2.5), PKCS#7 padding sizes, and the injected context
// failure.
#include "pl/cipher.h"

#include <gtest/gtest.h>

#include <string>

#include "qvtest/files.h"

namespace {

// Reads two digits per byte, so an odd last digit is dropped. Writing the bound as i + 1 keeps an
// empty input from wrapping around.
std::string FromHex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return out;
}

// Hex separates the bytes with spaces; they are removed so the result compares with the vectors,
// which are written in upper case.
std::string ToHex(std::string_view bytes) {
    std::string hex = qvtest::Hex(bytes);
    std::erase(hex, ' ');
    return hex;
}

TEST(Sha256, MatchesTheStandardVectors) {
    unsigned char d[pl::kSha256Size];
    ASSERT_TRUE(pl::Sha256("abc", d));
    EXPECT_EQ(ToHex(std::string_view(reinterpret_cast<char*>(d), sizeof d)),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    ASSERT_TRUE(pl::Sha256("", d));
    EXPECT_EQ(ToHex(std::string_view(reinterpret_cast<char*>(d), sizeof d)),
              "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
}

TEST(Aes256Cbc, MatchesNistVectorAndPadsToWholeBlocks) {
    const std::string key =
        FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const std::string iv = FromHex("000102030405060708090a0b0c0d0e0f");
    // k and v point into key and iv, so those strings must stay alive and unchanged while the
    // cipher is used.
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
    auto cipher = pl::Aes256Cbc::Create();
    ASSERT_NE(cipher, nullptr);
    std::string out;
    ASSERT_TRUE(cipher->Encrypt(k, v, FromHex("6bc1bee22e409f96e93d7e117393172a"), out));
    ASSERT_EQ(out.size(), 32u);  // a full block of padding follows
    EXPECT_EQ(ToHex(out.substr(0, 16)), "F58C4C04D6E5F1BA779EABFB5F7BFBD6");
    // The sizes surround the block edge: 0, 5 and 15 bytes give 16, and 17 give 32. Empty input
    // still yields one block, made of padding alone.
    for (size_t n : {0u, 5u, 15u, 17u}) {
        std::string c, p;
        ASSERT_TRUE(cipher->Encrypt(k, v, std::string(n, 'x'), c));
        EXPECT_EQ(c.size(), (n / 16 + 1) * 16);
        ASSERT_TRUE(cipher->Decrypt(k, v, c, p));
        EXPECT_EQ(p, std::string(n, 'x'));
    }
    // Each call starts from the IV again.
    std::string again;
    // If the chaining state were carried over from the calls above, the same input would encrypt
    // differently here.
    ASSERT_TRUE(cipher->Encrypt(k, v, FromHex("6bc1bee22e409f96e93d7e117393172a"), again));
    EXPECT_EQ(again, out);
    // Damaged ciphertext fails instead of giving garbage, and leaves out alone.
    std::string plain = "kept";
    // 31 bytes are not a whole number of 16-byte blocks, so decryption has to refuse them.
    EXPECT_FALSE(cipher->Decrypt(k, v, out.substr(0, 31), plain));
    EXPECT_EQ(plain, "kept");
}

// The one injected failure is used up by the first Create, which returns null and sets the code.
// The second Create must work again, so the failure doesn't stick.
TEST(Aes256Cbc, InjectedContextFailureGivesNoCipherAndACode) {
    pl::test::FailCipherContexts(1);
    unsigned long error = 0;
    EXPECT_EQ(pl::Aes256Cbc::Create(&error), nullptr);
    EXPECT_NE(error, 0u);
    EXPECT_NE(pl::Aes256Cbc::Create(&error), nullptr);
}

}  // namespace

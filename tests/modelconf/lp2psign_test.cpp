// The LP2P check value: the digest of the fixed prefix, the server and the
// salt; a complete value of the wrong length fails before the salt is
// read; the comparison ignores the case of the file's hex digits; the salt
// comes from the secrets file and is refused when missing or mis-sized.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>

#include "modelconf/lp2psign.h"
#include "pl/secrets.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"

namespace {

using namespace modelconf;

constexpr const char* kSalt = "TESTSALT-0123456789abc";
// md5("lp2pserver" "lp2p.example.test" "TESTSALT-0123456789abc"), worked out
// apart from the code.
constexpr const char* kSign = "3cf1c0604408b811ad364fd215631929";

TEST(Lp2pSign, DigestOfPrefixServerAndSalt) {
    EXPECT_EQ(Lp2pSignOf("lp2p.example.test", kSalt), kSign);
}

TEST(Lp2pSign, Results) {
    struct Row {
        const char* name;
        const char* server;
        std::string sign;
        bool saltPresent;
        int result;
        bool saltAsked;
    };
    std::string upper = kSign;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const Row rows[] = {
        {"match", "lp2p.example.test", kSign, true, kSignMatch, true},
        {"upper-case hex matches", "lp2p.example.test", upper, true, kSignMatch, true},
        {"31 characters", "lp2p.example.test", std::string(kSign).substr(1), true, kSignWrongLength,
         false},
        {"33 characters", "lp2p.example.test", std::string(kSign) + "0", true, kSignWrongLength,
         false},
        {"empty server", "", kSign, true, kSignIncomplete, false},
        {"empty sign", "lp2p.example.test", "", true, kSignIncomplete, false},
        {"other server", "lp2p.example.tesT", kSign, true, kSignMismatch, true},
        {"no salt", "lp2p.example.test", kSign, false, kSignNoSalt, true},
    };
    for (const Row& row : rows) {
        bool asked = false;
        std::string expected = "stale";
        const int result = CheckLp2pSign(
            row.server, row.sign,
            [&]() -> std::optional<std::string> {
                asked = true;
                return row.saltPresent ? std::optional<std::string>(kSalt) : std::nullopt;
            },
            expected);
        EXPECT_EQ(result, row.result) << row.name;
        EXPECT_EQ(asked, row.saltAsked) << row.name;
        EXPECT_EQ(expected.empty(), !(row.saltAsked && row.saltPresent)) << row.name;
    }
}

TEST(Lp2pSign, SaltFromTheSecretsFile) {
    qvtest::TempDir tmp;
    const std::string path = tmp.Path("station-secrets.ini");
    pl::SetSecretsFilePath(path);
    struct Row {
        const char* file;
        bool valid;
    };
    const Row rows[] = {
        {"[Secrets]\r\nLp2pSignSalt=TESTSALT-0123456789abc\r\n", true},
        {"[Secrets]\r\nLp2pSignSalt=TESTSALT-0123456789ab\r\n", false},
        {"[Secrets]\r\nLp2pSignSalt=TESTSALT 0123456789abc\r\n", false},
        {"[Secrets]\r\nOther=x\r\n", false},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(qvtest::WriteFile(path, row.file));
        ::chmod(path.c_str(), 0600);
        const std::optional<std::string> salt = Lp2pSalt();
        EXPECT_EQ(salt.has_value(), row.valid) << row.file;
        if (row.valid) {
            EXPECT_EQ(*salt, kSalt);
        }
    }
    pl::SetSecretsFilePath("");
}

}  // namespace

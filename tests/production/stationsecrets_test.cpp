// The records' secrets: the repository's template carries each entry with
// the length its file format needs, and a bad entry is named, never shown.
#include "production/stationsecrets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "pl/secrets.h"
#include "qvtest/files.h"
#include "records_fixture.h"

namespace {

TEST(StationSecretsTemplate, HoldsEveryRecordsEntryWithItsLength) {
    // The variable must be set by whatever starts the tests; without it the test fails and is not
    // skipped.
    const char* source = std::getenv("QV_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    // An unreadable template becomes an empty text, so it fails below as a missing entry.
    const std::string text =
        qvtest::ReadFile(std::string(source) + "/config/station-secrets.ini").value_or("");
    for (auto [name, length] : {std::pair{kSnLogKeySecret, kSnLogKeyLength},
                                std::pair{kSnLogWordSecret, kSnLogWordLength},
                                std::pair{kCheckCodeSaltSecret, kCheckCodeSaltLength}}) {
        std::optional<std::string> value = pl::detail::SecretFromText(text, name);
        ASSERT_TRUE(value.has_value()) << name;
        EXPECT_EQ(value->size(), length) << name;
    }
}

class StationSecretsTest : public records::RecordsTest {};

TEST_F(StationSecretsTest, WrongEntriesAreNamedWithoutTheirValue) {
    // Only SnLogKey is written, with a wrong length. CheckCodeSalt is absent altogether, so the
    // second call covers a missing entry, which must be named in the error too.
    WriteSecrets("SnLogKey=abc-wrong-length");
    RecordError err;
    EXPECT_FALSE(FixedLengthSecret(kSnLogKeySecret, kSnLogKeyLength, &err).has_value());
    EXPECT_EQ(err.code, kRecordSecretMissing);
    EXPECT_THAT(err.text, testing::HasSubstr("SnLogKey"));
    EXPECT_THAT(err.text, testing::Not(testing::HasSubstr("abc-wrong-length")));
    EXPECT_FALSE(FixedLengthSecret(kCheckCodeSaltSecret, kCheckCodeSaltLength, &err).has_value());
    EXPECT_THAT(err.text, testing::HasSubstr("CheckCodeSalt"));
    WriteSecrets(std::string("SnLogKey=") + records::kDummyKey);
    // The corrected file has to count at once, so a value kept from the first read would fail
    // here. The error pointer may be null when the entry is good.
    EXPECT_EQ(FixedLengthSecret(kSnLogKeySecret, kSnLogKeyLength, nullptr), records::kDummyKey);
}

}  // namespace

// Protected values: round trip, tamper and foreign-key detection, plain
// older values, and the key file's mode.
#include "pl/dataprotect.h"

#include <gtest/gtest.h>

#include "qvtest/files.h"
#include "qvtest/temp_dir_fixture.h"

namespace {

class DataProtectTest : public qvtest::TempDirTest {
  protected:
    // The key path is state shared by the whole process, so each test points it into its own
    // temporary folder before its first call.
    void SetUp() override { pl::SetDataKeyPath(tmp_.Path("cfg/quorvex/datakey")); }
    void TearDown() override { pl::SetDataKeyPath(""); }
};

TEST_F(DataProtectTest, RoundTripAndKeyFileIs0600) {
    for (std::string plain : {std::string(""), std::string("admin123"),
                              std::string("\xD6\xD0\xCE\xC4 pass"), std::string(1000, 'x')}) {
        std::string stored = pl::ProtectData(plain);
        ASSERT_EQ(stored.substr(0, 4), "DP1:");
        // Searching for an empty string would match at position 0 and fail the check, so the empty
        // case looks for a 0x01 byte instead.
        EXPECT_EQ(stored.find(plain.empty() ? "\x01" : plain), std::string::npos);
        EXPECT_EQ(pl::UnprotectData(stored), plain);
    }
    EXPECT_NE(pl::ProtectData("same"), pl::ProtectData("same"));  // fresh nonce each time
    EXPECT_EQ(qvtest::FileMode(tmp_.Path("cfg/quorvex/datakey")), 0600);
    EXPECT_EQ(qvtest::FileMode(tmp_.Path("cfg/quorvex")), 0700);
}

TEST_F(DataProtectTest, TamperedOrForeignValuesGiveNothing) {
    const std::string stored = pl::ProtectData("secret-value");
    std::vector<std::string> bad;
    // Starting at 4 leaves "DP1:" intact: without that prefix the value would pass as plain older
    // text and be returned.
    for (size_t i = 4; i < stored.size(); i += 3) {
        std::string s = stored;
        // An 'A' becomes 'B' and anything else becomes 'A', so the changed character always
        // differs from the original.
        s[i] = s[i] == 'A' ? 'B' : 'A';  // flips bits of nonce, text or tag
        bad.push_back(s);
    }
    bad.push_back(stored.substr(0, stored.size() - 4));  // cut
    bad.push_back("DP1:");
    bad.push_back("DP1:!!!!");
    for (const std::string& s : bad) {
        SCOPED_TRACE(s);
        EXPECT_FALSE(pl::UnprotectData(s).has_value());
    }
    // Another account's key cannot open it, and a missing key is no key.
    pl::SetDataKeyPath(tmp_.Path("other/datakey"));
    EXPECT_FALSE(pl::UnprotectData(stored).has_value());
    // Protecting a value creates the key file at the new path, so the next check fails on a wrong
    // key, where the one before it failed on a missing key.
    pl::ProtectData("makes the other key");
    EXPECT_FALSE(pl::UnprotectData(stored).has_value());
}

TEST_F(DataProtectTest, PlainOlderValueIsAccepted) {
    EXPECT_EQ(pl::UnprotectData("admin"), "admin");
    EXPECT_EQ(pl::UnprotectData(""), "");
    EXPECT_FALSE(pl::IsProtectedData("admin"));
}

TEST_F(DataProtectTest, LooseKeyModeIsTightenedAndBrokenKeyRefused) {
    const std::string stored = pl::ProtectData("v");
    const std::string key = tmp_.Path("cfg/quorvex/datakey");
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    pl::SetDataKeyPath(key);  // drops the cached key
    EXPECT_EQ(pl::UnprotectData(stored), "v");
    EXPECT_EQ(qvtest::FileMode(key), 0600);

    ASSERT_TRUE(qvtest::WriteFile(key, "short"));
    // Setting the same path again forces a reread; with the key still cached, the five-byte file
    // would go unnoticed.
    pl::SetDataKeyPath(key);
    EXPECT_FALSE(pl::UnprotectData(stored).has_value());
    EXPECT_EQ(pl::ProtectData("v"), "");  // never replaces a broken key
    EXPECT_EQ(qvtest::ReadFile(key).value_or(""), "short");
}

TEST_F(DataProtectTest, UnusableKeyFolderGivesEmptyResult) {
    // A regular file stands where a folder is needed, so creating the key's folders fails even for
    // root, which permission bits would not stop.
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("file"), ""));
    pl::SetDataKeyPath(tmp_.Path("file/quorvex/datakey"));
    EXPECT_EQ(pl::ProtectData("v"), "");
}

}  // namespace

// "config.ini": defaults of a missing file, the channel list in file order,
// texts cut as a 32-byte buffer cuts them, and the router password kept
// protected in a file only its owner reads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "brisko/settings.h"
#include "pl/dataprotect.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"

namespace {

using namespace brisko;

class BriskoSettingsTest : public ::testing::Test {
  protected:
    // Protecting a password needs a data key, so its path is set before a test body runs and lies
    // in this test's own folder.
    void SetUp() override { pl::SetDataKeyPath(tmp_.Path("datakey")); }
    // The key path is held outside the fixture and would outlast it. It is changed here while tmp_
    // still exists, since members are destroyed only after TearDown.
    void TearDown() override { pl::SetDataKeyPath(""); }
    std::string Ini() const { return tmp_.Path("config.ini"); }
    qvtest::TempDir tmp_;
};

TEST_F(BriskoSettingsTest, MissingFileGivesEveryDefault) {
    BriskoSettings s(Ini());
    EXPECT_EQ(s.ReadInt("Button", "NeltoEnable", 1), 1);
    EXPECT_EQ(s.ReadText("Network", "ip", "192.168.1.100"), "192.168.1.100");
    EXPECT_TRUE(s.ChannelTexts().empty());
    // Starts non-empty, so the check below shows that the call clears it rather than leaving it
    // alone.
    std::string password = "x";
    EXPECT_EQ(s.ReadRouterPassword(password), kPasswordOk);
    EXPECT_EQ(password, "");
    EXPECT_FALSE(qvtest::ReadFile(Ini()).has_value()) << "reading never creates the file";
}

// An entry is split at its first "=" only, so "ch5=a=b" yields "a=b"; "auto" has none and is taken
// whole. The list ends where [Other] begins.
TEST_F(BriskoSettingsTest, ChannelListKeepsFileOrderAndEntriesWithoutEquals) {
    ASSERT_TRUE(qvtest::WriteFile(
        Ini(), "[Channel]\r\nch1=1\r\nch2=6\r\nch3=11\r\nauto\r\nch5=a=b\r\n[Other]\r\nx=1\r\n"));
    EXPECT_EQ(BriskoSettings(Ini()).ChannelTexts(),
              (std::vector<std::string>{"1", "6", "11", "auto", "a=b"}));
}

TEST_F(BriskoSettingsTest, TextsAreCutTo31Bytes) {
    ASSERT_TRUE(
        qvtest::WriteFile(Ini(), "[RouterInfo]\r\nRouterUser=" + std::string(40, 'u') + "\r\n"));
    EXPECT_EQ(BriskoSettings(Ini()).ReadText("RouterInfo", "RouterUser", "admin"),
              std::string(31, 'u'));
}

TEST_F(BriskoSettingsTest, PlainPasswordIsUsedAndStoredProtectedInA0600File) {
    ASSERT_TRUE(
        qvtest::WriteFile(Ini(), "[RouterInfo]\r\nRouterUser=admin\r\nRouterPsk=s3cret!\r\n"));
    ::chmod(Ini().c_str(), 0644);
    // Reading has a side effect: a plain password is returned and its line rewritten in protected
    // form. The mode was widened to 0644 beforehand, so the 0600 found below must come from that
    // rewrite.
    BriskoSettings s(Ini());
    std::string password;
    ASSERT_EQ(s.ReadRouterPassword(password), kPasswordOk);
    EXPECT_EQ(password, "s3cret!");
    const std::string file = qvtest::ReadFile(Ini()).value_or("");
    EXPECT_EQ(file.find("s3cret!"), std::string::npos);
    EXPECT_NE(file.find("RouterPsk=DP1:"), std::string::npos);
    EXPECT_EQ(qvtest::FileMode(Ini()), 0600);
    password.clear();
    ASSERT_EQ(s.ReadRouterPassword(password), kPasswordOk);
    EXPECT_EQ(password, "s3cret!") << "the protected value opens again";
}

// The "DP1:" prefix alone marks a value as protected. If opening it fails, the text must not be
// handed out as though it were a plain password, and the caller's old value is cleared too.
TEST_F(BriskoSettingsTest, AProtectedValueThatCannotBeOpenedIsAFailureNotAPassword) {
    ASSERT_TRUE(qvtest::WriteFile(Ini(), "[RouterInfo]\r\nRouterPsk=DP1:AAAAdamaged\r\n"));
    std::string password = "x";
    EXPECT_EQ(BriskoSettings(Ini()).ReadRouterPassword(password), kPasswordUnreadable);
    EXPECT_EQ(password, "");
}

}  // namespace

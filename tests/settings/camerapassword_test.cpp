// The camera password in Quorvex.ini: stored protected, an older plain value
// read as it stands and rewritten protected at once, the file readable by its
// owner only, and never a password in a log.
#include "settings/camerapassword.h"

#include <gtest/gtest.h>

#include "pl/dataprotect.h"
#include "pl/profile.h"
#include "qvtest/files.h"
#include "settings/stationini.h"
#include "station_test.h"

namespace {

using settingstest::StationTest;

constexpr char kPlain[] = "Cam-Pass!7";

std::string StoredPassword(const std::string& iniPath) {
    return pl::ProfileString(iniPath, "IPCChecParam", "password", "<none>", 4096);
}

class CameraPassword : public StationTest {
  protected:
    void TearDown() override {
        // Whatever a test did, no password reached a log.
        for (const std::string& line : Logged()) {
            EXPECT_EQ(line.find(kPlain), std::string::npos) << line;
            EXPECT_EQ(line.find("DP1:"), std::string::npos) << line;
        }
        const std::string logs = AllLogFiles();
        EXPECT_EQ(logs.find(kPlain), std::string::npos);
        EXPECT_EQ(logs.find("DP1:"), std::string::npos);
        StationTest::TearDown();
    }
};

TEST_F(CameraPassword, PlainValueIsReadAndRewrittenProtected) {
    ASSERT_TRUE(WriteIni(std::string("[IPCChecParam]\r\naccount=admin\r\npassword=") + kPlain +
                         "\r\nDevPort=80\r\n"));
    ASSERT_EQ(::chmod(IniPath().c_str(), 0644), 0);

    std::string password;
    ASSERT_EQ(cfg::ReadCameraPassword(password), cfg::kPasswordOk);
    EXPECT_EQ(password, kPlain);

    const std::string stored = StoredPassword(IniPath());
    EXPECT_TRUE(pl::IsProtectedData(stored)) << "the file still holds the plain value";
    EXPECT_EQ(Ini().find(kPlain), std::string::npos);
    EXPECT_EQ(qvtest::FileMode(IniPath()), 0600);
    // Only the password's line changed.
    EXPECT_EQ(Ini(),
              "[IPCChecParam]\r\naccount=admin\r\npassword=" + stored + "\r\nDevPort=80\r\n");

    ASSERT_EQ(cfg::ReadCameraPassword(password), cfg::kPasswordOk);
    EXPECT_EQ(password, kPlain);
    EXPECT_EQ(StoredPassword(IniPath()), stored);  // read again, not rewritten again
}

TEST_F(CameraPassword, WrittenPasswordReadsBackFromAnOwnerOnlyFile) {
    ASSERT_EQ(cfg::WriteCameraPassword(kPlain), cfg::kPasswordOk);  // creates the file
    EXPECT_EQ(qvtest::FileMode(IniPath()), 0600);
    EXPECT_TRUE(pl::IsProtectedData(StoredPassword(IniPath())));
    EXPECT_EQ(Ini().find(kPlain), std::string::npos);

    std::string password;
    ASSERT_EQ(cfg::ReadCameraPassword(password), cfg::kPasswordOk);
    EXPECT_EQ(password, kPlain);

    // Another setting written later keeps the file owner-only.
    ASSERT_TRUE(cfg::WriteText(cfg::IPCChecParam::account, "factory"));
    EXPECT_EQ(qvtest::FileMode(IniPath()), 0600);
}

TEST_F(CameraPassword, UnreadableProtectedValueIsAClearFailure) {
    ASSERT_EQ(cfg::WriteCameraPassword(kPlain), cfg::kPasswordOk);
    const std::string stored = StoredPassword(IniPath());
    std::string damaged = stored;
    damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';

    struct Case {
        const char* name;
        std::string stored;
        std::string keyPath;  // the account's data key
    };
    const Case cases[] = {
        {"damaged text", damaged, tmp_.Path("account/datakey")},
        {"cut text", stored.substr(0, stored.size() - 6), tmp_.Path("account/datakey")},
        {"another account's key", stored, tmp_.Path("other-account/datakey")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteIni("[IPCChecParam]\r\npassword=" + c.stored + "\r\n"));
        pl::SetDataKeyPath(c.keyPath);
        std::string password = "left over";
        std::string error;
        EXPECT_EQ(cfg::ReadCameraPassword(password, &error), cfg::kPasswordUnreadable);
        EXPECT_EQ(password, "");
        EXPECT_NE(error.find("[IPCChecParam] password"), std::string::npos) << error;
        EXPECT_EQ(StoredPassword(IniPath()), c.stored);  // left for the operator to fix
    }
}

TEST_F(CameraPassword, NoPasswordIsAnEmptyOne) {
    std::string password = "x";
    EXPECT_EQ(cfg::ReadCameraPassword(password), cfg::kPasswordOk);  // no file
    EXPECT_EQ(password, "");
    ASSERT_TRUE(WriteIni("[IPCChecParam]\r\npassword=\r\n"));
    EXPECT_EQ(cfg::ReadCameraPassword(password), cfg::kPasswordOk);
    EXPECT_EQ(password, "");
    EXPECT_EQ(Ini(), "[IPCChecParam]\r\npassword=\r\n");
}

// A reader gets at most 255 bytes, as with any text of the file; the stored
// value keeps the whole password.
TEST_F(CameraPassword, LongPlainValueIsCutForTheReaderOnly) {
    const std::string longPassword(300, 'p');
    ASSERT_TRUE(WriteIni("[IPCChecParam]\r\npassword=" + longPassword + "\r\n"));
    std::string password;
    ASSERT_EQ(cfg::ReadCameraPassword(password), cfg::kPasswordOk);
    EXPECT_EQ(password, std::string(255, 'p'));
    EXPECT_EQ(pl::UnprotectData(StoredPassword(IniPath())).value_or(""), longPassword);
}

TEST_F(CameraPassword, GenericAccessorsRefuseTheSecret) {
    ASSERT_TRUE(WriteIni("[IPCChecParam]\r\npassword=DP1:xyz\r\n"));
    EXPECT_EQ(cfg::ReadText(cfg::IPCChecParam::password, cfg::kSettingsWnd), "");
    EXPECT_FALSE(cfg::WriteText(cfg::IPCChecParam::password, kPlain));
    EXPECT_EQ(Ini(), "[IPCChecParam]\r\npassword=DP1:xyz\r\n");
    EXPECT_EQ(Logged().size(), 2u);
}

}  // namespace

// The encryption-chip write against the simulated camera's chip on port 80
// of a loopback address.
#include "production/chipwrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "burn_fixture.h"
#include "camsim/encryptionchip.h"
#include "pl/dataprotect.h"
#include "pl/profile.h"
#include "qvtest/files.h"
#include "qvtest/programs.h"

namespace {

using burntest::kSalt;

// Runs the chip write from end to end. SetUp prepares the salt, the data key path and short HTTP
// budgets, StartChipCamera gives the simulated camera a chip that knows the same salt, Burn
// performs one write, and Record reads back what the chip accepted. TearDown then searches the
// work folder for secrets, so every test on this fixture also checks for leaks. Files that must
// hold the salt or "USERKEY1" in the clear belong under tmp_ but outside Work().
class ChipTest : public burntest::BurnTest {
  protected:
    void SetUp() override {
        BurnTest::SetUp();
        WriteSecrets(std::string("FactoryServerUser=admin\nFactoryServerPassword=\n"
                                 "ChipDigestSalt=") +
                     kSalt + "\n");
        // Keeps the key that seals UserKey inside the test's own temporary folder.
        // NoDigestOrKeyNoRequest switches this path to get a value that cannot be opened.
        pl::SetDataKeyPath(tmp_.Path("account/datakey"));
        // Budgets well below the silent camera's 3 s, and wide enough for a
        // loaded test machine to send and read a whole record in time.
        qvcommon::HttpBudgets budgets;
        budgets.connectMs = 1500;
        budgets.sendMs = 1500;
        budgets.receiveMs = 1500;
        // One attempt keeps the failure tests short, since a retry would add another wait to each
        // unanswered request.
        budgets.connectAttempts = 1;
        production::test::SetChipClientBudgets(&budgets);
    }
    // The search comes before the base class cleans up. The budgets and the key path are set
    // through free functions and not held by the fixture, so they have to be put back here or the
    // next test would inherit them.
    void TearDown() override {
        // Neither the salt nor the key reaches a log or a file in the clear.
        const std::string written = qvtest::AllFilesBelow(Work());
        EXPECT_EQ(written.find(kSalt), std::string::npos);
        EXPECT_EQ(written.find("USERKEY1"), std::string::npos);
        production::test::SetChipClientBudgets(nullptr);
        pl::SetDataKeyPath("");
        BurnTest::TearDown();
    }
    bool StartChipCamera() {
        if (!StartCamera()) {
            return false;
        }
        // Client and camera must share the salt for the digest to agree; CameraFailures swaps in
        // another one to be refused.
        camsim::AddEncryptionChip(Camera(), kSalt);
        return true;
    }
    // Returns the code that SetEncryptionChip leaves in its result argument: 0 when the camera
    // took the record, -4 when nothing was sent, -5 when the camera answered with a status other
    // than 200, -6 when no answer came. The key argument reaches the record only while bBurnRTMPSN
    // is set; otherwise the [User] UserKey is used.
    int Burn(const char* sn = "SN0001", const char* uid = "QVID0001:86001:pw",
             const char* mac = "0E:A4:7D:01:02:03", const char* key = "RTMPKEY00001") {
        int result = 0;
        SetEncryptionChip(session, session.upload.cameraAddress, "80", 0, sn, uid, result, mac,
                          key);
        return result;
    }
    // The last accepted record's SnNumberDate, printed unformatted.
    std::string Record() {
        const std::string body = camsim::BurnedChipRecord(Camera().State());
        cJSON* root = cJSON_Parse(body.c_str());
        // cJSON passes a null through both calls, so a missing or unparsable record ends as an
        // empty string and a failed comparison, not a crash.
        char* printed = cJSON_PrintUnformatted(cJSON_GetObjectItem(root, "SnNumberDate"));
        std::string text = printed != nullptr ? printed : "";
        // The printed text is a buffer of its own, apart from the tree, so both need releasing.
        // The copy into text has to come first.
        cJSON_free(printed);
        cJSON_Delete(root);
        return text;
    }
};

#define QV_START_CHIP_CAMERA_OR_SKIP() QV_PORT80_STARTED_OR_SKIP(StartChipCamera())

// The expected records are compared as text, which fixes the order of the members as well as their
// values. In the first row mark "1F" becomes 31, the unreadable "zz" becomes 0 and "a0" becomes
// 160; the MAC fills six of the eight slots, 0E giving 14 and A4 giving 164. In the last row
// bNewSnGetUid is 0, so the UID passed to Burn is left out in favour of the setting, which is not
// set.
TEST_F(ChipTest, RecordMembersFollowTheSettings) {
    QV_START_CHIP_CAMERA_OR_SKIP();
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> user;  // [User] keys
        bool rtmp;
        const char* mac;
        const char* record;
    } const cases[] = {
        {"marks and the setting's key",
         {{"ODMMark1", "1F"},
          {"ODMMark2", "zz"},
          {"MdlMark1", "a0"},
          {"UserKey", "USERKEY1"},
          {"UserDid", "DID7"}},
         false,
         "0E:A4:7D:01:02:03",
         R"({"UserMac":[14,164,125,1,2,3,0,0],"ODMMark":[31,0],"MdlMark":[160,0],)"
         R"("SNumber":"SN0001","UserKey":"USERKEY1","UserUid":"QVID0001:86001:pw",)"
         R"("UserDid":"DID7"})"},
        {"the RTMP SN is the key",
         {{"UserKey", "USERKEY1"}},
         true,
         "0E:A4:zz:01:02:03",
         R"({"UserMac":[14,164,0,0,0,0,0,0],"ODMMark":[0,0],"MdlMark":[0,0],)"
         R"("SNumber":"SN0001","UserKey":"RTMPKEY00001","UserUid":"QVID0001:86001:pw",)"
         R"("UserDid":""})"},
        {"the setting's UID",
         {{"bNewSnGetUid", "0"}},
         false,
         "",
         R"({"UserMac":[0,0,0,0,0,0,0,0],"ODMMark":[0,0],"MdlMark":[0,0],)"
         R"("SNumber":"SN0001","UserKey":"","UserUid":"","UserDid":""})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row from an empty file. Otherwise the first row's marks and "DID7" would
        // turn up in the records of the later ones.
        std::remove(IniPath().c_str());
        for (const auto& [key, value] : c.user) {
            SetIni("User", key, value);
        }
        // Chooses between the two keys: the second row has both, and the RTMP SN wins.
        session.upload.burnFlags.bBurnRTMPSN = c.rtmp ? 1 : 0;
        EXPECT_EQ(Burn("SN0001", "QVID0001:86001:pw", c.mac), 0);
        EXPECT_EQ(Record(), c.record);
    }
    EXPECT_NE(MainLog().find("writeSNResult: = {\"WriteSN\":1}"), std::string::npos) << MainLog();
}

// Marks and MAC fields read as sscanf "%x" reads them; a field beyond 32
// bits fails (unreadable mark 0, the MAC stops there) instead of being cut
// to its low bits and written into the chip.
TEST(ChipFields, HexFieldsBeyond32BitsFail) {
    // Reading stops at the first character that is not a hex digit, so "12zz" gives 0x12 while
    // "zz" has no digits and gives 0. A minus sign wraps as in unsigned arithmetic, "-1" giving
    // 0xFFFFFFFF. Cut to its low 32 bits, "100000005" would have passed as mark 5.
    const struct {
        const char* text;
        uint32_t mark;
    } marks[] = {
        {"1F", 0x1Fu},
        {" a0", 0xA0u},
        {"0x1f", 0x1Fu},
        {"-1", 0xFFFFFFFFu},
        {"ffffffff", 0xFFFFFFFFu},
        {"12zz", 0x12u},
        {"zz", 0u},
        {"", 0u},
        {"100000005", 0u},
        {"-100000001", 0u},
        {"0x1ffffffff", 0u},
    };
    for (const auto& m : marks) {
        SCOPED_TRACE(m.text);
        EXPECT_EQ(ParseChipMark(m.text), m.mark);
    }
    // A field that fails leaves itself and all later slots at 0, even where the later text is
    // readable. A seventh field such as "ff" is ignored, blanks before a field are skipped, and
    // "0E-A4" ends after 14 because only a colon separates fields. Cut to 32 bits, "10000000E"
    // would have looked like a valid 14.
    const struct {
        const char* mac;
        std::vector<uint32_t> fields;
    } macs[] = {
        {"0E:A4:7D:01:02:03", {14, 164, 125, 1, 2, 3, 0, 0}},
        {"0e: a4:7d:1:2:3:ff", {14, 164, 125, 1, 2, 3, 0, 0}},
        {"0E:A4:zz:01:02:03", {14, 164, 0, 0, 0, 0, 0, 0}},
        {"0E-A4", {14, 0, 0, 0, 0, 0, 0, 0}},
        {"0E:A4:10000007D:01:02:03", {14, 164, 0, 0, 0, 0, 0, 0}},
        {"10000000E:A4:7D:01:02:03", {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& m : macs) {
        SCOPED_TRACE(m.mac);
        uint32_t out[8];
        // Filled with 7 so that a slot the parser leaves untouched shows up instead of passing for
        // a zero.
        std::fill(out, out + 8, 7u);
        ParseChipMac(m.mac, out);
        EXPECT_EQ(std::vector<uint32_t>(out, out + 8), m.fields);
    }
}

TEST_F(ChipTest, RequestHeadAndDigest) {
    QV_START_CHIP_CAMERA_OR_SKIP();
    ASSERT_EQ(Burn("SN-0042"), 0);
    const std::vector<camsim::Request> log = Camera().Log().Snapshot();
    ASSERT_EQ(log.size(), 1u);
    const camsim::Request& request = log[0];
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.target, "/Netsdk/Production/SetEncryptionChip");
    EXPECT_EQ(request.HeaderValue("User-Agent").value_or(""), "ZE");
    // Python works out the expected digest, so the test does not lean on the program's own MD5.
    // The digest text is the SN, an underscore and the salt.
    const std::string digest =
        records::RunProgram({"python3", "-c",
                             "import hashlib,sys;"
                             "print(hashlib.md5(sys.argv[1].encode()).hexdigest(),end='')",
                             std::string("SN-0042_") + kSalt})
            .out;
    // MD5 in hex has 32 digits. This also stops the test if Python did not run, before an empty
    // digest becomes part of the expected header.
    ASSERT_EQ(digest.size(), 32u);
    const std::pair<const char*, std::string> lines[] = {
        {"Accept", "test/html,application/xhtml+xml */*"},
        {"Accept-Language", "zh-cn"},
        {"Accept-Encodeing", "gzip,deflate"},
        {"Authorization", "Digest response=\"" + digest + "\""},
        {"Connection", "Close"},
    };
    for (const auto& [name, value] : lines) {
        // The count catches a header sent twice, which reading its value alone might not show.
        EXPECT_EQ(request.HeaderCount(name), 1) << name;
        EXPECT_EQ(request.HeaderValue(name).value_or(""), value) << name;
    }
    // The formatted print of the record, whole.
    EXPECT_NE(request.body.find("{\n\t\"SnNumberDate\":\t{\n"), std::string::npos) << request.body;
    // The camera accepts the digest as authorization for this SN, so it is kept out of the log
    // like the salt.
    EXPECT_EQ(MainLog().find(digest), std::string::npos);
}

TEST_F(ChipTest, LongRecordIsSentWhole) {
    QV_START_CHIP_CAMERA_OR_SKIP();
    SetIni("User", "UserDid", std::string(1000, 'D'));
    // These 1023 characters and the 1000 of UserDid make 2023; the other members and the
    // formatting carry the body past the 2047 checked below.
    const std::string uid(1023, 'U');
    int result = 0;
    SetEncryptionChip(session, session.upload.cameraAddress, "80", 0, "SN0001", uid, result,
                      "0E:A4:7D:01:02:03", "");
    EXPECT_EQ(result, 0);
    const std::string body = camsim::BurnedChipRecord(Camera().State());
    EXPECT_GT(body.size(), 2047u);
    // Finding the whole UID shows that it was not shortened on the way, which the size alone would
    // not prove.
    EXPECT_NE(body.find(uid), std::string::npos);
}

TEST_F(ChipTest, CameraFailures) {
    QV_START_CHIP_CAMERA_OR_SKIP();
    // A refused digest: another salt on the camera.
    Camera().ClearRoutes();
    // The digest made with the station's salt no longer fits, so the camera answers 401 and the
    // write ends with -5.
    camsim::AddEncryptionChip(Camera(), "other-salt");
    EXPECT_EQ(Burn(), -5);
    EXPECT_NE(MainLog().find("返回值不等于 200，Value： = 401"), std::string::npos) << MainLog();
    // A silent camera.
    Camera().ClearRoutes();
    camsim::Reply silent = camsim::Reply::Json("{}");
    // Must stay above the receive budget of 1500 ms, or the answer would arrive in time and the
    // write would not end with -6.
    silent.delayMs = 3000;
    camsim::Route route = camsim::Route::Scripted("PUT", kChipWritePath, {silent});
    route.open = true;
    Camera().AddRoute(std::move(route));
    EXPECT_EQ(Burn(), -6);
    // Nothing listens.
    Camera().Stop();
    // Stopping the camera comes last because the cases above need it. A refused connection gives
    // the same -6 as a silent camera.
    EXPECT_EQ(Burn(), -6);
    EXPECT_NE(MainLog().find("http request err, errCode:"), std::string::npos);
}

// Whatever stops the write before sending returns -4, and the request counter of the camera proves
// that nothing went out. The SN limit follows from the digest text: 116 characters, the underscore
// and a salt of ten make 127, while 117 make 128 and are refused.
TEST_F(ChipTest, NoDigestOrKeyNoRequest) {
    QV_START_CHIP_CAMERA_OR_SKIP();
    struct Case {
        const char* name;
        std::string secrets;
        std::string sn;
        const char* logged;
    } const cases[] = {
        {"salt missing", "FactoryServerUser=admin\n", "SN0001", "ChipDigestSalt"},
        {"salt of another length", "ChipDigestSalt=short\n", "SN0001", "ChipDigestSalt"},
        {"digest text too long", std::string("ChipDigestSalt=") + kSalt + "\n",
         std::string(117, 'S'), "SN过长"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSecrets(c.secrets);
        EXPECT_EQ(Burn(c.sn.c_str()), -4);
        EXPECT_NE(MainLog().find(c.logged), std::string::npos);
    }
    // 116 characters make a digest text of 127: still sent.
    WriteSecrets(std::string("ChipDigestSalt=") + kSalt + "\n");
    EXPECT_EQ(Burn(std::string(116, 'S').c_str()), 0);
    // Exactly one request: the three refused writes before it left no trace at the camera.
    EXPECT_EQ(Camera().Log().Count(), 1u);

    // A key protected under another account's data key.
    pl::SetDataKeyPath(tmp_.Path("other/datakey"));
    // Sealed while the other path is in force and stored after switching back, so the value looks
    // protected but the current data key cannot open it.
    const std::string sealed = pl::ProtectData("USERKEY1");
    pl::SetDataKeyPath(tmp_.Path("account/datakey"));
    SetIni("User", "UserKey", sealed);
    EXPECT_EQ(Burn(), -4);
    EXPECT_NE(MainLog().find("[User] UserKey 无法解密"), std::string::npos);
    // Still one, so the unreadable key stopped the write and was not replaced by an empty one.
    EXPECT_EQ(Camera().Log().Count(), 1u);
}

// A key typed into the settings file in the clear is replaced by its protected form during the
// first write. The second write then has to open that form, and the chip must still receive the
// plain key.
TEST_F(ChipTest, PlainUserKeyIsStoredProtected) {
    QV_START_CHIP_CAMERA_OR_SKIP();
    SetIni("User", "UserKey", "USERKEY1");
    ::chmod(IniPath().c_str(), 0644);
    ASSERT_EQ(Burn(), 0);
    const std::string stored = pl::ProfileString(IniPath(), "User", "UserKey", "");
    EXPECT_TRUE(pl::IsProtectedData(stored)) << stored;
    struct stat st {};
    ASSERT_EQ(::stat(IniPath().c_str(), &st), 0);
    // The file was readable by everyone before the write, so storing the key has to tighten the
    // mode as well. The mask drops the file type bits that stat returns with the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(Burn(), 0);  // and read back protected
    EXPECT_NE(Record().find("\"UserKey\":\"USERKEY1\""), std::string::npos);
    EXPECT_EQ(MainLog().find("USERKEY1"), std::string::npos);
    EXPECT_EQ(qvtest::ReadFile(IniPath()).value_or("").find("USERKEY1"), std::string::npos);
}

// A camera that repeats the record in its answer: the logged answer line
// carries the key masked, the file's UserKey and the RTMP key alike.
TEST_F(ChipTest, AnswerRepeatingTheKeyIsLoggedMasked) {
    QV_START_CHIP_CAMERA_OR_SKIP();
    SetIni("User", "UserKey", "USERKEY1");
    const struct {
        bool rtmp;
        // The first key comes from the settings file, the second is the default argument of Burn,
        // which counts only with the flag set.
        const char* key;
    } cases[] = {{false, "USERKEY1"}, {true, "RTMPKEY00001"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Takes away the simulated chip, so the scripted answer below is the one the client gets.
        Camera().ClearRoutes();
        camsim::Route route = camsim::Route::Scripted(
            "PUT", kChipWritePath,
            {camsim::Reply::Json(std::string("{\"UserKey\":\"") + c.key + "\",\"Again\":\"" +
                                 c.key + "\",\"WriteSN\":1}")});
        route.open = true;
        Camera().AddRoute(std::move(route));
        session.upload.burnFlags.bBurnRTMPSN = c.rtmp ? 1 : 0;
        ASSERT_EQ(Burn(), 0);
        EXPECT_EQ(MainLog().find(c.key), std::string::npos) << MainLog();
    }
    // Both copies of the key are masked, not just the member named UserKey, and the rest of the
    // answer stays readable.
    EXPECT_NE(MainLog().find(
                  "writeSNResult: = {\"UserKey\":\"******\",\"Again\":\"******\",\"WriteSN\":1}"),
              std::string::npos)
        << MainLog();
}

// An answer that repeats the record's UID: its password part is masked
// wherever it stands, the identity and IMEI stay; a UID without a password
// part is logged as it came.
TEST_F(ChipTest, AnswerRepeatingTheUidHidesItsPassword) {
    QV_START_CHIP_CAMERA_OR_SKIP();
    const struct {
        const char* uid;
        const char* logged;
    } cases[] = {
        {"QVID0001:86001:Pw-uid-9",
         "writeSNResult: = {\"UserUid\":\"QVID0001:86001:******\",\"Pwd\":\"******\"}"},
        {"QVID0002", "writeSNResult: = {\"UserUid\":\"QVID0002\",\"Pwd\":\"\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid);
        const std::string uid = c.uid;
        // For "QVID0001:86001:Pw-uid-9" the colons are at 8 and 14, so the password starts at 15.
        // Without a colon the inner find returns npos, adding 1 wraps to 0, and the search from
        // the start fails again, leaving the password empty.
        const size_t second = uid.find(':', uid.find(':') + 1);
        const std::string password = second == std::string::npos ? "" : uid.substr(second + 1);
        Camera().ClearRoutes();
        camsim::Route route = camsim::Route::Scripted(
            "PUT", kChipWritePath,
            {camsim::Reply::Json("{\"UserUid\":\"" + uid + "\",\"Pwd\":\"" + password + "\"}")});
        route.open = true;
        Camera().AddRoute(std::move(route));
        // The answer has no WriteSN member and the write still counts as done.
        ASSERT_EQ(Burn("SN0001", c.uid), 0);
        EXPECT_NE(MainLog().find(c.logged), std::string::npos) << MainLog();
    }
    EXPECT_EQ(MainLog().find("Pw-uid-9"), std::string::npos) << MainLog();
}

// burnctl's chip write: the RTMP key comes from the first line of a file or
// from BURNCTL_KEY, never from the command line (it would show in the
// process list); a key that cannot be read, or is empty, stops the program
// before any request.
TEST_F(ChipTest, BurnctlTakesTheKeyFromAFileOrTheEnvironment) {
    // A station folder of its own with the secrets file beside the program
    // (the fixture's work folder must never hold the salt).
    const std::string station = tmp_.Path("station");
    // Stays empty of keys: chip.key and empty.key are put beside this folder, so burnctl can find
    // them only through --key-file.
    ASSERT_EQ(::mkdir(station.c_str(), 0700), 0);
    {
        const std::string secrets = station + "/station-secrets.ini";
        std::FILE* f = std::fopen(secrets.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "[Secrets]\nChipDigestSalt=%s\n", kSalt);
        std::fclose(f);
        // fopen creates the file with a mode that depends on the umask; this sets it to owner only
        // in any case.
        ASSERT_EQ(::chmod(secrets.c_str(), 0600), 0);
    }
    const std::string keyFile = tmp_.Path("chip.key");
    const std::string emptyFile = tmp_.Path("empty.key");
    {
        std::FILE* f = std::fopen(keyFile.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The carriage return and the second line are there to be dropped: the record checked
        // below must hold exactly "RTMPKEY00001".
        std::fputs("RTMPKEY00001\r\nanother line\n", f);
        std::fclose(f);
        f = std::fopen(emptyFile.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // Runs burnctl as a separate process with the same chip arguments each time; the rows add only
    // what concerns the key.
    auto run = [&](const std::string& camera, std::vector<std::string> extra) {
        std::vector<std::string> argv = {
            QV_BURNCTL_PATH, "--station", station,  "--camera", camera,
            "chip",          "--sn",      "SN0001", "--uid",    "QVID0001:86001:pw"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return qvtest::RunProgram(argv);
    };
    ::unsetenv("BURNCTL_KEY");
    // BURNCTL_KEY is cleared just before, since a value inherited from the shell could supply a
    // key where a refusal is expected. The folder row covers a path that exists but cannot be read
    // as a file.
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* error;
    } refusals[] = {
        {"on the command line", {"--key", "RTMP-ON-THE-LINE"}, "--key-file"},
        {"a folder", {"--key-file", tmp_.path()}, "cannot read the chip key"},
        {"an empty file", {"--key-file", emptyFile}, "cannot read the chip key"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        const qvtest::ProgramResult r = run("127.0.0.1", c.args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        // The refusal must not repeat the key given on the command line, neither in the output nor
        // in the error text.
        EXPECT_EQ((r.out + r.err).find("RTMP-ON-THE-LINE"), std::string::npos);
        EXPECT_EQ(r.out.find("result:"), std::string::npos) << r.out;
    }

    // Placed after the refusals, which need no camera, so they are still checked on a machine
    // where this line skips the rest.
    QV_START_CHIP_CAMERA_OR_SKIP();
    const std::string address = session.upload.cameraAddress;
    qvtest::ProgramResult r = run(address, {"--key-file", keyFile});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(Record().find("\"UserKey\":\"RTMPKEY00001\""), std::string::npos) << Record();

    ::setenv("BURNCTL_KEY", "RTMPKEY00002", 1);
    // The child process inherits the variable. A different key from the first run makes sure the
    // record read below is not the earlier one.
    r = run(address, {});
    ::unsetenv("BURNCTL_KEY");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(Record().find("\"UserKey\":\"RTMPKEY00002\""), std::string::npos) << Record();
    EXPECT_EQ((r.out + r.err).find("RTMPKEY00002"), std::string::npos) << r.out << r.err;
}

// burnctl reads only its own options, each with its value, and wants those
// its operation needs: a misspelt option was dropped unseen (getuid asked
// for both MACs without the model, the chip was written without the MAC
// meant for it), and an ICCID binding without its IMEI went to the server.
TEST_F(ChipTest, BurnctlRefusesUnknownOrMissingOptions) {
    const std::string station = tmp_.Path("station");
    ASSERT_EQ(::mkdir(station.c_str(), 0700), 0);
    // Two rows misspell an option, one gives --user no value because another option follows it,
    // and the last leaves out the IMEI.
    const std::vector<std::vector<std::string>> cases = {
        {"getuid", "--sn", "SN0001", "--modle", "PL-DN27"},
        {"chip", "--sn", "SN0001", "--uid", "QVID0001:86001:pw", "--mack", "0E:A4:7D:01:02:03"},
        {"tuya", "--user", "--position"},
        {"iccid", "--id", "QVID0001", "--iccid", "89860012345678901234"},
    };
    for (const auto& c : cases) {
        // Names the row by its operation and its last but one word, for example "getuid --modle".
        // A row therefore needs at least two words, or the index would wrap.
        SCOPED_TRACE(c[0] + " " + c[c.size() - 2]);
        std::vector<std::string> argv = {QV_BURNCTL_PATH, "--station", station, "--camera",
                                         "127.0.0.1"};
        argv.insert(argv.end(), c.begin(), c.end());
        const qvtest::ProgramResult r = qvtest::RunProgram(argv);
        // No camera or secrets file is set up here, so the arguments have to be refused before
        // either is needed.
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("result:"), std::string::npos) << r.out;
    }
}

}  // namespace

// The UID allocation from the factory server and the decoding of UID tokens
// with the station's public key.
#include "production/uidfetch.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "common/httptransport.h"
#include "factorysim/server.h"
#include "production/uploadfields.h"
#include "tls_server.h"
#include "uidkey_fixture.h"

namespace {

using burntest::UidKeyTest;

// Checks how a UID token is decoded with the station's public key and how a UID allocation is
// requested, read and stored. The first tests pass tokens signed by the fixture directly to
// DecodeUidWithPublicKey, which reads formal_pub.pem from the work folder at each call, so a test
// can swap the key between calls. The later ones go through GetUidFromServer and the simulated
// server. Both paths meet where a served UID of more than 32 characters is decoded because
// bDecodeUid is on.
constexpr char kGetUid[] = "ProductionApi/getUid";

// The uid is pasted in without JSON escaping, so it must not contain quotes or backslashes. The
// text must also keep starting with {"ack":"200", because the row without ack in AllocationReplies
// cuts off exactly those 13 characters and puts the brace back.
std::string AllocationReply(const std::string& uid) {
    return R"({"ack":"200","data":{"uid":")" + uid +
           R"(","uid_number":5,"mac":"0EA47D010203","mac_number":6,"wmac":"0EA47D010204",)"
           R"("wmac_number":7,"deviceCode":"DEVCODE00001","deviceCode_number":8}})";
}

TEST_F(UidKeyTest, TokenSignedByTheServerDecodesToTheUid) {
    const std::string token = Token("QVID0001:86001:pw123");
    // A token may have at most 511 characters; 512 is refused by length alone, as the next test
    // shows.
    ASSERT_LT(token.size(), 512u);
    // Decoding must print nothing, so both streams are captured around the call. They are released
    // before the first check, which lets a failure message reach the console.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string uid;
    const int n = DecodeUidWithPublicKey(token, uid);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // The return value is the length of the plain text: 8 for QVID0001, 5 for 86001, 5 for pw123
    // and two colons make 20.
    EXPECT_EQ(n, 20);
    EXPECT_EQ(uid, "QVID0001:86001:pw123");
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

TEST_F(UidKeyTest, TokensThatDoNotDecodeFail) {
    const std::string good = Token("QVID0001:86001:pw123");
    std::string damaged = good;
    // The replacement is another base64 letter, so the token still passes the base64 step and the
    // failure has to come from the decryption.
    damaged[10] = damaged[10] == 'A' ? 'B' : 'A';
    // The logged text shows which step refused the token. The 511 characters pass the length check
    // and fail in decryption, while one more is stopped by its length; characters outside base64
    // have a message of their own.
    struct Case {
        const char* name;
        std::string token;
        const char* logged;
    } const cases[] = {
        {"other key", Token("QVID0001:86001:pw123", true), "UID解密失败"},
        {"damaged", damaged, "UID解密失败"},
        {"not base64", "!!!!", "UID密文无效"},
        {"511 characters", std::string(511, 'Q'), "UID解密失败"},
        {"512 characters", std::string(512, 'Q'), "UID密文过长 = 512"},
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a filled string proves that a failed decode clears the output and does not
        // leave the earlier UID in it.
        std::string uid = "old";
        EXPECT_EQ(DecodeUidWithPublicKey(c.token, uid), -1);
        EXPECT_EQ(uid, "");
        EXPECT_NE(MainLog().find(c.logged), std::string::npos) << MainLog();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(UidKeyTest, KeyFileMissingOrUnreadableFails) {
    std::string uid;
    const std::string token = Token("QVID0001:86001:pw123");
    const std::string key = qvtest::ReadFile(Keys().publicKey).value_or("");
    // The key body runs from the character after the first line break up to the END line. The
    // damaged variants below change only that part and keep the armour lines intact.
    const size_t bodyStart = key.find('\n') + 1;
    const size_t bodyEnd = key.find("-----END");
    ASSERT_LT(bodyStart, bodyEnd);
    std::string strayCharacter = key;
    strayCharacter[bodyStart + 5] = '*';
    // A full PEM line is 64 characters and a line break, 65 in all, so the division cuts at a line
    // end. A body of 400 would give 200, then 3 whole lines, 195 characters. Each remaining line
    // is still valid base64, and the damage lies in the shortened key data.
    const std::string halfBody =
        key.substr(0, bodyStart + (bodyEnd - bodyStart) / 2 / 65 * 65) + key.substr(bodyEnd);
    const char* const cases[] = {
        "-----BEGIN PUBLIC KEY-----\nnot a key\n",
        // Damaged armour on which wolfSSL's own PEM reader wrote through freed memory.
        "bdz-----BEGIN RSA PUBLIC KEY-----D+fML38q1Apkyq4Cg5A-----END RSA PUBLIC KEY-----"
        "1SSSSSSSSSSSSSSSSSSSSSSSSSSSSdM1eatihSVgxgaPO6bg==",
        strayCharacter.c_str(),
        halfBody.c_str(),
        "-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n",
    };
    const auto keyLessLines = [this] {
        const std::string log = MainLog();
        size_t count = 0;
        for (size_t at = log.find("PEM_read_bio_RSA_PUBKEY"); at != std::string::npos;
             at = log.find("PEM_read_bio_RSA_PUBKEY", at + 1)) {
            ++count;
        }
        return count;
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        qvtest::WriteFile(Work("formal_pub.pem"), text);
        // The unreadable keys all log the same text, so a plain search would be satisfied by the
        // first row. Counting before and after shows that this row added exactly one line.
        const size_t before = keyLessLines();
        EXPECT_EQ(DecodeUidWithPublicKey(token, uid), -1);
        EXPECT_EQ(keyLessLines(), before + 1);
    }
    // A missing file is reported by a different log text than an unreadable key, though the result
    // is -1 in both cases.
    std::filesystem::remove(Work("formal_pub.pem"));
    EXPECT_EQ(DecodeUidWithPublicKey(token, uid), -1);
    EXPECT_NE(MainLog().find("open formal_pub.pem"), std::string::npos);
    EXPECT_EQ(uid, "");
}

// A key file saved on Windows, with a note above the key, still reads.
TEST_F(UidKeyTest, KeyWithCarriageReturnsAndANoteReads) {
    std::string key = qvtest::ReadFile(Keys().publicKey).value_or("");
    std::string crlf = "station key\r\n";
    // Each line break becomes a carriage return and a line break, so the reader has to cope with
    // the extra character at the end of the armour lines as well as in the body.
    for (const char c : key) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    qvtest::WriteFile(Work("formal_pub.pem"), crlf);
    std::string uid;
    EXPECT_EQ(DecodeUidWithPublicKey(Token("QVID0001:86001:pw123"), uid), 20);
    EXPECT_EQ(uid, "QVID0001:86001:pw123");
}

// wolfSSL exports a few OpenSSL names without prefix; loaded locally it
// must not take them over from libssl, which libcurl's TLS uses.
TEST_F(UidKeyTest, DecodingLeavesLibcurlTlsToLibssl) {
    std::string uid;
    // The decode must come first, because it makes sure wolfSSL has been used in this process
    // before the symbol lookup and the TLS request below.
    ASSERT_GT(DecodeUidWithPublicKey(Token("QVID0001:86001:pw123"), uid), 0);
    // RTLD_DEFAULT searches the global scope in load order, and dladdr then names the library that
    // provided the address. Were wolfSSL loaded globally, its function of the same name could be
    // found here.
    void* symbol = dlsym(RTLD_DEFAULT, "SSL_SESSION_set1_id");
    ASSERT_NE(symbol, nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(symbol, &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("libssl"), std::string::npos) << info.dli_fname;

    std::filesystem::create_directories(tmp_.Path("tls/www"));
    qvtest::TlsServer tls(tmp_.Path("tls"));
    ASSERT_TRUE(tls.Ok()) << tls.Error();
    ASSERT_TRUE(qvtest::WriteFile(tls.WwwFolder() + "/hello.txt", "hello"));
    const std::string url = tls.Url("hello.txt");  // https://127.0.0.1:<port>/hello.txt
    const size_t colon = url.rfind(':');
    qvcommon::HttpRequestSpec spec;
    spec.https = true;
    spec.caFile = tls.CaFile();
    spec.host = "127.0.0.1";
    // The last colon stands before the port, and stoi stops at the slash: from 4433/hello.txt it
    // reads 4433.
    spec.port = static_cast<uint16_t>(std::stoi(url.substr(colon + 1)));
    spec.target = "/hello.txt";
    qvcommon::HttpTransport transport(false);
    const qvcommon::HttpOutcome outcome = transport.Perform(spec);
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.body, "hello");
}

TEST_F(UidKeyTest, QueryCarriesTheFlagsOfTheBurnSwitches) {
    StartServer();
    server.Script("GET", kGetUid, {{200, AllocationReply("QVID0001")}});
    struct Case {
        // Filled by position: the first flag asks for the mac, the third for the wmac, and the
        // fifth or the sixth for the device code. With both of those set, deviceCode_flag is still
        // 1.
        BurnFlags flags;
        const char* mac;
        const char* wmac;
        const char* code;
    } const cases[] = {
        {BurnFlags{}, "0", "0", "0"},
        {BurnFlags{1, 0, 0, 0, 0, 0, 0}, "1", "0", "0"},
        {BurnFlags{0, 0, 1, 0, 0, 0, 0}, "0", "1", "0"},
        {BurnFlags{0, 0, 0, 0, 1, 0, 0}, "0", "0", "1"},
        {BurnFlags{0, 0, 0, 0, 0, 1, 0}, "0", "0", "1"},  // the RTMP SN is the device code
        {BurnFlags{1, 1, 1, 1, 1, 1, 1}, "1", "1", "1"},
    };
    for (const Case& c : cases) {
        // Clearing the log per row makes the count of one and entry 0 below refer to this row's
        // request.
        server.Log().Clear();
        UidAllocation out;
        EXPECT_EQ(GetUidFromServer(session, "A&b=1", out, c.flags), 1);
        ASSERT_EQ(server.Log().Count(), 1u);
        const camsim::Request request = server.Log().Snapshot()[0];
        EXPECT_EQ(request.Path(), "/ProductionApi/getUid");
        const factorysim::QueryPairs expected = {
            {"customer_id", "7"},  {"user_id", "U01"},         {"positions_id", "P02"},
            {"sn", "A&b=1"},       {"product_type", "1"},      {"mac_flag", c.mac},
            {"wmac_flag", c.wmac}, {"deviceCode_flag", c.code}};
        EXPECT_EQ(factorysim::DecodeQuery(request.target), expected);
    }
}

TEST_F(UidKeyTest, AllocationReplies) {
    StartServer();
    session.upload.server.bDecodeUid = 0;
    const BurnFlags all{1, 0, 1, 0, 1, 0, 0};
    const BurnFlags wirelessOnly{0, 0, 1, 0, 0, 0, 0};
    struct Case {
        const char* name;
        BurnFlags flags;
        std::string reply;
        int result;
        // Compared on failure too, since a failed call leaves behind what it had already read.
        UidAllocation expected;
    };
    UidAllocation full;
    full.uid = "QVID0001";
    // The server sends twelve hex digits, 0EA47D010203, and the stored form has colons. A value of
    // another length or one already in colon form is refused.
    full.mac = "0E:A4:7D:01:02:03";
    full.wmac = "0E:A4:7D:01:02:04";
    full.deviceCode = "DEVCODE00001";
    full.uid_number = 5;
    full.mac_number = 6;
    full.wmac_number = 7;
    full.deviceCode_number = 8;
    // The members are taken in the order uid, mac, wmac, device code, each followed by its number,
    // and reading stops at the first bad one. With wmac_number missing, wmac itself is already
    // stored, its number stays 0 and the device code is not reached.
    UidAllocation kept = full;
    kept.wmac_number = 0;
    kept.deviceCode = "";
    kept.deviceCode_number = 0;
    UidAllocation wirelessKept;
    wirelessKept.uid = "QVID0001";
    wirelessKept.uid_number = 5;
    wirelessKept.wmac = "0E:A4:7D:01:02:04";
    wirelessKept.wmac_number = 7;
    // Expected where the mac, wmac or device code itself is bad: the value is not stored, even in
    // part, and only the uid pair read before it remains.
    UidAllocation uidOnly;
    uidOnly.uid = "QVID0001";
    uidOnly.uid_number = 5;
    const Case cases[] = {
        {"everything", all, AllocationReply("QVID0001"), 1, full},
        {"without ack", all, "{" + AllocationReply("QVID0001").substr(13), -1, UidAllocation{}},
        {"members ignore case", wirelessOnly,
         R"({"ack":"200","data":{"UID":"QVID0001","Uid_Number":5,"WMAC":"0EA47D010204",)"
         R"("wmac_NUMBER":7}})",
         1, wirelessKept},
        {"wireless only needs no mac", wirelessOnly,
         R"({"ack":"200","data":{"uid":"QVID0001","uid_number":5,"wmac":"0EA47D010204",)"
         R"("wmac_number":7}})",
         1, wirelessKept},
        {"wmac_number missing keeps what came before", all,
         R"({"ack":"200","data":{"uid":"QVID0001","uid_number":5,"mac":"0EA47D010203",)"
         R"("mac_number":6,"wmac":"0EA47D010204"}})",
         -1, kept},
        {"uid_number not a number", all,
         R"({"ack":"200","data":{"uid":"QVID0001","uid_number":"5"}})", -1,
         [] {
             UidAllocation a;
             a.uid = "QVID0001";
             return a;
         }()},
        {"40-character mac refused", all,
         R"({"ack":"200","data":{"uid":"QVID0001","uid_number":5,"mac":")" + std::string(40, 'A') +
             R"(","mac_number":6}})",
         -1, uidOnly},
        {"mac not twelve hex digits", all,
         R"({"ack":"200","data":{"uid":"QVID0001","uid_number":5,"mac":"0EA47D0102",)"
         R"("mac_number":6}})",
         -1, uidOnly},
        {"wmac already in colon form", wirelessOnly,
         R"({"ack":"200","data":{"uid":"QVID0001","uid_number":5,"wmac":"0E:A4:7D:01:02:04",)"
         R"("wmac_number":7}})",
         -1, uidOnly},
        {"device code longer than its field", BurnFlags{0, 0, 0, 0, 1, 0, 0},
         R"({"ack":"200","data":{"uid":"QVID0001","uid_number":5,"deviceCode":")" +
             std::string(64, 'D') + R"(","deviceCode_number":8}})",
         -1, uidOnly},
        {"no data", all, R"({"ack":"200"})", -1, UidAllocation{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, replies scripted for an earlier row could still be in the queue.
        server.ClearScripts();
        server.Script("GET", kGetUid, {{200, c.reply}});
        UidAllocation out;
        EXPECT_EQ(GetUidFromServer(session, "SN001", out, c.flags), c.result);
        EXPECT_EQ(out.uid, c.expected.uid);
        EXPECT_EQ(out.mac, c.expected.mac);
        EXPECT_EQ(out.wmac, c.expected.wmac);
        EXPECT_EQ(out.deviceCode, c.expected.deviceCode);
        EXPECT_EQ(out.uid_number, c.expected.uid_number);
        EXPECT_EQ(out.mac_number, c.expected.mac_number);
        EXPECT_EQ(out.wmac_number, c.expected.wmac_number);
        EXPECT_EQ(out.deviceCode_number, c.expected.deviceCode_number);
    }
}

TEST_F(UidKeyTest, RefusedRequestIsTriedThreeTimes) {
    StartServer();
    server.Script("GET", kGetUid, {{200, R"({"ack":"500","data":{}})"}});
    UidAllocation out;
    EXPECT_EQ(GetUidFromServer(session, "SN001", out, BurnFlags{}), -1);
    // A refused ack is asked for again until three requests have gone out, and each attempt writes
    // its own error line, counted below.
    EXPECT_EQ(server.Log().Count(), 3u);
    const std::string log = MainLog();
    size_t lines = 0;
    for (size_t at = log.find("请求三码失败 ErrCode"); at != std::string::npos;
         at = log.find("请求三码失败 ErrCode", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 3u);
}

TEST_F(UidKeyTest, LongUidsAreDecodedWhenTheSwitchIsOn) {
    StartServer();
    const std::string plain32(32, 'U');
    // QVID0001:86001: has 15 characters and the filler 18, which makes 33, the shortest length
    // that is treated as a token.
    const std::string plain33 = "QVID0001:86001:" + std::string(18, 'p');
    ASSERT_EQ(plain33.size(), 33u);
    const std::string token = Token(plain33);
    struct Case {
        const char* name;
        int decodeSwitch;
        std::string served;
        std::string stored;
    } const cases[] = {
        {"32 characters stay", 1, plain32, plain32},
        {"33 characters are a token", 1, plain33, ""},  // not a token: decoding fails
        {"token decoded", 1, token, plain33},
        {"switch off", 0, token, token},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.upload.server.bDecodeUid = static_cast<uint8_t>(c.decodeSwitch);
        server.ClearScripts();
        server.Script("GET", kGetUid, {{200, AllocationReply(c.served)}});
        UidAllocation out;
        // The call returns 1 even when the token could not be decoded, and the uid is then empty.
        // A caller therefore has to check the uid as well as the result.
        EXPECT_EQ(GetUidFromServer(session, "SN001", out, BurnFlags{}), 1);
        EXPECT_EQ(out.uid, c.stored);
    }
    std::filesystem::remove(Work("formal_pub.pem"));
    server.ClearScripts();
    server.Script("GET", kGetUid, {{200, AllocationReply(token)}});
    UidAllocation out;
    // The last row of the table left the switch off, so it is turned on again to reach the missing
    // key file.
    session.upload.server.bDecodeUid = 1;
    EXPECT_EQ(GetUidFromServer(session, "SN001", out, BurnFlags{}), 1);
    EXPECT_EQ(out.uid, "");
}

TEST_F(UidKeyTest, SimulatedLineHandsOutSignedUids) {
    // The simulator signs with the private key that belongs to the station's public key, so the
    // token it hands out for this unit can be decoded. The test does not set bDecodeUid and relies
    // on the fixture having it on.
    ASSERT_TRUE(server.SetUidSigningKey(ServerKeyPem()));
    factorysim::Server::Unit unit;
    unit.sn = "SN001";
    unit.uid = "QVID0000001:860000000000001:Pw5ecret";
    unit.uidAsToken = true;
    unit.mac = "0EA47D010203";
    unit.wmac = "0EA47D010204";
    server.AddUnit(unit);
    StartServer();
    UidAllocation out;
    EXPECT_EQ(GetUidFromServer(session, "SN001", out, BurnFlags{1, 0, 1, 0, 0, 0, 0}), 1);
    EXPECT_EQ(out.uid, unit.uid);
    EXPECT_EQ(out.mac, "0E:A4:7D:01:02:03");
    EXPECT_EQ(out.wmac, "0E:A4:7D:01:02:04");
    // The last part of the UID must not appear in the log in clear, neither from the served reply
    // nor from the decoded value.
    EXPECT_EQ(MainLog().find("Pw5ecret"), std::string::npos);
    UidAllocation unknown;
    // An SN for which the server has no unit gives -1.
    EXPECT_EQ(GetUidFromServer(session, "SN002", unknown, BurnFlags{}), -1);
}

}  // namespace

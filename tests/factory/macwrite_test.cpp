// The camera's wireless MAC against camsim on port 80 of a loopback address
// of this test's own (the request ignores the camera's configured port),
// the colon form and the head check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "camsim/camera.h"
#include "factory_fixture.h"
#include "production/macwrite.h"

namespace factorytest {
namespace {

// Sends the write and read requests for the wireless MAC to a simulated HTTP camera and checks
// both the request that arrives and the verdict on the scripted reply. The camera fixture starts a
// server with a login for each test, and a test installs one reply before it calls. The colon
// formatter needs neither a camera nor a session. The head check works from the settings file and
// one session switch, so its fixture starts no camera.
constexpr char kMac[] = "aa:bb:cc:00:11:22";
// Compared byte for byte with what the camera receives, so the tabs and bare line feeds are part
// of the expectation.
constexpr char kBody[] = "{\n\t\"Wireless\":\t\"aa:bb:cc:00:11:22\"\n}";

// ctest runs tests in parallel processes: each gets its own address.
std::string OwnLoopbackAddress() {
    // Moves on with each call, so the next test in the same process gets another address than the
    // one just closed.
    static int serial = 0;
    const int pid = static_cast<int>(::getpid());
    // Process 1234 with serial 0 gives 1234 % 250 = 234 and 1 + (4 + 0) % 250 = 5, so
    // 127.81.234.5. The last number stays within 1 to 250.
    return "127.81." + std::to_string(pid % 250) + "." +
           std::to_string(1 + (pid / 250 + serial++) % 250);
}

class MacWriteTest : public FactoryTest {
  protected:
    void SetUp() override {
        FactoryTest::SetUp();
        ip_ = OwnLoopbackAddress();
        camera_.SetAuth(camsim::AuthPolicy::Require("admin", "cam-dummy-pw"));
        const int rc = camera_.Start(ip_, 80);
        // Without the right to open port 80 the test is skipped and not failed. The skip leaves
        // SetUp and the test body does not run, but TearDown does, so Stop is also called on a
        // camera that never started.
        if (rc == EACCES || rc == EPERM) {
            GTEST_SKIP() << "binding port 80 needs root (the SetMAC request always uses 80)";
        }
        ASSERT_EQ(rc, 0);
        // Must equal the login the camera demands above, or requests are turned away before the
        // scripted reply is used.
        session.fields.cameraUser = "admin";
        session.fields.cameraPassword = "cam-dummy-pw";
    }
    void TearDown() override {
        camera_.Stop();
        FactoryTest::TearDown();
    }
    // Clears the old routes first, so only this method and reply are in force and a reply from an
    // earlier row cannot answer.
    void Answer(const char* method, camsim::Reply reply) {
        camera_.ClearRoutes();
        camera_.AddRoute(camsim::Route::Scripted(method, kSetMacPath, {std::move(reply)}));
    }

    std::string ip_;
    camsim::Camera camera_;
};

TEST_F(MacWriteTest, SetMacSendsTheBodyAndJudgesTheReply) {
    struct Case {
        const char* name;
        camsim::Reply reply;
        bool ok;
    };
    // Success needs the value "Success" in exactly that case and the same MAC sent back, compared
    // without case. Member names may differ in case. A reply that lacks the MAC counts as failure
    // even with "Success", because nothing confirms what was written.
    const Case cases[] = {
        {"confirmed in other case",
         camsim::Reply::Json("{\"Result\":\"Success\",\"Wireless\":\"AA:BB:CC:00:11:22\"}"), true},
        {"member names in other case",
         camsim::Reply::Json("{\"result\":\"Success\",\"wireless\":\"aa:bb:cc:00:11:22\"}"), true},
        {"result in lower case",
         camsim::Reply::Json("{\"Result\":\"success\",\"Wireless\":\"aa:bb:cc:00:11:22\"}"), false},
        {"no Wireless", camsim::Reply::Json("{\"Result\":\"Success\"}"), false},
        {"another MAC",
         camsim::Reply::Json("{\"Result\":\"Success\",\"Wireless\":\"aa:bb:cc:00:11:23\"}"), false},
        {"refused", camsim::Reply::Text(401, "denied"), false},
        {"not JSON", camsim::Reply::Text(200, "<html>ok</html>"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer("PUT", c.reply);
        // Emptied for each row, so that the count of 1 below means one request per call, with no
        // second try after a refusal.
        camera_.Log().Clear();
        EXPECT_EQ(SetWirelessMac(session, ip_, kMac), c.ok);
        ASSERT_EQ(camera_.Log().Count(), 1u);
        const camsim::Request r = camera_.Log().Snapshot()[0];
        EXPECT_EQ(r.method, "PUT");
        EXPECT_EQ(r.target, kSetMacPath);
        EXPECT_EQ(r.body, kBody);
        // The login goes out with the very first request, without waiting for the camera to ask
        // for it.
        EXPECT_EQ(r.HeaderValue("Authorization").value_or(""),
                  "Basic YWRtaW46Y2FtLWR1bW15LXB3");  // admin:cam-dummy-pw
    }
}

TEST_F(MacWriteTest, SetMacLogsRequestAndReplyWhateverTheOutcome) {
    // HTTP status 200 with a failed result: the log must show both, as the status alone would look
    // like success.
    Answer("PUT", camsim::Reply::Json("{\"Result\":\"Failed\"}"));
    EXPECT_FALSE(SetWirelessMac(session, ip_, kMac));
    EXPECT_NE(MainLog().find("] 0 = 请求烧录无线MAC，url：/NetSdk/Factory?cmd=SetMAC，content："
                             "{\r\n\t\"Wireless\":\t\"aa:bb:cc:00:11:22\"\r\n}，ret：200，"
                             "result：{\"Result\":\"Failed\"}\r\n"),
              std::string::npos);
    // The request carries the login, so this guards against the password reaching the log in plain
    // text.
    EXPECT_EQ(MainLog().find("cam-dummy-pw"), std::string::npos);
}

// The camera would accept a request here, so a count of zero shows that the call stopped before
// sending.
TEST_F(MacWriteTest, EmptyMacSendsNothing) {
    EXPECT_FALSE(SetWirelessMac(session, ip_, ""));
    EXPECT_EQ(camera_.Log().Count(), 0u);
}

TEST_F(MacWriteTest, GetMacReadsWirelessOrKeepsTheOutText) {
    Answer("GET", camsim::Reply::Json("{\"wireless\":\"0E:A4:7D:01:02:03\"}"));
    std::string mac = "before";
    EXPECT_TRUE(GetWirelessMac(session, ip_, mac));
    EXPECT_EQ(mac, "0E:A4:7D:01:02:03");
    // Each reply fails at another point: no Wireless member, a number where text is needed, an
    // HTTP error, and a body that is not JSON.
    const camsim::Reply failures[] = {
        camsim::Reply::Json("{\"Result\":\"Success\"}"),
        camsim::Reply::Json("{\"Wireless\":12}"),
        camsim::Reply::Text(404, "none"),
        camsim::Reply::Text(200, "garbage"),
    };
    for (const camsim::Reply& reply : failures) {
        SCOPED_TRACE(reply.body);
        Answer("GET", reply);
        // Set again for each row, so an overwrite by one failing reply cannot be hidden by or
        // blamed on another.
        mac = "before";
        EXPECT_FALSE(GetWirelessMac(session, ip_, mac));
        EXPECT_EQ(mac, "before");
    }
    EXPECT_EQ(MainLog().find("NetSdk"), std::string::npos);  // nothing logged
}

TEST(FormatMacColons, PairsJoinedByColons) {
    // A colon goes in after a pair only if at least two characters follow. "ABCDE" therefore
    // becomes "AB:CDE", with the odd character joined to the last pair, and "ABC" stays whole.
    const std::pair<const char*, const char*> cases[] = {
        {"0EA47D010203", "0E:A4:7D:01:02:03"},
        {"0ea47d010203", "0e:a4:7d:01:02:03"},
        {"ABC", "ABC"},
        {"ABCD", "AB:CD"},
        {"ABCDE", "AB:CDE"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(FormatMacColons(in), out);
    }
}

class MacHeadTest : public FactoryTest {};

// A wrong head burned into one-time memory cannot be undone: only the
// configured heads pass, and an empty head admits nothing by itself.
TEST_F(MacHeadTest, AdmitsOnlyConfiguredHeads) {
    struct Case {
        const char* head1;  // nullptr: key missing
        const char* head2;
        const char* mac;
        int result;
    };
    // Missing keys and empty keys differ: with both missing a built-in head still applies and
    // refuses 11:22:33, with both empty that MAC passes. It also passes when both heads are short,
    // "0E:A4" and "0a"; one full head of eight characters is enough to refuse it. Case is ignored,
    // and a MAC shorter than the head is refused.
    const Case cases[] = {
        {"0E:A4:7D", "0a:6e:c3", "0a:6E:C3:01:02:03", 0},
        {"0E:A4:7D", "0a:6e:c3", "0e:a4:7d:01:02:03", 0},
        {"0E:A4:7D", "0a:6e:c3", "11:22:33:44:55:66", -1},
        {nullptr, nullptr, "0E:A4:7D:00:00:01", 0},
        {nullptr, nullptr, "11:22:33:44:55:66", -1},
        {"", "", "11:22:33:44:55:66", 0},
        {"0E:A4", "0a", "11:22:33:44:55:66", 0},
        {"", "0a:6e:c3", "11:22:33:44:55:66", -1},
        {"", "0a:6e:c3", "0A:6E:C3:00:00:01", 0},
        {"0E:A4", "0a:6e:c3", "0e:a4:11:22:33:44", 0},  // a short head 1 still counts
        {"0E:A4", "0a:6e:c3", "0e:a5:11:22:33:44", -1},
        {"0E:A4:7D", "", "0E:A4", -1},
    };
    session.fields.wifiMacItem = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mac);
        // A null value deletes the key, so a head written by an earlier row does not remain in
        // force.
        ASSERT_TRUE(pl::WritePrivateProfileString("IPCChecParam", "sdovbeginmac", c.head1,
                                                  IniPath().c_str()));
        ASSERT_TRUE(pl::WritePrivateProfileString("IPCChecParam", "sdovbeginmac2", c.head2,
                                                  IniPath().c_str()));
        EXPECT_EQ(CheckWirelessMacHead(session, c.mac), c.result);
    }
}

TEST_F(MacHeadTest, SwitchOffAdmitsWithoutReading) {
    // The head would refuse this MAC: with the item off it is not consulted.
    SetIni("IPCChecParam", "sdovbeginmac", "0E:A4:7D");
    // The switch is the only thing that lets this MAC through, since the configured head is a full
    // one that does not match.
    session.fields.wifiMacItem = false;
    EXPECT_EQ(CheckWirelessMacHead(session, "11:22:33:44:55:66"), 0);
}

}  // namespace
}  // namespace factorytest

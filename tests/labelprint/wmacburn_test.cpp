// The wireless-MAC burn end to end: the allocation and the notice against
// factorysim, the burn and read-back against camsim on port 80 of a
// loopback address of this test's own (the camera's factory interface
// listens there whatever its configured port).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "camsim/camera.h"
#include "labelprint_fixture.h"
#include "pl/win.h"
#include "production/macwrite.h"
#include "production/wmacburn.h"

namespace labeltest {
namespace {

// Runs BurnSeparateWmac along its whole chain: the server allots a MAC from the batch, its head is
// compared with sdovbeginmac, the camera is written by PUT and read back by GET, and the server
// gets a notice of the result. The fixture sets up both simulators so that this chain succeeds;
// the tests then break one link and check the operator's text, the session's MAC and which
// requests got out. Pool, routes, scripts and logs keep their state between calls, so repeated
// calls must renew them. The WmacReply tests hand reply texts straight to the parsers and need
// neither simulator.
constexpr char kBatch[] = "B&1";
// The fixed start of the mismatch box; the MAC, the batch and the configured heads follow it.
constexpr char kMismatchHead[] =
    "下载的无线MAC 与 无线MAC校验头 不一致，请确认无线MAC是否上传错了 或 无线MAC校验 输入错误! "
    "\r\n\r\n无线MAC：";

// ctest runs tests in parallel processes: each gets its own address.
std::string OwnLoopbackAddress() {
    // Moves on with each call, so successive tests in one process do not get the same address
    // again straight away.
    static int serial = 0;
    const int pid = static_cast<int>(::getpid());
    return "127.82." + std::to_string(pid % 250) + "." +
           std::to_string(1 + (pid / 250 + serial++) % 250);
}

class WmacBurnTest : public LabelTest {
  protected:
    void SetUp() override {
        LabelTest::SetUp();
        StartServer();
        address_ = OwnLoopbackAddress();
        const int rc = camera_.Start(address_, 80);
        // Only missing permission skips the test. Another error, such as an address already in
        // use, goes on to the assertion below and fails it.
        if (rc == EACCES || rc == EPERM) {
            GTEST_SKIP() << "binding port 80 needs root (the camera's MAC requests always use 80)";
        }
        ASSERT_EQ(rc, 0);
        s.fields.serialNumber = "CAM 0001";
        // An old value that differs from the pool's addresses, so a test can tell whether the
        // session's MAC was replaced.
        s.fields.wirelessMac = "00:00:00:00:00:01";
        s.label.cameraAddress = address_;
        s.label.wmacBatch = kBatch;
        // The first head matches the pool's addresses although it is in lower case and the
        // allotted MAC is turned into upper case.
        SetIni("IPCChecParam", "sdovbeginmac", "0e:a4:7d,11:22:33");
        // Addresses are handed out in this order, and each successful allocation uses one up, even
        // if the burn then fails. The bare twelve digits are the form the allocation reply must
        // have.
        server.AddWmacPool(kBatch, {"0ea47d010203", "0ea47d010204"});
        CameraAnswers("{\"Result\":\"Success\",\"Wireless\":\"0E:A4:7D:01:02:03\"}",
                      "{\"Wireless\":\"0e:a4:7d:01:02:03\"}");
    }
    // googletest also calls this after a SetUp that skipped or failed, so Stop can be reached with
    // a camera that never started.
    void TearDown() override {
        camera_.Stop();
        LabelTest::TearDown();
    }

  public:
    void CameraAnswers(const std::string& put, const std::string& get) {
        // The write and the read-back share one path and differ only in method. The old routes go
        // first so that their answers cannot serve the next call.
        camera_.ClearRoutes();
        camera_.AddRoute(camsim::Route::Scripted("PUT", kSetMacPath, {camsim::Reply::Json(put)}));
        camera_.AddRoute(camsim::Route::Scripted("GET", kSetMacPath, {camsim::Reply::Json(get)}));
    }
    // The result values of the notices the server received.
    std::vector<std::string> NoticeResults() {
        std::vector<std::string> results;
        for (const camsim::Request& r : server.Log().Snapshot()) {
            if (r.target.find("wmacBurnNotify") != std::string::npos) {
                for (const auto& [name, value] : factorysim::DecodeQuery(r.target)) {
                    if (name == "result") {
                        results.push_back(value);
                    }
                }
            }
        }
        return results;
    }
    size_t CameraPuts() {
        size_t n = 0;
        for (const camsim::Request& r : camera_.Log().Snapshot()) {
            // The read-back GET is in the same log and must not count as a burn.
            n += r.method == "PUT" ? 1 : 0;
        }
        return n;
    }

    std::string address_;
    camsim::Camera camera_;
    std::string mac_;
    std::string error_;
};

TEST_F(WmacBurnTest, VerifiedBurnIsReportedAndBecomesTheSessionsMac) {
    EXPECT_TRUE(BurnSeparateWmac(s, mac_, error_));
    EXPECT_EQ(mac_, "0E:A4:7D:01:02:03");
    EXPECT_EQ(error_, "");
    // The read-back in lower case counts as equal; the session keeps it in
    // upper case.
    EXPECT_EQ(s.fields.wirelessMac, "0E:A4:7D:01:02:03");
    // A verified burn writes the camera once. The PUT is also the first request in its log, which
    // the next check relies on.
    ASSERT_EQ(CameraPuts(), 1u);
    EXPECT_NE(camera_.Log().Snapshot()[0].body.find("\"0E:A4:7D:01:02:03\""), std::string::npos);

    const std::vector<camsim::Request> requests = server.Log().Snapshot();
    // One allocation and one notice, in that order.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target,
              "/ProductionApi/distributeWmac?customer_id=10&user_id=20150307&positions_id=P00001"
              "&product_type=1&batch_num=B%261");
    for (const camsim::Request& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_FALSE(r.HeaderValue("Authorization").has_value());
        EXPECT_FALSE(r.HeaderValue("Content-Type").has_value());
    }
    const std::vector<factorysim::Record> notices = server.BurnNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].Value("wmac"), "0E:A4:7D:01:02:03");
    // 1 reports a verified burn; the failure table below expects 0 when the camera refuses or the
    // read-back is wrong.
    EXPECT_EQ(notices[0].Value("result"), "1");
    EXPECT_EQ(notices[0].Value("describe"), "{\"sn\":\"CAM 0001\"}");
    EXPECT_TRUE(StatusHas("无线MAC烧录成功"));
    EXPECT_TRUE(StatusHas("上传无线MAC烧录结果成功"));
    EXPECT_TRUE(LogHas("0 = 单独分配 无线MAC成功：0E:A4:7D:01:02:03，批次号：B&1"));
    EXPECT_TRUE(
        LogHas("0 = 复检烧录的无线MAC，批次号：B&1，服务器无线MAC：0E:A4:7D:01:02:03，"
               "设备无线MAC：0e:a4:7d:01:02:03"));

    // A second call (a retest) takes the next address of the batch.
    CameraAnswers("{\"Result\":\"Success\",\"Wireless\":\"0E:A4:7D:01:02:04\"}",
                  "{\"Wireless\":\"0E:A4:7D:01:02:04\"}");
    // The pool's second address is now allotted, so the camera had to be given new answers: a
    // read-back still ending in 03 would count as a mismatch.
    EXPECT_TRUE(BurnSeparateWmac(s, mac_, error_));
    EXPECT_EQ(mac_, "0E:A4:7D:01:02:04");
}

// Each way the step fails: the operator's text, and what reached the
// camera and the server.
TEST_F(WmacBurnTest, FailuresKeepTheirFirstText) {
    struct Case {
        const char* name;
        std::function<void(WmacBurnTest&)> setup;
        const char* error;
        size_t puts;
        int noticeResult;  // -1: no notice
        const char* log;
    };
    // In the first five rows no MAC is obtained, so nothing is written to the camera and no notice
    // is sent. In the last four the camera has received its PUT, and the server must hear of the
    // failure as result 0.
    const Case cases[] = {
        {"batch used up",
         [](WmacBurnTest& t) {
             t.server.Script("POST", "ProductionApi/distributeWmac", {{200, "{\"ack\":\"530\"}"}});
         },
         "无线MAC已用完 (530)", 0, -1,
         "请求单独分配 无线MAC失败，上传的无线MAC已用完，错误码：530"},
        {"no MAC in the data",
         [](WmacBurnTest& t) {
             // An ack of 200 is not enough: without a wmac in the data the allocation fails.
             t.server.Script("POST", "ProductionApi/distributeWmac",
                             {{200, "{\"ack\":\"200\",\"data\":{}}"}});
         },
         "请求无线MAC失败", 0, -1, "请求单独分配 无线MAC失败，MAC是空的"},
        {"other ack",
         [](WmacBurnTest& t) {
             t.server.Script("POST", "ProductionApi/distributeWmac", {{200, "{\"ack\":\"501\"}"}});
         },
         "请求无线MAC失败 (501)", 0, -1, "请求单独分配 无线MAC失败，错误码：501"},
        {"server error",
         [](WmacBurnTest& t) {
             // An HTTP failure puts no code in the operator's text, whereas the unexpected ack
             // above adds (501).
             t.server.Script("POST", "ProductionApi/distributeWmac", {{500, "down"}});
         },
         "请求无线MAC失败", 0, -1, "请求单独分配 无线MAC失败"},
        {"server silent", [](WmacBurnTest& t) { t.server.SetSilent(true); }, "请求无线MAC失败", 0,
         -1, "请求单独分配 无线MAC失败"},
        {"camera refuses",
         [](WmacBurnTest& t) { t.CameraAnswers("{\"Result\":\"Failed\"}", "{}"); },
         "无线MAC烧录失败", 1, 0, "无线MAC烧录失败：0E:A4:7D:01:02:03"},
        {"camera refuses and so does the server",
         [](WmacBurnTest& t) {
             t.CameraAnswers("{\"Result\":\"Failed\"}", "{}");
             // The refused notice is only logged; the operator still sees the first failure, that
             // of the burn.
             t.server.Script("POST", "ProductionApi/wmacBurnNotify", {{200, "{\"ack\":\"500\"}"}});
         },
         "无线MAC烧录失败", 1, 0, "上传 无线MAC烧录结果 失败：0E:A4:7D:01:02:03"},
        {"read back another MAC",
         [](WmacBurnTest& t) {
             // The camera claims success with the right MAC, so only the read-back reveals the
             // wrong one.
             t.CameraAnswers("{\"Result\":\"Success\",\"Wireless\":\"0E:A4:7D:01:02:03\"}",
                             "{\"Wireless\":\"0E:A4:7D:09:09:09\"}");
         },
         "烧录后复检无线MAC不匹配", 1, 0, "复检烧录的无线MAC不匹配：0E:A4:7D:01:02:03"},
        {"read back nothing",
         [](WmacBurnTest& t) {
             t.CameraAnswers("{\"Result\":\"Success\",\"Wireless\":\"0E:A4:7D:01:02:03\"}", "{}");
         },
         "复检烧录的无线MAC失败", 1, 0, "复检烧录的无线MAC失败：0E:A4:7D:01:02:03"},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset session has to be given its serial, old MAC, camera address and batch again
        // before the call.
        ResetSession();
        s.fields.serialNumber = "CAM 0001";
        s.fields.wirelessMac = "00:00:00:00:00:01";
        s.label.cameraAddress = address_;
        // A batch of its own per row, so each row's address is the first.
        s.label.wmacBatch = "row" + std::to_string(++row);
        // Removes what earlier rows did to the server. Without it the silent server would also
        // stop the camera rows that follow, before they reach the camera.
        server.ClearScripts();
        server.SetSilent(false);
        server.AddWmacPool(s.label.wmacBatch, {"0ea47d010203"});
        CameraAnswers("{\"Result\":\"Success\",\"Wireless\":\"0E:A4:7D:01:02:03\"}",
                      "{\"Wireless\":\"0E:A4:7D:01:02:03\"}");
        // Both logs start empty, so the PUT and notice counts belong to this row alone.
        camera_.Log().Clear();
        server.Log().Clear();
        // Runs last so that its answers replace the working defaults set just above.
        c.setup(*this);
        // Shows that a failure replaces old text instead of leaving it or adding to it.
        error_ = "stale";
        EXPECT_FALSE(BurnSeparateWmac(s, mac_, error_));
        EXPECT_EQ(error_, c.error);
        EXPECT_EQ(CameraPuts(), c.puts);
        const std::vector<std::string> notices = NoticeResults();
        if (c.noticeResult < 0) {
            EXPECT_TRUE(notices.empty());
        } else {
            EXPECT_EQ(notices, std::vector<std::string>{std::to_string(c.noticeResult)});
        }
        EXPECT_TRUE(LogHas(std::string("0 = ") + c.log));
        // A burn that was not verified must not change the session's MAC.
        EXPECT_EQ(s.fields.wirelessMac, "00:00:00:00:00:01");
    }
}

TEST_F(WmacBurnTest, HeadMismatchAsksTheOperatorAndBurnsNothing) {
    // An empty head list is a mismatch too; it does not switch the check off.
    for (const char* heads : {"", "11:22:33,AA:BB:CC"}) {
        SCOPED_TRACE(heads);
        SetIni("IPCChecParam", "sdovbeginmac", heads);
        ClearBoxes();
        camera_.Log().Clear();
        // Each pass uses up one of the pool's two addresses, so the expected text takes the MAC
        // from mac_, which is filled in even though the call fails.
        EXPECT_FALSE(BurnSeparateWmac(s, mac_, error_));
        EXPECT_EQ(error_, "下载的无线MAC错误");
        const std::vector<records::Box> boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        // The box prints the heads with a comma after them, so the empty list shows as a lone
        // comma.
        EXPECT_EQ(boxes[0].text, std::string(kMismatchHead) + mac_ +
                                     "，批次号：B&1\r\n无线MAC校验头：" + std::string(heads) + ",");
        EXPECT_EQ(camera_.Log().Count(), 0u);
    }
    // A head mismatch ends the step before the camera is involved, and the server gets no notice
    // for the allotted address.
    EXPECT_TRUE(server.BurnNotices().empty());
}

// The session owns the mismatch box (the main window's flow shows its boxes
// by the main window); nothing goes around it.
TEST_F(WmacBurnTest, HeadMismatchBoxIsTheSessions) {
    class OwnBoxes : public LabelSession {
      public:
        int Box(std::string_view text, std::string_view, unsigned) const override {
            // Box is const, hence the mutable list. The text is copied because a string_view does
            // not own its characters.
            texts.emplace_back(text);
            return pl::IDOK;
        }
        mutable std::vector<std::string> texts;
    };
    OwnBoxes session;
    // The new session needs the camera address, batch and ids that SetUp gave to s.
    session.fields = s.fields;
    session.label = s.label;
    SetIni("IPCChecParam", "sdovbeginmac", "11:22:33");
    ClearBoxes();
    EXPECT_FALSE(BurnSeparateWmac(session, mac_, error_));
    EXPECT_EQ(error_, "下载的无线MAC错误");
    ASSERT_EQ(session.texts.size(), 1u);
    // rfind from position 0 finds the text only at the very start, so this is a prefix check.
    EXPECT_EQ(session.texts[0].rfind(kMismatchHead, 0), 0u);
    // The shared box record stays empty, which shows that the box went through the session's own
    // override.
    EXPECT_TRUE(Boxes().empty());
}

// The notice's describe is JSON whatever the camera's serial holds.
TEST_F(WmacBurnTest, NoticeDescribeKeepsTheSerialWhole) {
    // The serial is CAM "7"\x. Its quotes and backslash must be escaped in the JSON and then
    // survive the query encoding, since the record holds the decoded value.
    s.fields.serialNumber = "CAM \"7\"\\x";
    EXPECT_TRUE(BurnSeparateWmac(s, mac_, error_));
    const std::vector<factorysim::Record> notices = server.BurnNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].Value("describe"), "{\"sn\":\"CAM \\\"7\\\"\\\\x\"}");
}

// The burn is verified, only the notice is refused: the camera already
// carries the new MAC, and so does the session.
TEST_F(WmacBurnTest, RefusedNoticeAfterAVerifiedBurn) {
    server.Script("POST", "ProductionApi/wmacBurnNotify", {{200, "{\"ack\":\"500\"}"}});
    // False does not mean the camera is unchanged: the session has already taken the new MAC.
    EXPECT_FALSE(BurnSeparateWmac(s, mac_, error_));
    EXPECT_EQ(error_, "上传无线MAC烧录结果失败(500)");
    EXPECT_EQ(s.fields.wirelessMac, "0E:A4:7D:01:02:03");
    EXPECT_TRUE(LogHas("0 = 上传无线MAC烧录结果失败，错误码：500"));

    server.Script("POST", "ProductionApi/wmacBurnNotify", {{503, "busy"}});
    // This call is allotted the second address, so the camera must confirm that one to get as far
    // as the notice.
    CameraAnswers("{\"Result\":\"Success\",\"Wireless\":\"0E:A4:7D:01:02:04\"}",
                  "{\"Wireless\":\"0E:A4:7D:01:02:04\"}");
    EXPECT_FALSE(BurnSeparateWmac(s, mac_, error_));
    // When the HTTP request itself fails, its status stands in the place where the refused ack
    // stood, 503 instead of 500.
    EXPECT_EQ(error_, "上传无线MAC烧录结果失败(503)");
}

// The notice's acknowledgement is a text; an array or object whose printed
// form holds "200" between quotes is no acceptance.
TEST(WmacReply, NoticeAckIsAText) {
    // The key is matched without regard to case, and the value is returned unjudged, so 500 comes
    // back as it is. The number 200 gives an empty text, unlike an allocation reply, where 530
    // counts as a number too.
    const std::pair<const char*, const char*> cases[] = {
        {"{\"ack\":\"200\"}", "200"},  {"{\"ACK\":\"500\"}", "500"}, {"{\"ack\":[\"200\"]}", ""},
        {"{\"ack\":{\"200\":1}}", ""}, {"{\"ack\":200}", ""},        {"<html>200</html>", ""},
    };
    for (const auto& [reply, ack] : cases) {
        EXPECT_EQ(ReadReplyAck(reply), ack) << reply;
    }
}

TEST(WmacReply, AllocationReplies) {
    struct Case {
        const char* reply;
        int result;
        const char* mac;
        const char* error;
    };
    // The data must be a string of twelve bare hexadecimal digits: ten, fourteen, a g among them
    // or an address already written with colons are all refused. The accepted 0ea47d010203 comes
    // back as 0E:A4:7D:01:02:03.
    const Case cases[] = {
        {"{\"ack\":\"200\",\"data\":{\"wmac\":\"0ea47d010203\"}}", 0, "0E:A4:7D:01:02:03", ""},
        {"{\"ack\":\"530\"}", -1, "", "无线MAC已用完 (530)"},
        {"{\"ack\":530}", -1, "", "无线MAC已用完 (530)"},
        {"{\"ack\":\"200\",\"data\":{\"wmac\":12}}", -1, "", "请求无线MAC失败"},
        // Only twelve hexadecimal digits make an address for fuse memory.
        {"{\"ack\":\"200\",\"data\":{\"wmac\":\"0ea47d0102\"}}", -1, "", "请求无线MAC失败"},
        {"{\"ack\":\"200\",\"data\":{\"wmac\":\"0ea47d01020304\"}}", -1, "", "请求无线MAC失败"},
        {"{\"ack\":\"200\",\"data\":{\"wmac\":\"0ea47d01020g\"}}", -1, "", "请求无线MAC失败"},
        {"{\"ack\":\"200\",\"data\":{\"wmac\":\"0E:A4:7D:01:02:03\"}}", -1, "", "请求无线MAC失败"},
        {"{\"ack\":\"200\"}", -1, "", "请求无线MAC失败"},
        {"not json", -1, "", "请求无线MAC失败"},
        {"", -1, "", "请求无线MAC失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // The MAC starts as x so that the failing rows prove it is emptied and no earlier address
        // can be taken for an allotted one.
        std::string mac = "x", error, log;
        EXPECT_EQ(ReadDistributeReply(c.reply, mac, error, log), c.result);
        EXPECT_EQ(mac, c.mac);
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace labeltest

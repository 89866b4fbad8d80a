// ICCID/IMEI upload to the factory server and the camera's Tuya identity.
#include "production/iccid.h"

#include <gtest/gtest.h>

#include "burn_fixture.h"
#include "factorysim/server.h"

namespace {

using burntest::BurnTest;

// Runs the ICCID/IMEI upload against the simulated factory server and the Tuya identity query
// against a simulated camera. A test starts its simulator, scripts a reply where it needs a
// particular one, and calls the production function with the fixture's session. The outcome is
// judged by the return value, the output strings, the marks and status texts left in the session,
// and the main log. The last test feeds reply text straight to ReadTuyaReply.
TEST_F(BurnTest, IccidUploadSendsEachValueEncodedOnce) {
    StartServer();
    session.iccidUploadError = "old";
    // The values hold characters that have a meaning in a URL. Sent raw, A&b=1 would split into
    // deviceId=A and b=1; encoded twice, 86%01 would come back from DecodeQuery as 86%2501.
    EXPECT_TRUE(UploadIccidImei(session, "A&b=1", "8986 0012", "86%01"));
    EXPECT_EQ(session.iccidUploadMark, 1);
    EXPECT_EQ(session.iccidUploadError, "");
    ASSERT_EQ(server.Log().Count(), 1u);
    const camsim::Request request = server.Log().Snapshot()[0];
    EXPECT_EQ(request.Path(), "/OldProductionApi/uploadIccidDeviceId");
    const factorysim::QueryPairs expected = {{"customerId", "7"},    {"userId", "U01"},
                                             {"positionId", "P02"},  {"deviceId", "A&b=1"},
                                             {"iccid", "8986 0012"}, {"imei", "86%01"}};
    EXPECT_EQ(factorysim::DecodeQuery(request.target), expected);
    EXPECT_NE(MainLog().find("上传ICCID IMEI成功 ID:A&b=1, ICCID:8986 0012, IMEI:86%01"),
              std::string::npos);
}

TEST_F(BurnTest, IccidUploadRefusedByServerFails) {
    StartServer();
    // The refusal sits in the body of an HTTP 200 reply, so ack has to be read as well as the
    // status. The log then gives httpcode:-1, and iccidUploadMark is 1 just as after a success;
    // iccidUploadError tells the two apart.
    server.Script("GET", "OldProductionApi/uploadIccidDeviceId", {{200, "{\"ack\":\"530\"}"}});
    EXPECT_FALSE(UploadIccidImei(session, "ID1", "ICC", "IMEI"));
    EXPECT_EQ(session.iccidUploadMark, 1);
    EXPECT_EQ(session.iccidUploadError, "ICCID IMEI 上传服务器失败");
    EXPECT_TRUE(ShowedStatus("ICCID IMEI 上传服务器失败,请重试"));
    EXPECT_NE(
        MainLog().find("上传ICCID IMEI失败，http请求错误，httpcode:-1，result:{\"ack\":\"530\"}"
                       "，ID:ID1, ICCID:ICC, IMEI:IMEI"),
        std::string::npos);
}

// The query goes to the HTTP port the camera was found on, not always 80.
TEST_F(BurnTest, TuyaIdentityQueryAsksTheCamerasOwnPort) {
    camsim::Camera camera;
    camera.SetAuth(camsim::AuthPolicy::Require("admin", "cam-pass"));
    camera.AddRoute(camsim::Route::Scripted(
        "GET", kTuyaDeviceInfoPath,
        {camsim::Reply::Json(R"({"userKey":"RTMPKEY123456","qrcodeUrl":"https://q.example/x"})")}));
    // Port 0 lets the system pick a free port, which the session learns through PortText below.
    ASSERT_EQ(camera.Start("127.0.0.1", 0), 0);
    session.upload.cameraAddress = "127.0.0.1";
    session.upload.cameraPort = camera.PortText();
    std::string link, key;
    EXPECT_TRUE(GetTUYAIpcSN(session, link, key));
    EXPECT_EQ(key, "RTMPKEY123456");
    camera.Stop();
}

struct TuyaCase {
    const char* name;
    int status;
    const char* body;
    bool ok;
    const char* rtmpSn;
    const char* qrLink;
    const char* status_line;  // "" when none
    const char* logLine;
};

TEST_F(BurnTest, TuyaIdentityQueryJudgesTheCamera) {
    QV_START_CAMERA_OR_SKIP();
    // userKey is read before qrcodeUrl, which decides what a failed row leaves behind: without a
    // link the key is still filled in, without a key both strings stay empty. Where userKey
    // appears twice in different case, the first one wins.
    const TuyaCase cases[] = {
        {"burned", 200, R"({"userKey":"RTMPKEY123456","qrcodeUrl":"https://q.example/x"})", true,
         "RTMPKEY123456", "https://q.example/x", "",
         "成功获取短链(烧录后 需重启才生效):https://q.example/x"},
        {"no link yet", 200, R"({"userKey":"RTMPKEY123456"})", false, "RTMPKEY123456", "", "",
         "解析短链失败，没有qrcodeUrl字段"},
        {"no key", 200, R"({"qrcodeUrl":"x"})", false, "", "", "",
         "解析RTMP SN失败，没有userKey字段"},
        {"not json", 200, "garbage", false, "", "", "", "解析RTMP SN失败，json是空的"},
        // A reply cut short is no JSON, and a repeated member is no second
        // key: neither reaches the log in clear.
        {"cut short", 200, R"({"userKey":"RTMPKEY123456","qrcode)", false, "", "", "",
         "解析RTMP SN失败，json是空的"},
        {"repeated member", 200,
         R"({"userKey":"RTMPKEY123456","USERKEY" : "RTMPKEY654321","qrcodeUrl":"u"})", true,
         "RTMPKEY123456", "u", "", "成功获取短链(烧录后 需重启才生效):u"},
        {"not found", 404, "", false, "", "", "不支持查询RTMP SN (错误码404)",
         "GetTUYAIpcSN, 查询RTMP SN, cgi:/Netsdk/Tuya/DeviceInfo, ret:404, result:"},
        {"server error", 500, "", false, "", "", "不支持查询RTMP SN (错误码500)",
         "cgi:/Netsdk/Tuya/DeviceInfo, ret:500"},
        {"refused login", 401, "", false, "", "", "不支持查询RTMP SN (401)",
         "cgi:/Netsdk/Tuya/DeviceInfo, ret:401"},
    };
    for (const TuyaCase& c : cases) {
        SCOPED_TRACE(c.name);
        session.statuses.clear();
        Camera().ClearRoutes();
        // A 404 row adds no route: with the routes cleared above, the camera itself answers 404.
        if (c.status == 200) {
            Answer(kTuyaDeviceInfoPath, {camsim::Reply::Json(c.body)});
        } else if (c.status != 404) {
            Answer(kTuyaDeviceInfoPath, {camsim::Reply::Text(c.status, "")});
        }
        std::string link, key;
        EXPECT_EQ(GetTUYAIpcSN(session, link, key), c.ok);
        EXPECT_EQ(key, c.rtmpSn);
        EXPECT_EQ(link, c.qrLink);
        if (*c.status_line != '\0') {
            EXPECT_TRUE(ShowedStatus(c.status_line));
        } else {
            EXPECT_TRUE(session.statuses.empty());
        }
        EXPECT_NE(MainLog().find(c.logLine), std::string::npos);
    }
    // The RTMP SN is logged masked, in the reply too.
    EXPECT_NE(MainLog().find("成功RTMP SN:*********3456"), std::string::npos);
    // The 13 characters of RTMPKEY123456 become nine stars and the last four. The search covers
    // the log of the whole table, so a reply logged raw in one row would fail it.
    EXPECT_EQ(MainLog().find("RTMPKEY"), std::string::npos);
}

TEST(TuyaReply, ReadsTheMembersInTheirOrder) {
    std::string link, key;
    // Code 2 means no usable userKey, here a number and then an array as root; 1 means no JSON; 0
    // means both members were read, their names matched without regard to case.
    EXPECT_EQ(ReadTuyaReply(R"({"userKey":5,"qrcodeUrl":"x"})", link, key), 2);
    EXPECT_EQ(ReadTuyaReply("[1]", link, key), 2);
    EXPECT_EQ(ReadTuyaReply("", link, key), 1);
    EXPECT_EQ(ReadTuyaReply(R"({"USERKEY":"k","qrcodeurl":"l"})", link, key), 0);
    EXPECT_EQ(key, "k");
    EXPECT_EQ(link, "l");
}

}  // namespace

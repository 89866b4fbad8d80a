// The burned-identity recheck against a camera on loopback.
#include "production/burnrecheck.h"

#include <gtest/gtest.h>

#include "burn_fixture.h"
#include "production/iccid.h"
#include "production/macwrite.h"
#include "production/snquery.h"

namespace {

using burntest::BurnTest;

// Each row gives a camera UID, a server UID and whether to split them at the colons. The row
// "ID1:I:" fixes the order of the checks: its password part is empty and its IMEI is wrong too,
// yet the password is reported. A UID without colons counts as an identity mismatch even where its
// text equals the other side's first part.
TEST(BurnedUid, ComparesPartsWithoutReadingPastTheEnd) {
    struct Case {
        const char* name;
        bool decode;
        const char* camera;
        const char* server;
        int code;
        const char* problemStart;
    } const cases[] = {
        {"equal", true, "ID1:imei86:PW", "ID1:IMEI86:PW", 0, ""},
        {"identity", true, "ID2:IMEI86:PW", "ID1:IMEI86:PW", 18, "设备与服务器UID sn不匹配"},
        {"password", true, "ID1:IMEI86:PX", "ID1:IMEI86:PW", 18, "设备与服务器UID密码不匹配"},
        {"imei", true, "ID1:IMEI87:PW", "ID1:IMEI86:PW", 18, "设备与烧录IMEI不匹配"},
        {"camera without colons", true, "ID1", "ID1:IMEI86:PW", 18, "设备与服务器UID sn不匹配"},
        {"server without colons", true, "ID1:IMEI86:PW", "ID1", 18, "设备与服务器UID sn不匹配"},
        {"camera shorter", true, "ID1:I:", "ID1:IMEI86:PW", 18, "设备与服务器UID密码不匹配"},
        {"plain equal ignoring case", false, "abc", "ABC", 0, ""},
        {"plain differs", false, "abc", "abd", 18, "设备与服务器UID不匹配"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        // The IMEI argument is lower case while the UIDs mostly hold "IMEI86", so a result of 0
        // also needs the IMEI compared without case.
        EXPECT_EQ(CompareBurnedUid(c.decode, c.camera, c.server, "imei86", problem), c.code);
        // With position 0, rfind can match only at the very start, which makes this a prefix test.
        // The text after the prefix may vary.
        EXPECT_EQ(problem.rfind(c.problemStart, 0), 0u) << problem;
        EXPECT_EQ(problem.find(":PW"), std::string::npos) << problem;  // passwords masked
    }
}

// The server record stays fixed and the rows change what the camera answers. A result of 1 means
// every requested check passed; 18, 17 and 16 stand for a UID, wired MAC and wireless MAC
// mismatch. A missing field or a failed RTMP SN check gives 0.
TEST_F(BurnTest, RecheckComparesCameraWithServerRecord) {
    QV_START_CAMERA_OR_SKIP();
    session.label.imei = "IMEI86";
    SnServerRecord record;
    record.sn = "SN1";
    record.uid = "ID1:IMEI86:PW";
    record.mac = "0E:A4:7D:01:02:03";
    // Written without colons on purpose: the camera answers "0E:A4:7D:01:02:04" and has to match.
    // The wired MAC above differs from its answer in letter case instead.
    record.wMac = "0EA47D010204";
    record.deviceCode = "RTMP0001";
    struct Case {
        const char* name;
        bool decode;
        BurnFlags flags;
        const char* deviceInfo;
        const char* wireless;
        const char* tuya;
        int code;
        // A null pointer asks for some status line without fixing its text.
        const char* status;  // the last status line; "" when none
    };
    const char* const good = R"({"serialNumber":"ID1:IMEI86:PW","macAddress":"0e:a4:7d:01:02:03"})";
    // The flags are set by position, so reordering the members of BurnFlags changes what these
    // rows check without a compile error. The second one turns on the wired MAC check, as the last
    // test here shows by setting it alone.
    const BurnFlags all{0, 1, 0, 1, 0, 0, 1};
    const Case cases[] = {
        {"only the uid", true, BurnFlags{}, good, "", "", 1, ""},
        {"all checks", true, all, good, "0E:A4:7D:01:02:04",
         R"({"userKey":"rtmp0001","qrcodeUrl":"u"})", 1, ""},
        {"uid mismatch", true, all, R"({"serialNumber":"ID1:IMEI86:XX"})", "", "", 18, nullptr},
        {"uid without colons", true, all, R"({"serialNumber":"ID1"})", "", "", 18, nullptr},
        {"no serial", true, all, R"({"model":"x"})", "", "", 0, "UID字段不存在！！"},
        {"wired mismatch", true, all,
         R"({"serialNumber":"ID1:IMEI86:PW","macAddress":"0E:A4:7D:01:02:09"})", "", "", 17,
         "有线MAC不匹配！！"},
        {"wireless mismatch", true, all, good, "0E:A4:7D:01:02:05", "", 16, "无线MAC不匹配！！"},
        {"wireless empty", true, all, good, "", "", 0, "无线MAC字段为空！！"},
        {"rtmp mismatch", true, all, good, "0E:A4:7D:01:02:04",
         R"({"userKey":"RTMP0002","qrcodeUrl":"u"})", 0, "复检失败，RTMP SN不匹配"},
        {"rtmp unread", true, all, good, "0E:A4:7D:01:02:04", "", 0, "获取RTMP SN失败"},
        {"plain uid", false, BurnFlags{}, R"({"serialNumber":"ID1:IMEI86:PX"})", "", "", 18,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The session outlives the row, and a line left from the row before would satisfy the
        // checks on back().
        session.statuses.clear();
        session.upload.server.bDecodeUid = c.decode ? 1 : 0;
        // Routes must go as well: "rtmp unread" relies on finding no RTMP answer left over from
        // the rows before it.
        Camera().ClearRoutes();
        Answer(kDeviceInfoPath, {camsim::Reply::Json(c.deviceInfo)});
        Answer(kSetMacPath,
               {camsim::Reply::Json(std::string(R"({"Wireless":")") + c.wireless + "\"}")});
        if (*c.tuya != '\0') {
            Answer(kTuyaDeviceInfoPath, {camsim::Reply::Json(c.tuya)});
        }
        // The UID is compared first and a mismatch ends the recheck: the "uid mismatch" answer has
        // no macAddress, yet the result is 18 and not a MAC error.
        EXPECT_EQ(RecheckBurnedIds(session, record, c.flags), c.code);
        if (c.status == nullptr) {
            ASSERT_FALSE(session.statuses.empty());
        } else if (*c.status == '\0') {
            EXPECT_TRUE(session.statuses.empty());
        } else {
            ASSERT_FALSE(session.statuses.empty());
            EXPECT_EQ(session.statuses.back(), c.status);
        }
    }
    // This value comes from "rtmp unread", the last row that gets as far as the wireless MAC; the
    // row after it stops at the UID. A new row at the end that reads another address would change
    // it.
    EXPECT_EQ(session.fields.wirelessMac, "0E:A4:7D:01:02:04");
    const std::string log = MainLog();
    // Only "all checks" can log this, with "rtmp0001" matching the record's "RTMP0001" regardless
    // of case.
    EXPECT_NE(log.find("复检RTMP SN成功"), std::string::npos);
    EXPECT_EQ(log.find("RTMP0001"), std::string::npos);  // masked
    EXPECT_EQ(log.find(":PW"), std::string::npos);
}

// A server record without a UID or wired MAC checks nothing: a camera that
// reports the same empty value is not taken for a burned one.
TEST_F(BurnTest, EmptyServerValuesNeverPass) {
    QV_START_CAMERA_OR_SKIP();
    // Without splitting, the UIDs are compared as whole strings, where two empty ones would be
    // equal. The result 0 therefore has to come from a check of the server's value.
    session.upload.server.bDecodeUid = 0;
    struct Case {
        const char* name;
        const char* uid;
        const char* mac;
        BurnFlags flags;
        const char* deviceInfo;
        const char* status;
    };
    // The second row needs a matching UID, or the recheck would end before it reaches the wired
    // MAC.
    const Case cases[] = {
        {"no uid", "", "", BurnFlags{}, R"({"serialNumber":""})", "服务器uid错误"},
        {"no wired mac", "ID1", "", BurnFlags{0, 1, 0, 0, 0, 0, 0},
         R"({"serialNumber":"ID1","macAddress":""})", "服务器mac错误"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.statuses.clear();
        Camera().ClearRoutes();
        Answer(kDeviceInfoPath, {camsim::Reply::Json(c.deviceInfo)});
        SnServerRecord record;
        record.sn = "SN1";
        record.uid = c.uid;
        record.mac = c.mac;
        EXPECT_EQ(RecheckBurnedIds(session, record, c.flags), 0);
        // Has to be an ASSERT: back() on an empty container is undefined.
        ASSERT_FALSE(session.statuses.empty());
        EXPECT_EQ(session.statuses.back(), c.status);
    }
}

}  // namespace

// The burn settings of SoftSetInfo.ini: the customer of the station, the
// built-in burn configurations, the model sections and the SN's place in
// the UID, read from a real file in the program folder.
#include <gtest/gtest.h>

#include "production/burnconfig.h"
#include "qvtest/files.h"
#include "uploads_fixture.h"

namespace uploadstest {
namespace {

// Each test here calls a settings loader with the fixture's session and judges it by the return
// value, the error text, the message boxes shown and the lines in the main log. Settings come from
// a real SoftSetInfo.ini that a test writes into the work folder first, whole sections at a time.
// A test that writes nothing runs the same loaders against a missing file.
class BurnConfigTest : public UploadsTest {
  protected:
    void WriteSoftSet(const std::string& body) { qvtest::WriteFile(Work("SoftSetInfo.ini"), body); }
};

// A customer outside 1..99 must stop the burn flow, with the texts the
// station has always shown.
TEST_F(BurnConfigTest, CustomerIdTable) {
    struct Case {
        const char* name;
        const char* line;  // "" no CustomerID key
        bool loaded;
        const char* box;
    };
    // The cases sit on both edges of the allowed range: 0 and 100 are refused, 1 and 99 load. An
    // absent key gets its own text, so it can be told from a written 0.
    const Case cases[] = {
        {"absent", "", false, "配置文件有误，未找到客户标识信息，请检查后重试!"},
        {"zero", "CustomerID=0\r\n", false, "配置文件有误，客户标识信息错误(0)，请检查后重试!"},
        {"one", "CustomerID=1\r\n", true, ""},
        {"ninety-nine", "CustomerID=99\r\n", true, ""},
        {"hundred", "CustomerID=100\r\n", false,
         "配置文件有误，客户标识信息错误(100)，请检查后重试!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Boxes pile up across cases, and a refused case expects exactly one.
        ClearBoxes();
        // Starting from 0 shows two things: a loaded ID came from this case's file, and a refused
        // one such as 100 is not left in the session.
        session.upload.customerId = 0;
        WriteSoftSet(std::string("[BaseSet]\r\nVersionName=V9\r\nbDecodeUid=2\r\n") + c.line);
        // The log keeps the lines of earlier cases, so only the text added after this point is
        // searched. Without the cut, the first loaded case would satisfy the later ones.
        const std::string before = MainLog();
        EXPECT_EQ(LoadServerSettings(session), c.loaded);
        const std::string added = MainLog().substr(before.size());
        // The general settings are logged for refused customers too, so these two checks stand
        // outside the branch.
        EXPECT_NE(added.find("服务器与烧录相关设置"), std::string::npos);
        EXPECT_NE(added.find("软件版本 = V9"), std::string::npos);
        if (c.loaded) {
            EXPECT_TRUE(Boxes().empty());
            // Skips the 11 characters of "CustomerID=", so atoi reads "99" and stops at the
            // carriage return. Valid only in this branch: the absent case has an empty line to
            // index into.
            EXPECT_EQ(session.upload.customerId, std::atoi(c.line + 11));
            // The file says 2; a nonzero switch is stored as 1.
            EXPECT_EQ(session.upload.server.bDecodeUid, 1);
            EXPECT_EQ(session.upload.server.bShowHasIDAndResultWin, 1);  // default on
            EXPECT_EQ(session.upload.server.bUploadWeight, 0);
            EXPECT_NE(added.find("解密UID = 是"), std::string::npos);
            EXPECT_NE(added.find("上传称重假数据 = 否"), std::string::npos);
        } else {
            // Must be fatal, because the next line indexes the first box.
            ASSERT_EQ(Boxes().size(), 1u);
            EXPECT_EQ(Boxes()[0].text, c.box);
            EXPECT_EQ(session.upload.customerId, 0);
        }
    }
}

TEST_F(BurnConfigTest, ModelConfigurations) {
    // The XF86-M2 section contradicts its built-in configuration on purpose: a result of 1 for the
    // wired MAC proves that the 0 here lost. ALLUNSET writes -1 for all seven keys, which is
    // refused with a different text than a section that is missing.
    WriteSoftSet(
        "[XF86-M2]\r\nbBurnWireMAC=0\r\n"
        "[WIRE]\r\nbBurnWireMAC=1\r\n"
        "[WIREOFFWL]\r\nbBurnWireMAC=1\r\nbBurnWirelessMAC=0\r\n"
        "[WLOFF]\r\nbBurnWirelessMAC=0\r\n"
        "[ALLUNSET]\r\nbBurnWireMAC=-1\r\nbCheckBurnMAC=-1\r\nbBurnWirelessMAC=-1\r\n"
        "bCheckBurnWMAC=-1\r\nbDeviceCode=-1\r\nbBurnRTMPSN=-1\r\nbCheckBurnRTMPSN=-1\r\n"
        "[WLTUYA]\r\nbBurnWirelessMAC=1\r\nbCheckBurnWMAC=1\r\nbBurnRTMPSN=1\r\n");
    struct Case {
        const char* model;
        bool ok;
        BurnFlags flags;
        const char* error;
    };
    const Case cases[] = {
        // The built-in wins without the section being read.
        {"XF86-M2", true, {1, 0, 0, 0, 0, 0, 0}, ""},
        {"A-PL-DN27-B", true, {0, 0, 1, 1, 0, 0, 0}, ""},
        {"K-RWT512", true, {0, 0, 1, 1, 0, 0, 0}, ""},
        {"f86-m", false, {}, "MAC烧录没有配置，请检查后重试"},  // case counts; no section
        {"WIRE", true, {1, 0, 0, 0, 0, 0, 0}, ""},
        {"WIREOFFWL", true, {1, 0, 0, 0, 0, 0, 0}, ""},
        {"WLOFF", false, {}, "MAC烧录没有配置，请检查后重试"},
        {"ALLUNSET", false, {}, "未能查到烧录UID配置，请检查后重试"},
        {"WLTUYA", true, {0, 0, 1, 1, 0, 1, 0}, ""},
        {"", false, {}, "设备型号异常，不能为空"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // All flags start at 1, so a flag the loader forgets to write shows up wherever 0 is
        // expected, as in six of the seven for WIRE.
        BurnFlags flags{1, 1, 1, 1, 1, 1, 1};
        std::string error;
        EXPECT_EQ(LoadBurnConfig(session, c.model, flags, error), c.ok);
        EXPECT_EQ(error, c.error);
        // Both arrays list the flags in the same order, and a new flag must be added to both at
        // the same place and to the lengths below.
        const uint8_t want[] = {c.flags.bBurnWireMAC,     c.flags.bCheckBurnMAC,
                                c.flags.bBurnWirelessMAC, c.flags.bCheckBurnWMAC,
                                c.flags.bDeviceCode,      c.flags.bBurnRTMPSN,
                                c.flags.bCheckBurnRTMPSN};
        const uint8_t got[] = {flags.bBurnWireMAC,    flags.bCheckBurnMAC, flags.bBurnWirelessMAC,
                               flags.bCheckBurnWMAC,  flags.bDeviceCode,   flags.bBurnRTMPSN,
                               flags.bCheckBurnRTMPSN};
        // Flags are compared only after success; what a refused call leaves in them is not fixed
        // by this test. The iterator-pair strings keep zero bytes, which a C string would end at.
        if (c.ok) {
            EXPECT_EQ(std::string(got, got + 7), std::string(want, want + 7));
        }
    }
    const std::string log = MainLog();
    EXPECT_NE(log.find("XF86-M2 = 已默认定好配置"), std::string::npos);
    EXPECT_NE(log.find("WLTUYA = 烧录指定的无线MAC:是"), std::string::npos);
    EXPECT_NE(log.find("WLTUYA = 烧录指定的RTMP SN (涂鸦单品IPC):是"), std::string::npos);
}

// With no file written, both loaders refuse, while the SN position still falls back to 0.
TEST_F(BurnConfigTest, MissingFileRefusesEverything) {
    std::string error;
    BurnFlags flags;
    EXPECT_FALSE(LoadServerSettings(session));
    EXPECT_FALSE(LoadBurnConfig(session, "QV-SIM1", flags, error));
    EXPECT_EQ(error, "MAC烧录没有配置，请检查后重试");  // the three optional keys count
    EXPECT_EQ(GetSnIndexInUid(session, "QV-SIM1", error), 0);
}

TEST_F(BurnConfigTest, SnIndexInUid) {
    // Covers a negative value, which is raised to 0, and a normal one; NONE has no section at all.
    WriteSoftSet("[NEG]\r\niSNIndex=-5\r\n[SEVEN]\r\niSNIndex=7\r\n");
    std::string error;
    EXPECT_EQ(GetSnIndexInUid(session, "NONE", error), 0);
    EXPECT_EQ(GetSnIndexInUid(session, "NEG", error), 0);
    EXPECT_EQ(GetSnIndexInUid(session, "SEVEN", error), 7);
    const std::string log = MainLog();
    EXPECT_NE(log.find("NONE = 未配置SN所在UID中的位置，已默认为0"), std::string::npos);
    EXPECT_NE(log.find("NONE = SN所在UID中的位置: 0"), std::string::npos);
    EXPECT_NE(log.find("NEG = SN所在UID中的位置: 0"), std::string::npos);
    // NEG and NONE both end at 0, but only a missing key may be logged as defaulted.
    EXPECT_EQ(log.find("NEG = 未配置"), std::string::npos);
    EXPECT_NE(log.find("SEVEN = SN所在UID中的位置: 7"), std::string::npos);
}

}  // namespace
}  // namespace uploadstest

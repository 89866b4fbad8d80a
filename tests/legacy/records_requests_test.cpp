// The main window's camera requests and identity checks: the flow's session
// in main-window mode beside a preview window's session, both against the
// camera simulator, so each difference of the main window shows on the same
// reply.
#include <map>
#include <string>
#include <vector>

#include "camsim/factory.h"
#include "legacy_records_sink.h"
#include "qvtest/programs.h"
#include "session/prompts.h"
#include "session/uppercopy.h"
#include "session_fixture.h"

namespace sessiontest {
namespace {

using camsim::Reply;
using camsim::Route;

class MainWindowRequests : public CameraSessionTest {
  protected:
    void SetUp() override {
        CameraSessionTest::SetUp();
        flow_ = legacytest::MakeMainWindowSession(sink_, camera_);
    }
    void TearDown() override {
        flow_.reset();
        SetLabelIdScanPrompt({});
        CameraSessionTest::TearDown();
    }
    void AnswerAlways(const char* method, const char* target, Reply reply) {
        camera_.AddRoute(Route::Scripted(method, target, {std::move(reply)}));
    }

    legacytest::RecordingSink sink_;
    std::unique_ptr<CDevTestSession> flow_;
};

// One reply, two readers: what a preview window's session makes of it and
// what the main window's flow makes of it.
TEST_F(MainWindowRequests, SameReplyPreviewAndMainWindowResults) {
    AnswerAlways("GET", "/NetSDK/Network/wireless/stationsignal", Reply::Text(200, "60"));
    EXPECT_EQ(session_->GetStationSignal(), -40);
    EXPECT_EQ(flow_->GetStationSignal(), -100) << "a positive reading is unusable";

    camera_.AddRoute(Route::Scripted("GET", "/NetSDK/System/deviceInfo",
                                     {Reply::Json(R"({"macAddress":"A1","wmacAddress":"B2"})")}));
    std::string wired, wireless;
    session_->GetDeviceMacs(wired, wireless);
    EXPECT_EQ(wireless, "B2");
    wired.clear();
    wireless.clear();
    flow_->GetDeviceMacs(wired, wireless);
    EXPECT_EQ(wired, "A1");
    EXPECT_EQ(wireless, "") << "no fallback to wmacAddress";

    WriteIni({"[IPCChecParam]", "sDeviceVersion=1.2.3.A"});
    session_->m_sFirmwareVersion = "1.2.3.a";
    sink_.controls[SessionOutput::Control::VersionBox] = "1.2.3.a";
    EXPECT_EQ(session_->CheckVersion(), 0);
    EXPECT_EQ(flow_->CheckVersion(), 1) << "the whole text, case ignored";
    EXPECT_EQ(flow_->m_sFirmwareVersion, "1.2.3.a") << "read from the version box";
    sink_.controls[SessionOutput::Control::VersionBox] = "1.2.4.a";
    EXPECT_EQ(flow_->CheckVersion(), 0);

    // A new gateway resets through GET in a preview window, always PUT here.
    AnswerAlways("GET", "/netsdk/System/operation/default", Reply::Json("{}"));
    AnswerAlways("PUT", "/NetSDK/System/operation/default", Reply::Json("{}"));
    session_->m_bUseTestDevice = 1;
    flow_->m_bUseTestDevice = 1;
    camera_.Log().Clear();
    EXPECT_EQ(session_->ResetToDefaults(), 0);
    EXPECT_EQ(flow_->ResetToDefaults(), 0);
    EXPECT_EQ(Targets(camera_), (std::vector<std::string>{"GET /netsdk/System/operation/default",
                                                          "PUT /NetSDK/System/operation/default"}));
}

// The key-status lines of the main window name the record key and keep
// once-flags of their own: each text stands once in the whole log.
TEST_F(MainWindowRequests, KeyStatusTextsAndTheirOwnOnceFlags) {
    struct Case {
        const char* reply;
        int result;
        const char* preview;
        const char* mainWindow;
    };
    const Case cases[] = {
        {R"({"KeyStatus":[{"KeyName":"Reset","Status":"down"}]})", -6, "未能获得Key的状态信息",
         "未能获得录像按键的状态信息"},
        {R"({"KeyStatus":[{"KeyName":"Video"}]})", -7, "解析到按键却未能解析状态结果",
         "解析到录像键却未能解析状态结果"},
        {R"({"KeyStatus":[{"KeyName":"Video","Status":"up"}]})", -8, "未能获得Key按下的状态",
         "未能获得录像键按下的状态"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        camera_.AddRoute(
            Route::Scripted("GET", "/NetSDK/Factory?cmd=KeyPressStatus", {Reply::Json(c.reply)}));
        auto other = MakeSession(1);
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(session_->GetKeyPressStatus("Video"), c.result);
            EXPECT_EQ(other->GetKeyPressStatus("Video"), c.result);
            EXPECT_EQ(flow_->GetKeyPressStatus("Video"), c.result);
        }
        EXPECT_EQ(LogCount(c.preview), 1);
        EXPECT_EQ(LogCount(c.mainWindow), 1);
    }
}

// The bounded upper-case copy of the handshake: only a-z change, nothing
// behind `length` is copied, the NUL always follows.
TEST(ToUpperCopyTable, RaisesOnlyAsciiLettersWithinTheLength) {
    struct Case {
        std::string source;
        std::size_t length;
        std::string expected;
    };
    const Case cases[] = {
        {"abcxyz", 6, "ABCXYZ"},
        {"a1-Z_z{`", 8, "A1-Z_Z{`"},
        {"\xc9\xe8\xb1\xb8id", 6, "\xc9\xe8\xb1\xb8ID"},  // GBK bytes stay
        {"abc", 0, ""},
        {"abcdef", 3, "ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::string out(c.length + 4, '#');
        ToUpperCopy(c.source.data(), c.length, out.data());
        EXPECT_EQ(std::string(out.c_str()), c.expected);
        EXPECT_EQ(out[c.length + 1], '#') << "nothing written behind the NUL";
    }
    // Appending behind a first text.
    char both[9] = {};
    ToUpperCopy("ab", 2, both);
    ToUpperCopy("cd", 2, both + 2);
    EXPECT_STREQ(both, "ABCD");
}

// The main window's handshake is the session's: python3's MD5 of the same
// texts, the request ID percent-encoded, the constant never logged (the
// fixture reads every file the station wrote).
TEST_F(MainWindowRequests, HandshakeMatchesAnIndependentDigest) {
    const std::string nonce = "aBc-123z";
    const std::string rid = "r-1&x=1";
    camsim::SetHandshake(camera_.State(), nonce, rid, kDummyHandshake);
    EXPECT_EQ(flow_->GetFactoryNonce(), 1);
    EXPECT_EQ(flow_->CheckFactoryInterface(), 1);
    const qvtest::ProgramResult r = qvtest::RunProgram(
        {"python3", "-c",
         "import hashlib,sys; print(hashlib.md5((sys.argv[1].upper()+sys.argv[2].upper()+"
         "sys.argv[3]).encode()).hexdigest(), end='')",
         nonce, rid, kDummyHandshake});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.size(), 32u);
    EXPECT_EQ(Targets(camera_).back(),
              "GET /NetSDK/Factory?cmd=CheckInterface&request_id=r-1%26x%3D1&verify=" + r.out);

    // An unparsable nonce reply: the box is the main window's.
    camera_.AddRoute(
        Route::Scripted("GET", "/NetSDK/Factory?cmd=Getnonce", {Reply::Text(200, "<html>")}));
    EXPECT_EQ(flow_->GetFactoryNonce(), 0);
    ASSERT_EQ(sink_.boxes.size(), 1u);
    EXPECT_EQ(sink_.boxes[0], "未能获得nonce数据，请检查网络后重试！");
    EXPECT_TRUE(Boxes().empty()) << "no box of a preview window";
}

// The device ID comes from the device-ID box; bWKB is read at call time;
// an empty box fails even with bWKB on.
TEST_F(MainWindowRequests, DeviceIdFromTheBox) {
    struct Case {
        const char* box;
        const char* wkb;
        int result;
        const char* status;
    };
    const Case cases[] = {
        {"", "1", 0, "设备ID为空"},
        {"ABCDEFGHIJKLMNOPQR", "1", 1, nullptr},  // 18 characters, bWKB accepts
        {"ABCDEFGHIJKLMNOPQR", "0", 0, "UID长度非法"},
        {"A2B300000000000111A", "0", 0, "UID长度非法"},  // 19
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " bWKB=" + c.wkb);
        WriteIni({"[NewParam]", std::string("bWKB=") + c.wkb});
        sink_.statuses.clear();
        flow_->m_sDevSerial = "stale";
        sink_.controls[SessionOutput::Control::DeviceIdBox] = c.box;
        EXPECT_EQ(flow_->CheckDeviceId(), c.result);
        EXPECT_EQ(flow_->m_sDevSerial, c.box);
        if (c.status != nullptr) {
            ASSERT_FALSE(sink_.statuses.empty());
            EXPECT_EQ(sink_.statuses.back(), c.status);
        }
    }
    EXPECT_EQ(LogCount("设备ID为空"), 1) << "logged once, without a window index";
    EXPECT_EQ(LogCount("-1 设备ID为空"), 0);
}

// The label ID is compared with the operator's scan (the prompt the session
// uses), never with an empty text.
TEST_F(MainWindowRequests, LabelIdAgainstTheScan) {
    WriteIni({"[IPCChecParam]", "bUseExtendUID=0"});
    flow_->m_run.bUseExtendUID = 0;
    flow_->m_sDevSerial = "ABCD012345678901234X";  // fifth character "0": 9 characters
    std::string scanned;
    int asked = 0;
    int window = 99;
    SetLabelIdScanPrompt([&](int w, const std::string&) {
        ++asked;
        window = w;
        return scanned;
    });
    struct Case {
        const char* scan;
        int result;
    };
    for (const Case& c : {Case{"78901234X", 1}, Case{"78901234Y", 0}, Case{"", 0}}) {
        SCOPED_TRACE(c.scan);
        scanned = c.scan;
        EXPECT_EQ(flow_->CheckLabelId(), c.result);
    }
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(window, -1) << "owned by the main window";
}

}  // namespace
}  // namespace sessiontest

// The main window's OEM and language customisation: the session's steps run
// by a main-window session against the simulator's customisation profile,
// with the preview window's session beside it where the two differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "camsim/custom.h"
#include "camsim/factory.h"
#include "custom/oemcustom.h"
#include "custom/oemjson.h"
#include "custom_fixture.h"
#include "legacy_records_sink.h"

namespace customtest {
namespace {

using camsim::LanguageAnswer;
using camsim::Reply;
using camsim::Route;

// Runs the customisation steps on `main_`, with the fixture's `session_` for comparison. Both use
// one simulated camera and one log file, so a check that something is absent for the main window
// has to come before `session_` runs.
class MainWindowCustom : public CustomTest {
  protected:
    void SetUp() override {
        CustomTest::SetUp();
        main_ = legacytest::MakeMainWindowSession(out_, camera_);
        main_->m_sDevSerial = "QVSIM0000000000000002";
    }
    void TearDown() override {
        // The session goes before the fixture's camera is taken down, as it was built on it.
        main_.reset();
        CustomTest::TearDown();
    }
    // The language edit of a camera on a document's "Function" object.
    int Language(CDevTestSession& s, int index, std::string& sound) {
        // Owns the object for the length of this call, while the step gets only a borrowed
        // pointer. The sound name is therefore copied into `sound` before the object is freed on
        // return.
        const custom::JsonPtr function(cJSON_CreateObject());
        s.iSoundTypeIndex = index;
        const int rc = custom::CustomizeLanguage(s, function.get());
        const cJSON* v = cJSON_GetObjectItem(function.get(), "promptSoundType");
        // A missing member and one that is not a string both read as "", which is how the tests
        // recognise a refused language.
        sound = cJSON_IsString(v) ? v->valuestring : "";
        return rc;
    }
    // Compares whole request lines, so a GET of the same path with a query added is not counted.
    int GetsOf(const std::string& target) {
        const std::vector<std::string> r = Requests();
        return static_cast<int>(std::count(r.begin(), r.end(), "GET " + target));
    }

    // The sink must outlive the session that writes to it, so it is declared first and destroyed
    // last.
    RecordingOutput out_;
    std::unique_ptr<CDevTestSession> main_;
};

TEST_F(MainWindowCustom, CameraLanguageTexts) {
    // The index picks the language: 0 is english, 4 korean, 5 german and 9 vietnam. Result 1 means
    // the name was written to the object, 0 that it was left out. A camera without the list
    // interface still takes english, and index 10 is refused without any text.
    const struct {
        const char* name;
        LanguageAnswer answer;
        std::vector<std::string> listed;
        int index;
        int result;
        const char* sound;   // "promptSoundType" afterwards
        const char* status;  // "" none
    } cases[] = {
        {"404, english", LanguageAnswer::NotFound, {}, 0, 1, "english", ""},
        {"404, korean", LanguageAnswer::NotFound, {}, 4, 0, "", "当前设备版本只支持中文及英文\r\n"},
        {"wrong interface, german",
         LanguageAnswer::WrongInterface,
         {},
         5,
         0,
         "",
         "当前设备版本只支持中文及英文\r\n"},
        {"vietnam absent",
         LanguageAnswer::List,
         {"chinese", "english"},
         9,
         0,
         "",
         "当前设备版本不支持语言vietnam\r\n"},
        {"vietnam listed", LanguageAnswer::List, {"vietnam"}, 9, 1, "vietnam", ""},
        {"index 10", LanguageAnswer::List, {"vietnam"}, 10, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        out_.lines.clear();
        camsim::SetLanguageAnswer(camera_.State(), c.answer, c.listed);
        std::string sound;
        EXPECT_EQ(Language(*main_, c.index, sound), c.result);
        EXPECT_EQ(sound, c.sound);
        // The whole vector is compared, so an extra line from the sink fails the row just as a
        // missing one does.
        const std::vector<std::string> expected =
            *c.status != '\0' ? std::vector<std::string>{std::string("status:") + c.status}
                              : std::vector<std::string>{};
        EXPECT_EQ(out_.lines, expected) << "status lines only, nothing logged through the sink";
    }
    // Has to stay ahead of the `session_` call below, since both sessions' lines end up in this
    // log.
    EXPECT_EQ(MainLog().find("获取当前设备支持的语言列表"), std::string::npos);

    // The preview window's session logs the list it read.
    std::string sound;
    camsim::SetLanguageAnswer(camera_.State(), LanguageAnswer::NotFound);
    EXPECT_EQ(Language(*session_, 4, sound), 0);
    EXPECT_EQ(LogCount("当前设备版本只支持中文及英文 (错误码404)"), 1);
}

TEST_F(MainWindowCustom, UnusableLanguageListsRefuseQuietly) {
    const char* const kList = camsim::kLanguageListPath;
    // Each reply fails at a later stage of reading the list: the HTTP status, the JSON itself, the
    // outer member, then the "opt" inside it. Only the first leaves a log line, and its "%d" is
    // expected literally, with the 500 after the equals sign.
    const struct {
        const char* name;
        Reply reply;
        const char* pairLine;  // "" none
    } cases[] = {
        {"status 500", Reply::Text(500, "no"), "声音接口返回失败1(错误码%d) = 500"},
        {"not JSON", Reply::Json("<html>"), ""},
        {"no languageProperty", Reply::Json(R"({"other":1})"), ""},
        {"no opt", Reply::Json(R"({"languageProperty":{}})"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        out_.lines.clear();
        camera_.AddRoute(Route::Scripted("GET", kList, {c.reply}));
        std::string sound;
        EXPECT_EQ(Language(*main_, 1, sound), 0);
        EXPECT_EQ(sound, "");
        EXPECT_TRUE(out_.lines.empty());
        if (*c.pairLine != '\0') {
            EXPECT_EQ(LogCount(c.pairLine), 1) << "the name written unformatted";
        }
    }
    // Checked after the loop, so it covers all four replies at once.
    EXPECT_EQ(MainLog().find("获取的语言数据包"), std::string::npos);
}

TEST_F(MainWindowCustom, GatewayLanguageGoesThroughTheTestObjectOnly) {
    main_->m_bIsGateway = 1;
    main_->m_bUseTestDevice = 1;
    main_->m_sFirmwareVersion = "3.6.0.0";  // new enough for the session's list check
    // None of these is chinese or english, and each must be refused with exactly one status line.
    // The request check after the loop then covers all three.
    for (int index : {5, 2, 7}) {
        SCOPED_TRACE(index);
        out_.lines.clear();
        main_->iSoundTypeIndex = index;
        EXPECT_EQ(main_->CustomizeGatewayLanguage(), 0);
        EXPECT_EQ(out_.lines, std::vector<std::string>{"status:当前设备版本只支持中文及英文\r\n"});
    }
    EXPECT_TRUE(Requests().empty()) << "no list read, no change request";

    // Chinese goes to the object; without one the step fails, still without
    // a request to the camera.
    out_.lines.clear();
    main_->iSoundTypeIndex = 1;
    EXPECT_EQ(main_->CustomizeGatewayLanguage(), 0);
    // The name is set even though the step returns 0, which shows that chinese got past the
    // language check and failed later, for want of the object.
    EXPECT_EQ(main_->m_sSoundText, "chinese");
    EXPECT_TRUE(Requests().empty());

    // Inside the OEM document a gateway leaves the document untouched.
    const custom::JsonPtr function(cJSON_CreateObject());
    // Index 0 is english, which an ordinary camera accepts even without a language list. The 0
    // returned here therefore comes from the gateway setting, not from the language.
    main_->iSoundTypeIndex = 0;
    EXPECT_EQ(custom::CustomizeLanguage(*main_, function.get()), 0);
    EXPECT_EQ(cJSON_GetObjectItem(function.get(), "promptSoundType"), nullptr);
    EXPECT_EQ(custom::CustomizeLanguage(*main_, nullptr), 0) << "a missing object";
}

TEST_F(MainWindowCustom, AlarmLightAloneSkipsTheDocument) {
    for (CDevTestSession* s : {main_.get(), session_.get()}) {
        s->bOemAlarmLight = 1;
        s->bIRToAlarm = 1;
    }
    // CustomizeOem() returns 1 when it finds nothing to change, before it reads the document, so
    // no request is made. Elsewhere in these tests 0 follows a written document and 2 an
    // unreadable one.
    EXPECT_EQ(custom::CustomizeOem(*main_), 1);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(main_->m_nOemAlarmLightResult.load(), -1);

    // The same two switches are set on this session, yet it does post a document. It runs second
    // because the check for no requests above reads the shared camera log.
    EXPECT_EQ(custom::CustomizeOem(*session_), 0) << "the preview window edits the light";
    EXPECT_FALSE(Bodies("POST", "/custom/OEM").empty());
}

TEST_F(MainWindowCustom, DocumentWriteWithoutHumanDetectionOrLogs) {
    WriteIni({"[AdvancedOEM]", "bIRCutModeConfig=0"});
    // Both sessions get identical switches, so any difference between the two posted documents
    // comes from the kind of session.
    for (CDevTestSession* s : {main_.get(), session_.get()}) {
        s->badvanced = 1;
        s->bChangeSound = 1;
        s->iSoundTypeIndex = 1;
        s->bHD = 1;
        s->bHDOpen = 1;
        s->bHDDrawRegion = 1;
        s->bHDSensitivity = 1;  // empty value: the session logs it
        s->bOemAlarmLight = 1;
        s->iOemAlarmLightTypeIndex = 0;
    }
    camsim::SetLanguageAnswer(camera_.State(), LanguageAnswer::List, {"chinese"});

    EXPECT_EQ(custom::CustomizeOem(*main_), 0);
    const std::string mainBody = Bodies("POST", "/custom/OEM").back();
    // Value() gives "" for a member that is not in the document. A string member comes back with
    // its JSON quotes, hence the escaped quotes around chinese below.
    for (const char* member : {"hdEnabled", "hdDrawRegion", "hdSensitivityStep"}) {
        EXPECT_EQ(Value(mainBody, "Function", member), "") << member;
    }
    EXPECT_EQ(Value(mainBody, "Function", "promptSoundType"), "\"chinese\"");
    EXPECT_EQ(GetsOf("/custom/OEM"), 2) << "the read and the LP2P check, no language check";
    EXPECT_EQ(main_->m_nOemAlarmLightResult.load(), -1) << "no alarm-light edit";
    // The seven characters cut off are the sink's "status:" prefix, which leaves the summary text
    // alone.
    const std::string summary =
        std::find_if(out_.lines.begin(), out_.lines.end(), [](const std::string& l) {
            return l.starts_with("status:当前设置项：");
        })->substr(7);
    EXPECT_EQ(summary.find("人形"), std::string::npos);
    // Taken before the preview session runs, because that one writes " = GetOEM json:" to the same
    // log, as the last check of this test expects.
    const std::string log = MainLog();
    for (const char* line : {" = GetOEM json:", " = PostOEM json:", " = ReGetOEM json:",
                             "人形侦测灵敏度值异常，是空的", "验证开机语言定制"}) {
        EXPECT_EQ(log.find(line), std::string::npos) << line;
    }

    // Without this the main window's two GETs would be added to the preview window's three.
    camera_.Log().Clear();
    EXPECT_EQ(custom::CustomizeOem(*session_), 0);
    const std::string previewBody = Bodies("POST", "/custom/OEM").back();
    EXPECT_EQ(Value(previewBody, "Function", "hdEnabled"), "true");
    EXPECT_EQ(GetsOf("/custom/OEM"), 3) << "the preview window checks the language too";
    EXPECT_NE(MainLog().find(" = GetOEM json:"), std::string::npos);
}

// A refused write fails the lights the main window set out to change; it
// has no alarm light and no IR-to-alarm item to fail.
TEST_F(MainWindowCustom, RefusedWriteFailsNoAlarmLight) {
    // Only the POST is scripted, so the document is still read from the simulator's profile and
    // the failure comes from the write. The body is the bare word OK, which is not valid JSON.
    camera_.AddRoute(Route::Scripted("POST", camsim::kOemPath, {Reply::Json("OK")}));
    main_->InstallItemBodies();
    main_->m_bTestRunning = 1;
    main_->bOemWhiteLight = 1;
    main_->bOemAlarmLight = 1;
    main_->bIRToAlarm = 1;
    main_->m_nAdvancedResult = 1;  // the OEM row runs again
    // Reaches the OEM step through the row re-run rather than by a direct call, so the handling of
    // its result is tested as well. The write is tried once; the white light goes to 1, failed,
    // while the other two stay at -1, untouched.
    EXPECT_TRUE(main_->RerunFailedMainWindowRows());
    EXPECT_EQ(Bodies("POST", "/custom/OEM").size(), 1u);
    EXPECT_EQ(main_->m_nOemWhiteLightResult.load(), 1);
    EXPECT_EQ(main_->m_nOemAlarmLightResult.load(), -1);
    EXPECT_EQ(main_->m_nIRToAlarmResult.load(), -1);
    EXPECT_EQ(out_.Count("status:定制报警灯失败!"), 0);
}

TEST_F(MainWindowCustom, UnreadableDocumentIsNeverWritten) {
    camera_.AddRoute(Route::Scripted("GET", "/custom/OEM", {Reply::Json("{\"Function\":")}));
    // Gives the step something to change, so the missing POST is due to the cut-off document and
    // not to an empty list of edits.
    main_->bOemWhiteLight = 1;
    EXPECT_EQ(custom::CustomizeOem(*main_), 2);
    EXPECT_TRUE(Bodies("POST", "/custom/OEM").empty());
}

TEST_F(MainWindowCustom, PanTiltWithoutMotionTracking) {
    // The values of -1 stand for speeds left unset: no summary below shows a -1. The
    // motion-tracking switch and its count of 20 are turned on, so their absence for the main
    // window is its own doing.
    WriteIni({"[YTParamSet]", "bYTParam=true", "bSpeedSet=true", "CurSCheckSpeed_H=7",
              "CurDefSpeed_H=8", "CurSCheckSpeed_V=-1", "CurDefSpeed_V=-1", "PTZMtVSelfCheck=true",
              "PTZMtVSelfCheckEnable=true", "PTZMtVCnt=20", "CurCustom=无"});
    // With true only the horizontal default speed is listed. The same ini with false adds the
    // self-check speed and the motion-tracking lines.
    EXPECT_EQ(custom::PtzSummary(true), "当前设置项：\r\n水平默认速度：8\r\n");
    EXPECT_EQ(custom::PtzSummary(false),
              "当前设置项：\r\n水平自检速度：7\r\n水平默认速度：8\r\n水平自检速度：7\r\n"
              "移动跟踪垂直方向自检开关:开启\r\n垂直方向转动次数:20\r\n");

    // ApplyPtzParams() edits the document in place. `function` below points into it and is valid
    // only as long as `document` lives.
    const custom::JsonPtr document(cJSON_Parse(R"({"Function":{}})"));
    custom::ApplyPtzParams(*main_, document.get());
    const cJSON* function = cJSON_GetObjectItem(document.get(), "Function");
    EXPECT_EQ(cJSON_GetObjectItem(function, "ptzMtVSelfCheck"), nullptr);
    EXPECT_EQ(cJSON_GetObjectItem(function, "ptzMtVCnt"), nullptr);
    // Shows that the step did edit the document, without which the two absent members above would
    // prove nothing.
    EXPECT_NE(cJSON_GetObjectItem(function, "ptzHorizontalDefaultSpeed"), nullptr);
}

}  // namespace
}  // namespace customtest

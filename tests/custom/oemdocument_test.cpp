// The OEM document step against the simulator: when it runs, what it writes,
// and each of its results with what the operator sees.
#include <gtest/gtest.h>

#include "camsim/factory.h"
#include "custom/oemcustom.h"
#include "custom/oemjson.h"
#include "custom_fixture.h"
#include "settings/checkoptions.h"

namespace customtest {
namespace {

using camsim::Reply;
using camsim::Route;

// Drives CustomizeOem through its sequence: read the camera's document, apply the configured
// edits, post the whole document and read it back. The return value tells where it ended: 1
// nothing to do, 2 no usable document, 5 no edit made or the write rejected, -1 a write answer
// that is not JSON, -2 a setting absent from the re-read, 0 done. Single edits report separately
// through the session's result members, which start at -1, so a run can return 0 while one edit
// failed. Settings come from session members or the ini file, and scripted replies stand in for a
// camera that misbehaves.
class OemDocument : public CustomTest {
  protected:
    std::string Stored() { return camera_.State().Document(camsim::kOemPath); }
    // Gives the latest POST body, or an empty string when nothing was posted, so a comparison
    // fails cleanly instead of reading past an empty list.
    std::string Posted() {
        const std::vector<std::string> posts = Bodies("POST", "/custom/OEM");
        return posts.empty() ? std::string() : posts.back();
    }
    // Replies are used in order: for a step that writes, the first answers the initial read and
    // the second the re-read after the POST.
    void GetAnswers(std::vector<Reply> replies) {
        camera_.AddRoute(Route::Scripted("GET", camsim::kOemPath, std::move(replies)));
    }
    void PostAnswers(std::vector<Reply> replies) {
        camera_.AddRoute(Route::Scripted("POST", camsim::kOemPath, std::move(replies)));
    }
};

TEST_F(OemDocument, NothingConfiguredSendsNothing) {
    // With no setting switched on, the step returns 1 before it contacts the camera or shows
    // anything.
    EXPECT_EQ(session_->CustomizeOem(0), 1);
    // The focus values alone do not make the step run.
    WriteIni({"[AFParamSet]", "bAFParam=true"});
    EXPECT_EQ(session_->CustomizeOem(0), 1);
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(cells_[0].Events().empty());
}

// Written: the POST body is the read document with the edits, every other
// member of the camera's own untouched.
TEST_F(OemDocument, WritesTheCamerasDocumentWithTheEdits) {
    session_->bOemWhiteLight = 1;
    session_->iOemWhitrLightTypeIndex = 3;
    session_->bOemInFraRed = 1;
    // Infrared index 0 leaves the default document as it is, so whiteLightLevel is the one
    // difference expected below.
    session_->iOemInFraRedTypeIndex = 0;
    EXPECT_EQ(session_->CustomizeOem(0), 0);
    // The order matters: the document is read first, each of the two lights is probed before the
    // write, and the last GET checks what the camera kept.
    EXPECT_EQ(Requests(),
              (std::vector<std::string>{"GET /custom/OEM", "GET /NetSDK/Factory?cmd=WhiteLightCtrl",
                                        "GET /NetSDK/Factory?cmd=InfraRedCtrl", "POST /custom/OEM",
                                        "GET /custom/OEM"}));
    Json expected(camsim::DefaultCustomOemDocument());
    cJSON* function = cJSON_GetObjectItem(expected.root, "Function");
    cJSON_ReplaceItemInObject(function, "whiteLightLevel", cJSON_CreateNumber(1));
    char* printed = cJSON_PrintUnformatted(expected.root);
    // Compared as JSON because the expected text is printed compactly while the posted one is
    // formatted.
    EXPECT_TRUE(SameJson(Posted(), printed)) << Posted();
    cJSON_free(printed);
    // rfind with position 0 tests for a prefix: the body must begin with a line break and a tab
    // before "Version".
    EXPECT_EQ(Posted().rfind("{\n\t\"Version\":\t", 0), 0u) << "the formatted print goes out";
    EXPECT_EQ(Stored(), Posted());
    EXPECT_TRUE(Shown("定制白光灯成功!"));
    EXPECT_TRUE(Shown("定制红外成功!"));
    EXPECT_EQ(session_->m_nOemWhiteLightResult.load(), 0);
    EXPECT_EQ(session_->m_nOemInFraRedResult.load(), 0);
    EXPECT_EQ(LogCount("QVSIM0000000000000001 = GetOEM json: = {"), 1);
    EXPECT_EQ(LogCount("QVSIM0000000000000001 = PostOEM json: = {"), 1);
    EXPECT_EQ(LogCount("QVSIM0000000000000001 = ReGetOEM json: = {"), 1);
}

// An unreadable document is never written over the camera's own: the
// stored document stays byte-identical.
TEST_F(OemDocument, UnreadableDocumentIsNeverWritten) {
    // Taken before any case runs, so a write by one case would also show in the cases after it.
    const std::string before = Stored();
    const struct {
        const char* name;
        Reply reply;
    } cases[] = {
        {"not JSON", Reply::Json("<html>busy</html>")},
        {"top-level array", Reply::Json("[{\"Function\":{}}]")},
        {"cut",
         [] {
             Reply r = Reply::Json(camsim::DefaultCustomOemDocument());
             // Ends the reply early, leaving a document that starts as valid JSON but is never
             // closed.
             r.closeAfter = 120;
             return r;
         }()},
        {"empty", Reply::Json("")},
    };
    session_->bOemWhiteLight = 1;
    // Two settings are on, so the step has edits to make and the unusable document alone stops it.
    session_->badvanced = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera_.Log().Clear();
        GetAnswers({c.reply});
        EXPECT_EQ(session_->CustomizeOem(0), 2);
        EXPECT_TRUE(Bodies("POST", "/custom/OEM").empty());
        EXPECT_EQ(Stored(), before);
        // -1 is the value of a result no edit has touched; 0 or 1 would mean the light was
        // handled.
        EXPECT_EQ(session_->m_nOemWhiteLightResult.load(), -1) << "no edit ran";
    }
}

TEST_F(OemDocument, FailedReadLogsItsCode) {
    GetAnswers({Reply::Text(404, "no\r\n")});
    session_->bChangeSound = 1;
    EXPECT_EQ(session_->CustomizeOem(0), 2);
    EXPECT_TRUE(Shown("custom oem 请求接口返回失败"));
    // The code is appended after the message, whose "%d" stays in the logged text.
    EXPECT_EQ(LogCount("custom oem 请求接口返回失败(错误码%d) = 404"), 1);
    // A failed read ends the step: no light probe, no POST and no re-read follow.
    EXPECT_EQ(Requests(), std::vector<std::string>{"GET /custom/OEM"});
}

TEST_F(OemDocument, RejectedWrites) {
    // Status and body must both be good: a 500 is rejected although its body says Success. A JSON
    // answer without "Result" counts as a rejection (5), an answer that is not JSON gives -1, and
    // the comparison with "Success" ignores case.
    const struct {
        const char* name;
        std::vector<Reply> post;  // empty: the profile's own answer
        const char* result;       // the profile's "Result"
        int expected;
    } cases[] = {
        {"status 500", {Reply::Json("{\"Result\":\"Success\"}", 500)}, "Success", 5},
        {"Result Fail", {}, "Fail", 5},
        {"no Result", {Reply::Json("{\"statusCode\":0}")}, "", 5},
        {"no JSON", {Reply::Json("OK")}, "", -1},
        {"lower case accepted", {}, "success", 0},
    };
    session_->bOemAlarmLight = 1;
    session_->iOemAlarmLightTypeIndex = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the POST reply scripted by the previous case; the profiles must be back before the
        // case's own answer is laid over them.
        camera_.ClearRoutes();
        camsim::AddFactoryProfile(camera_);
        camsim::AddCustomProfile(camera_);
        camsim::SetOemPostResult(camera_.State(), c.result);
        if (!c.post.empty()) {
            PostAnswers(c.post);
        }
        EXPECT_EQ(session_->CustomizeOem(0), c.expected);
        // The edit's verdict stays: the run fails the light on a rejected write.
        EXPECT_EQ(session_->m_nOemAlarmLightResult.load(), 0);
    }
}

TEST_F(OemDocument, NoEditRanIsAFailure) {
    // The session's pan/tilt switch is on but the section's is not exactly "true".
    WriteIni({"[YTParamSet]", "bYTParam=TRUE"});
    session_->bYTParam = 1;
    // The session's switch is enough to start the step and read the document, but with no edit
    // made there is nothing to post, so one GET is all the camera sees.
    EXPECT_EQ(session_->CustomizeOem(0), 5);
    EXPECT_EQ(Requests(), std::vector<std::string>{"GET /custom/OEM"});
}

TEST_F(OemDocument, SettingsNotInEffectAfterTheWrite) {
    // LP2P vendor: the camera keeps its own vendor.
    WriteIni({"[AdvancedOEM]", "blp2p=true", "lp2pserver=NQF"});
    session_->badvanced = 1;
    session_->LoadAdvancedOemConfig();
    const std::string own = camsim::DefaultCustomOemDocument();
    // Both reads return the unedited document, so the POST is accepted yet the re-read still shows
    // the camera's own vendor, which gives -2.
    GetAnswers({Reply::Json(own), Reply::Json(own)});
    EXPECT_EQ(session_->CustomizeOem(0), -2);
    EXPECT_EQ(Value(Posted(), "Function", "vendor"), "\"NQF\"");
    EXPECT_TRUE(Shown("LP2P服务器设置失败!"));
    EXPECT_EQ(session_->m_nAdvancedResult.load(), 1);
    EXPECT_EQ(session_->m_nLastResult.load(), 1);

    // An empty LP2P text never fails the step, though the re-read runs.
    WriteIni({"[AdvancedOEM]", "blp2p=true", "lp2pserver="});
    // The wanted server is held in the session, so a changed ini file has no effect until it is
    // loaded again.
    session_->LoadAdvancedOemConfig();
    camera_.Log().Clear();
    EXPECT_EQ(session_->CustomizeOem(0), 0);
    EXPECT_EQ(Requests().back(), "GET /custom/OEM");

    // The language: the camera keeps "chinese".
    session_->badvanced = 0;
    session_->bChangeSound = 1;
    // Index 0 is english, as the log line below shows, which differs from the language in the
    // scripted document.
    session_->iSoundTypeIndex = 0;
    camera_.Log().Clear();
    cells_[0].Clear();
    EXPECT_EQ(session_->CustomizeOem(0), -2);
    EXPECT_EQ(
        LogCount("QVSIM0000000000000001 = 验证开机语言定制 是否生效，需定制的开机语言:english"), 1);
    EXPECT_TRUE(Shown("开机语言定制没有生效!"));
    EXPECT_EQ(LogCount("QVSIM0000000000000001 = 开机语言定制 没有生效"), 1);
    EXPECT_EQ(session_->m_nChangeSoundResult.load(), 1);
}

// Settings reloaded with the advanced parameters turned off: the LP2P server
// of the earlier settings is no longer wanted, so a camera that keeps its own
// vendor passes.
TEST_F(OemDocument, Lp2pServerIsWantedOnlyWithAdvancedParameters) {
    WriteIni({"[AdvancedOEM]", "blp2p=true", "lp2pserver=NQF"});
    // The options object is the source here and LoadTestConfig carries the switch to the session.
    // The ini file still names NQF at the second load, so the server has to be dropped because of
    // the switch.
    GetCheckOptions()->badvanced = 1;
    session_->LoadTestConfig();
    GetCheckOptions()->badvanced = 0;
    session_->LoadTestConfig();
    session_->bOemWhiteLight = 1;
    session_->iOemWhitrLightTypeIndex = 1;
    EXPECT_EQ(session_->CustomizeOem(0), 0);
    EXPECT_NE(Value(Posted(), "Function", "vendor"), "\"NQF\"");
    EXPECT_FALSE(Shown("LP2P服务器设置失败!"));
    EXPECT_EQ(session_->m_nAdvancedResult.load(), -1);
    EXPECT_NE(session_->m_nLastResult.load(), 1);
}

TEST_F(OemDocument, MissingObjectsAreAddedEmpty) {
    // The "%s%d" value must come back unchanged, which shows that document text is not used as a
    // format string on its way through.
    camsim::SetCustomOemDocument(camera_.State(), "{\"odm\":\"%s%d\"}");
    session_->bIRToAlarm = 1;
    // Index 2 writes false and index 0 writes true; the second run starts from the document the
    // first one stored.
    session_->iIRToAlarmIndex = 2;
    EXPECT_EQ(session_->CustomizeOem(0), 0);
    EXPECT_TRUE(SameJson(Posted(),
                         "{\"odm\":\"%s%d\",\"Function\":{\"irfraRedToAlarm\":false},"
                         "\"Model\":{},\"ae\":{}}"))
        << Posted();
    session_->iIRToAlarmIndex = 0;
    EXPECT_EQ(session_->CustomizeOem(0), 0);
    EXPECT_EQ(Value(Stored(), "Function", "irfraRedToAlarm"), "true");
    EXPECT_EQ(session_->m_nIRToAlarmResult.load(), 0);
}

// A light the camera does not answer for is refused; the rest is written.
TEST_F(OemDocument, EmptyProbeRefusesThatLightOnly) {
    camsim::SetLightProbeReply(camera_.State(), "WhiteLightCtrl", "");
    session_->bOemWhiteLight = 1;
    session_->iOemWhitrLightTypeIndex = 1;
    session_->bOemAlarmLight = 1;
    session_->iOemAlarmLightTypeIndex = 2;
    // The return value covers the document, not the lights: the refused white light shows in its
    // own result and in m_nLastResult, and a caller has to look there.
    EXPECT_EQ(session_->CustomizeOem(0), 0);
    EXPECT_TRUE(Shown("定制白光灯失败!"));
    EXPECT_EQ(LogCount("定制白光灯失败!"), 2) << "shown and logged, with the \"!\"";
    EXPECT_EQ(session_->m_nOemWhiteLightResult.load(), 1);
    EXPECT_EQ(session_->m_nLastResult.load(), 1);
    EXPECT_EQ(Value(Posted(), "Function", "whiteLightLevel"), "0") << "left as the camera had it";
    EXPECT_EQ(Value(Posted(), "Function", "alarmLightLevel"), "1");
    EXPECT_EQ(session_->m_nOemAlarmLightResult.load(), 0);
}

TEST_F(OemDocument, LedBulbTypes) {
    // Without an opt list, 2 and 3 are single, 4 and 5 double, and the odd number of each pair
    // takes channel 1. With one, the type is entry n - 1: 3 gives "two", while 4 is past the three
    // entries and is refused.
    const struct {
        int n;
        bool property;  // "ledDeviceTypeProperty" with opt ["off","one","two"]
        const char* type;
        const char* channels;  // "" absent
        const char* enabled;
        bool done;
    } cases[] = {
        {1, false, "\"none\"", "", "0", true},
        {2, false, "\"single\"", "0", "1", true},
        {3, false, "\"single\"", "1", "1", true},
        {4, false, "\"double\"", "0", "1", true},
        {5, false, "\"double\"", "1", "1", true},
        {6, false, "", "", "", false},
        {1, true, "\"off\"", "", "0", true},
        {3, true, "\"two\"", "1", "1", true},
        {4, true, "", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + (c.property ? " with opt" : ""));
        custom::JsonPtr function(cJSON_Parse(
            c.property ? "{\"ledDeviceTypeProperty\":{\"opt\":[\"off\",\"one\",\"two\"]}}" : "{}"));
        EXPECT_EQ(custom::SetLedBulbType(*session_, function.get(), c.n), c.done ? 1 : 0);
        char* printed = cJSON_PrintUnformatted(function.get());
        // Copied first, because the printed buffer belongs to cJSON and is freed on the next line.
        const std::string doc = printed;
        cJSON_free(printed);
        // Value gives the member's JSON text, quotes included, or an empty string when it is
        // absent; a refused number therefore leaves all three members unset.
        EXPECT_EQ(Value(doc, nullptr, "ledDeviceType"), c.type);
        EXPECT_EQ(Value(doc, nullptr, "ledPwmChannelCount"), c.channels);
        EXPECT_EQ(Value(doc, nullptr, "ledPwmEnabled"), c.enabled);
    }
    // Through the step: a refused bulb still lets the document be written.
    WriteIni({"[NewParam]", "lightCtrlType=6"});
    EXPECT_EQ(session_->CustomizeOem(0), 0);
    EXPECT_TRUE(Shown("设置灯泡失败"));
    EXPECT_EQ(Bodies("POST", "/custom/OEM").size(), 1u);
}

TEST_F(OemDocument, InstallModesGoToTheLensAtOnce) {
    const char* modes[] = {"auto", "none", "wall", "cell", "table"};
    // Runs 1 to 5 and then 7: the step of 2 at n = 5 passes over 6. Number 7 has no mode and must
    // be refused.
    for (int n = 1; n <= 7; n += (n == 5 ? 2 : 1)) {
        SCOPED_TRACE(n);
        camera_.Log().Clear();
        cells_[0].Clear();
        // Each run stores its mode in the camera, so without this reset n = 7 would still find
        // "table" from n = 5.
        camsim::SetCustomOemDocument(camera_.State(), camsim::DefaultCustomOemDocument());
        WriteIni({"[NewParam]", "installType=" + std::to_string(n)});
        EXPECT_EQ(session_->CustomizeOem(0), 0);
        const std::vector<std::string> puts = Bodies("PUT", "/netsdk/image/videomode");
        // A valid mode goes out twice, in the OEM document and in a PUT to the video mode. A
        // refused one leaves both without it, yet the document is still posted and the step
        // returns 0.
        if (n <= 5) {
            EXPECT_EQ(Value(Posted(), "Function", "fixMode"),
                      std::string("\"") + modes[n - 1] + "\"");
            // Asserted rather than expected, since puts[0] is read next.
            ASSERT_EQ(puts.size(), 1u);
            EXPECT_EQ(Value(puts[0], nullptr, "fixMode"), std::string("\"") + modes[n - 1] + "\"");
            EXPECT_TRUE(Shown("设置设备安装方式成功"));
        } else {
            EXPECT_EQ(Value(Posted(), "Function", "fixMode"), "");
            EXPECT_TRUE(puts.empty());
            EXPECT_TRUE(Shown("设置设备安装方式失败"));
        }
    }
}

TEST_F(OemDocument, IrCutControlModeForcedByPrOrK8) {
    const struct {
        const char* name;
        const char* havePR;
        const char* firmware;
        const char* mode;  // "" untouched
        const char* shown;
    } cases[] = {
        {"PR 1", "1", "V1.0.0.1", "\"hardware\"", "设置ircut模式为\"hardware\"成功"},
        {"PR 01", "01", "V1.0.0.1", "\"hardware\"", "设置ircut模式为\"hardware\"成功"},
        {"K8", "0", "3.5.1.57801223", "\"software\"", "设置ircut模式为\"software\"成功"},
        {"PR true", "true", "V1.0.0.1", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera_.Log().Clear();
        cells_[0].Clear();
        camsim::SetCustomOemDocument(camera_.State(), "{\"Function\":{}}");
        WriteIni({"[AdvancedOEM]", std::string("bHavePR=") + c.havePR});
        session_->m_sLastFirmwareVersion = c.firmware;
        // With neither PR nor K8 the mode is not forced, and as no other setting is on the step
        // returns 1.
        if (*c.mode == '\0') {
            EXPECT_EQ(session_->CustomizeOem(0), 1);
            continue;
        }
        EXPECT_EQ(session_->CustomizeOem(0), 0);
        EXPECT_EQ(Value(Posted(), "Function", "irCutControlMode"), c.mode);
        EXPECT_TRUE(Shown(c.shown));
    }
}

}  // namespace
}  // namespace customtest

// The camera's picture settings through the session against a stateful
// video-mode document of the camera simulator: reads, the read-modify-write
// that keeps every other member, and no write after an unreadable read.
#include <cjson/cJSON.h>

#include <string>
#include <vector>

#include "camsim/factory.h"
#include "common/videostate.h"
#include "qvtest/gbk.h"
#include "session_fixture.h"

namespace sessiontest {
namespace {

using camsim::Reply;
using camsim::Route;

// Entry 0 has all the lens members, entry 1 lacks CenterCoordinateY and the angles, which shows
// whether a write adds members that were not there. "Extra", "Other" and "mirror" stand for data
// the session must carry through untouched.
constexpr char kTwoLenses[] =
    "{\"fixMode\":\"Wall\",\"LensName\":\"old\",\"Extra\":{\"keep\":[1,\"two\",null]},"
    "\"FixParam\":[{\"CenterCoordinateX\":10,\"CenterCoordinateY\":20,\"Radius\":30,"
    "\"AngleX\":1,\"AngleY\":2,\"AngleZ\":3,\"Other\":\"x\"},{\"CenterCoordinateX\":40,"
    "\"Radius\":60}],\"mirror\":true}";

// Keeps the video-mode document in the simulator's state: a test seeds it, the session reads and
// PUTs it over HTTP, and VideoMode() returns what the camera then holds.
class Picture : public CameraSessionTest {
  protected:
    void SetVideoMode(const std::string& doc) {
        camera_.State().Update([&](camsim::StateData& d) { d.documents[kVideo] = doc; });
    }
    std::string VideoMode() { return camera_.State().Document(kVideo); }
    static constexpr char kVideo[] = "/netsdk/image/videomode";
};

// The lens 1 and lens 2 numbers all differ, so a value written to the wrong member or entry shows
// up. The fractions 1.5 and 0.25 are exact in a float and print without rounding noise.
LensParams Stitching() {
    LensParams p;
    p.lens1Radius = 500;
    p.lens1X = 961;
    p.lens1Y = 962;
    p.lens1AngleX = 1.5f;
    p.lens1AngleY = -2;
    p.lens1AngleZ = 0.25f;
    p.lens2Radius = 7;
    p.lens2X = 8;
    p.lens2Y = 9;
    return p;
}

// A readable fixMode is needed before the model counts: a K8 model gives 2 with "table", but -1
// when fixMode is a number. The lower-case model name is recognised too.
TEST_F(Picture, LensTypeFromFixModeAndModel) {
    struct Case {
        const char* name;
        std::string doc;
        const char* model;
        int result;
    } cases[] = {
        {"Wall", "{\"fixMode\":\"Wall\"}", "QV-1", 0},
        {"table", "{\"fixMode\":\"table\"}", "QV-1", 0},
        {"ceiling", "{\"fixMode\":\"ceiling\"}", "QV-1", 1},
        {"K8 model", "{\"fixMode\":\"table\"}", "k8_394_rt", 2},
        {"no fixMode", "{\"FixParam\":[]}", "QV-1", -1},
        {"fixMode a number", "{\"fixMode\":1}", "K8_394_RT", -1},
        {"not json", "wall", "QV-1", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetVideoMode(c.doc);
        session_->m_sDevModel = c.model;
        EXPECT_EQ(session_->GetLensType(), c.result);
    }
    EXPECT_EQ(LogCount("当前镜头模式：ceiling"), 1);
    // Three of the rows give -1, yet this line appears once, so a missing or mistyped fixMode is
    // not logged as an empty reply.
    EXPECT_EQ(LogCount("镜头类型（videomode）接口返回信息为空"), 1);
    Answer("GET", kVideo, Reply::Text(404, ""));
    // A refused request gives -1 here and the status goes to the log, unlike GetValidAreaParams,
    // which returns the status itself.
    EXPECT_EQ(session_->GetLensType(), -1);
    EXPECT_EQ(LogCount("镜头类型接口（videomode）返回失败（错误码: 404）"), 1);
    EXPECT_EQ(LogCount("不支持的接口"), 1);
}

// Guards the valid-area read: the circle of entry 0, unchanged when the
// reply or the entry cannot be used.
TEST_F(Picture, ValidAreaReadKeepsTheLastCircleOnBadReplies) {
    SetVideoMode(kTwoLenses);
    EXPECT_EQ(session_->GetValidAreaParams(), 0);
    EXPECT_EQ(session_->m_ValidArea.x, 10);
    EXPECT_EQ(session_->m_ValidArea.y, 20);
    EXPECT_EQ(session_->m_ValidArea.radius, 30);
    EXPECT_EQ(session_->m_ValidAreaLast.radius, 30);
    // A reply is taken whole or not at all: the third text has a usable Radius of 3, but its X is
    // a string, so the circle stays 10, 20, 30. The return value is still 0, so callers cannot
    // tell from it that the circle is fresh.
    for (const char* doc : {"not json", "{\"FixParam\":5}",
                            "{\"FixParam\":[{\"CenterCoordinateX\":\"1\",\"CenterCoordinateY\":2,"
                            "\"Radius\":3}]}",
                            "{\"FixParam\":[{\"CenterCoordinateX\":1,\"Radius\":3}]}"}) {
        SCOPED_TRACE(doc);
        SetVideoMode(doc);
        EXPECT_EQ(session_->GetValidAreaParams(), 0);
        EXPECT_EQ(session_->m_ValidArea.x, 10);
        EXPECT_EQ(session_->m_ValidArea.radius, 30);
    }
    // The text appears twice for one report, so just one of the four bad documents raises it; the
    // others leave the old circle silently.
    EXPECT_EQ(LogCount("未能获得设备有效区域数据，请检查网络后重试"), 2);  // shown and logged
    Answer("GET", kVideo, Reply::Text(401, ""));
    EXPECT_EQ(session_->GetValidAreaParams(), 401);
    EXPECT_EQ(LogCount("有效区域参数接口返回失败（错误码: 401）"), 1);
}

// Guards the read-modify-write: one FixParam entry takes only lens 1, the
// lens name follows the model, every other member is as it was.
TEST_F(Picture, LensParamsChangeOnlyTheirMembers) {
    // The entry has AngleX but neither AngleY nor AngleZ, so the -2 and 0.25 from Stitching() must
    // not appear in the result.
    const std::string oneLens =
        "{\"LensName\":\"old\",\"Extra\":{\"keep\":[1,\"two\",null]},\"FixParam\":[{"
        "\"CenterCoordinateX\":10,\"CenterCoordinateY\":20,\"Radius\":30,\"AngleX\":1,"
        "\"Other\":\"x\"}],\"mirror\":true}";
    // The first row shows the order of choice: a K8 model takes "m109" even though the setting
    // says "z200". For other models the setting decides, with "m109" when there is none.
    struct Case {
        const char* name;
        const char* model;
        const char* lensName;  // setting, nullptr: none
        const char* expectLens;
    } cases[] = {
        {"K8 model", "K8_394_RT", "z200", "m109"},
        {"setting", "QV-1", "z200", "z200"},
        {"default setting", "QV-1", nullptr, "m109"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are rewritten while the same session lives on, so the lens name has to be
        // looked up at the time of the call.
        WriteIni(
            c.lensName != nullptr
                ? std::vector<std::string>{"[IPCChecParam]", std::string("lensName=") + c.lensName}
                : std::vector<std::string>{"[IPCChecParam]"});
        SetVideoMode(oneLens);
        session_->m_sDevModel = c.model;
        camera_.Log().Clear();
        EXPECT_EQ(session_->ApplyLensParams(Stitching()), 0);
        ASSERT_EQ(Targets(camera_), (std::vector<std::string>{"GET /netsdk/image/videomode",
                                                              "PUT /netsdk/image/videomode"}));
        // The expected document is made from the same text by replacing items in place, which
        // keeps their order. Printing it with cJSON then allows an exact text comparison, so a
        // lost, added or moved member fails the test.
        cJSON* expected = cJSON_Parse(oneLens.c_str());
        cJSON_ReplaceItemInObject(expected, "LensName", cJSON_CreateString(c.expectLens));
        cJSON* entry = cJSON_GetArrayItem(cJSON_GetObjectItem(expected, "FixParam"), 0);
        cJSON_ReplaceItemInObject(entry, "CenterCoordinateX", cJSON_CreateNumber(961));
        cJSON_ReplaceItemInObject(entry, "CenterCoordinateY", cJSON_CreateNumber(962));
        cJSON_ReplaceItemInObject(entry, "Radius", cJSON_CreateNumber(500));
        cJSON_ReplaceItemInObject(entry, "AngleX", cJSON_CreateNumber(1.5));
        char* printed = cJSON_Print(expected);
        EXPECT_EQ(camera_.Log().Snapshot().back().body, printed);
        // Checks the stored document as well as the sent body, as later reads are answered from
        // the stored one.
        EXPECT_EQ(VideoMode(), printed);
        cJSON_free(printed);
        cJSON_Delete(expected);
    }
}

// With two entries the second takes the lens 2 values: X goes from 40 to 8 and Radius from 60 to
// 7.
TEST_F(Picture, LensParamsFillBothLenses) {
    SetVideoMode(kTwoLenses);
    EXPECT_EQ(session_->ApplyLensParams(Stitching()), 0);
    cJSON* doc = cJSON_Parse(VideoMode().c_str());
    cJSON* second = cJSON_GetArrayItem(cJSON_GetObjectItem(doc, "FixParam"), 1);
    EXPECT_EQ(cJSON_GetObjectItem(second, "CenterCoordinateX")->valueint, 8);
    EXPECT_EQ(cJSON_GetObjectItem(second, "Radius")->valueint, 7);
    EXPECT_EQ(cJSON_GetObjectItem(second, "AngleX"), nullptr);  // only where present
    cJSON_Delete(doc);
}

// Guards the write-back rule: an unreadable document is never PUT, and an
// unreadable 200 is a failure the stitching item sees.
TEST_F(Picture, NothingIsWrittenAfterAnUnreadableRead) {
    // A result of 0 does not prove a write: a document with a missing or empty FixParam has
    // nothing to change and also gives 0. Unreadable text gives -3, and an HTTP failure gives its
    // status.
    struct Case {
        const char* name;
        Reply reply;
        int result;
    } cases[] = {
        {"not json", Reply::Text(200, "<html>"), -3},
        {"no FixParam", Reply::Json("{\"fixMode\":\"wall\"}"), 0},
        {"empty FixParam", Reply::Json("{\"FixParam\":[]}"), 0},
        {"status", Reply::Text(500, ""), 500},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer("GET", kVideo, c.reply);
        camera_.Log().Clear();
        EXPECT_EQ(session_->ApplyLensParams(Stitching()), c.result);
        // One request means the GET alone; a second would be the PUT that must not follow.
        EXPECT_EQ(camera_.Log().Count(), 1u);
    }
    Answer("GET", kVideo, Reply::Text(200, "<html>"));
    camera_.Log().Clear();
    EXPECT_EQ(session_->SetFisheyeMode("table"), -3);
    EXPECT_EQ(camera_.Log().Count(), 1u);
    EXPECT_EQ(LogCount("设置鱼眼镜头参数失败,设备返回的视频模式数据无效"), 1);
}

TEST_F(Picture, FisheyeModeIsDataAndJudgedByResult) {
    SetVideoMode(kTwoLenses);
    EXPECT_EQ(session_->SetFisheyeMode(""), -1);
    // The percent signs check that the mode is passed on as plain data and never used as a format
    // string.
    EXPECT_EQ(session_->SetFisheyeMode("50%off"), 0);
    cJSON* doc = cJSON_Parse(VideoMode().c_str());
    EXPECT_STREQ(cJSON_GetObjectItem(doc, "fixMode")->valuestring, "50%off");
    EXPECT_TRUE(cJSON_IsObject(cJSON_GetObjectItem(doc, "Extra")));
    cJSON_Delete(doc);
    SetVideoMode("{\"mirror\":true}");
    EXPECT_EQ(session_->SetFisheyeMode("%s%n"), 0);  // added when missing
    // cJSON_Print puts a tab after the colon, hence the \t in the searched text.
    EXPECT_NE(VideoMode().find("\"fixMode\":\t\"%s%n\""), std::string::npos) << VideoMode();

    // The reply is judged by "Result" once it parses as JSON: a missing "Result" is as much a
    // failure as "Fail", and letter case does not matter. A 200 whose body is not JSON counts as
    // success, and a refused PUT returns its status.
    struct Case {
        const char* name;
        Reply put;
        int result;
    } cases[] = {
        {"Result Fail", Reply::Json("{\"Result\":\"Fail\"}"), -2},
        {"no Result", Reply::Json("{\"statusCode\":0}"), -2},
        {"success any case", Reply::Json("{\"Result\":\"SUCCESS\"}"), 0},
        {"reply not json", Reply::Text(200, "done"), 0},
        {"put refused", Reply::Text(403, ""), 403},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer("PUT", kVideo, c.put);
        EXPECT_EQ(session_->SetFisheyeMode("wall"), c.result);
    }
    // The refused read ends the call before any PUT, so its 401 is returned, not the 403 still set
    // for the PUT.
    Answer("GET", kVideo, Reply::Text(401, ""));
    EXPECT_EQ(session_->SetFisheyeMode("wall"), 401);
    EXPECT_EQ(LogCount("设置鱼眼镜头参数失败,接口不支持或未授权"), 1);
}

TEST_F(Picture, IrCutModeReadModifyWrite) {
    EXPECT_EQ(session_->SetIrCutMode("night"), 0);
    // The whole document is compared, so losing irCutControlMode while setting irCutMode would
    // fail here.
    EXPECT_EQ(camera_.State().Document("/netsdk/image/ircutfilter"),
              "{\n\t\"irCutMode\":\t\"night\",\n\t\"irCutControlMode\":\t\"hardware\"\n}");
    const char* path = "/NetSDK/Image/irCutFilter";
    // Just the failed GET returns its status. An unreadable GET and a refused PUT both give -1, so
    // the log line is what tells them apart.
    struct Case {
        const char* name;
        std::vector<Route> routes;
        int result;
        const char* line;
    } cases[] = {
        {"404",
         {Route::Scripted("GET", path, {Reply::Text(404, "")})},
         404,
         "设置IRCUT时返回失败(错误码：404)"},
        {"not json",
         {Route::Scripted("GET", path, {Reply::Text(200, "?")})},
         -1,
         "irCutFilter接口 GET时 返回信息为空"},
        {"put fails",
         {Route::Scripted("PUT", path, {Reply::Text(500, "")})},
         -1,
         "irCutFilter接口 Put时返回非200值"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripted routes would outlive their case: the unreadable GET of the second row would
        // still answer in the third, and its PUT would never be reached. The normal profile goes
        // in first, then the row's own route.
        camera_.ClearRoutes();
        camsim::AddFactoryProfile(camera_);
        for (Route& r : c.routes) {
            camera_.AddRoute(r);
        }
        EXPECT_EQ(session_->SetIrCutMode("day"), c.result);
        EXPECT_GE(LogCount(c.line), 1) << qvtest::DescribeGbk(c.line);
    }
    EXPECT_EQ(LogCount("设置IRCUT时返回失败(错误码：404)"), 2);  // shown and logged
    EXPECT_EQ(cells_[0].Count("Result:不支持的接口:1"), 1);
}

TEST_F(Picture, ValidAreaWriteAndRefresh) {
    SetVideoMode(kTwoLenses);
    session_->m_ValidArea = ValidAreaCircle{100, 110, 90, 0.0};
    // The circle to write is taken from m_ValidArea, and after a successful write it also becomes
    // the last known one.
    EXPECT_EQ(session_->SetValidAreaParams(), 0);
    EXPECT_EQ(session_->m_ValidAreaLast.radius, 90);
    EXPECT_NE(VideoMode().find("\"CenterCoordinateX\":\t100"), std::string::npos);

    // A circle too small takes the bright area's snapshot.
    SetVideoMode("{\"FixParam\":[{\"CenterCoordinateX\":5,\"CenterCoordinateY\":5,\"Radius\":5}]}");
    // The centre is the middle of each pair: (100 + 300) / 2 = 200 and (50 + 450) / 2 = 250. The
    // camera's radius of 5 is what makes its circle too small.
    SetBrightArea(BrightArea{100, 300, 50, 450});
    session_->RefreshValidArea();
    EXPECT_EQ(session_->m_ValidAreaApplied.x, 200);
    EXPECT_EQ(session_->m_ValidAreaApplied.y, 250);
    EXPECT_EQ(session_->m_ValidAreaApplied.radius, 200);  // centre y not below centre x
    SetBrightArea(BrightArea{});
    // Cleared so that the radius of 200 from the refresh before cannot be mistaken for a new
    // result.
    session_->m_ValidAreaApplied = ValidAreaCircle{};
    session_->RefreshValidArea();
    // No bright area measured: the camera's circle stays as read and is applied.
    EXPECT_EQ(session_->m_ValidAreaApplied.radius, 5);
}

// Needs no session, so it uses no fixture. The marker must be the exact end: in "578012230" the
// last eight characters are "78012230", which gives 0. Texts shorter than eight, the empty one
// included, give 0 as well.
TEST(VersionMarker, LastEightCharacters) {
    EXPECT_EQ(VersionEndsWithMarker("V5.1.57801223"), 1);
    EXPECT_EQ(VersionEndsWithMarker("57801223"), 1);
    EXPECT_EQ(VersionEndsWithMarker("7801223"), 0);
    EXPECT_EQ(VersionEndsWithMarker("578012230"), 0);
    EXPECT_EQ(VersionEndsWithMarker(""), 0);
}

}  // namespace
}  // namespace sessiontest

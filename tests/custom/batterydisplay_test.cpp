// The battery-level display against the simulator's battery document.
#include <gtest/gtest.h>

#include <string>

#include "camsim/custom.h"
#include "custom_fixture.h"

namespace customtest {
namespace {

// Runs the battery-level display step against the simulated camera and compares the document left
// there, the message handed back and the session log. The success test flips only the switch; the
// failure test alters the read document, the GET status or the PUT answer, one case at a time. The
// stored document is compared as exact text, so member order and spacing count too.
class BatteryDisplay : public RecordedOutputTest {
  protected:
    std::string Stored() { return camera_.State().Document(camsim::kBatteryInfoPath); }
};

TEST_F(BatteryDisplay, WritesTheSwitchWithTheCamerasIntegers) {
    for (const bool on : {true, false}) {
        std::string message;
        EXPECT_TRUE(session_->CustomizeBatteryDisplay(on, message)) << message;
        EXPECT_EQ(Stored(), std::string("{\"powerBattery\":") + (on ? "true" : "false") +
                                ",\"batteryMin\":3400,\"batteryMax\":4200,\"batteryMultiple\":7}");
    }
}

TEST_F(BatteryDisplay, Failures) {
    // Lacks both batteryMin and batteryMultiple, yet the message names only the multiple, because
    // a later missing member overwrites the text of an earlier one.
    const std::string oddDocument = R"({"powerBattery":true,"batteryMax":1})";
    const struct {
        const char* name;
        std::string document;  // "" keeps the default
        // 0 scripts no route, so the profile's own resource answers.
        int getStatus, putStatus;
        const char* putReply;
        std::string message;
    } cases[] = {
        {"two members missing: the last wins", oddDocument, 0, 0, "",
         "获取电量显示定制 的电量倍数值是空的 (" + oddDocument + ")"},
        {"no JSON", "<html>", 0, 0, "", "获取电量显示定制 是空的 (<html>)"},
        {"status 3", "", 0, 200, R"({"statusCode":3})",
         "电量显示定制失败，状态码3 ({\"statusCode\":3})"},
        {"no status", "", 0, 200, "{}", "电量显示定制返回的 状态码字段是空的 ({})"},
        {"PUT 500", "", 0, 500, "{}", "设备可能不支持电量显示定制(错误码500)"},
        {"PUT 403", "", 0, 403, "{}", "请求定制电量显示失败(错误码403)"},
        {"GET 404", "", 404, 0, "", "设备可能不支持电量显示定制(GetErr404)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh profile: the scripted routes of the case before are gone.
        camera_.ClearRoutes();
        // Must come before the document and routes below. Cases with an empty document need the
        // default one back, as the "no JSON" case leaves "<html>" behind.
        camsim::AddCustomProfile(camera_);
        if (!c.document.empty()) {
            camera_.State().Update(
                [&](camsim::StateData& d) { d.documents[camsim::kBatteryInfoPath] = c.document; });
        }
        if (c.putStatus != 0) {
            camera_.AddRoute(camsim::Route::Scripted(
                "PUT", camsim::kBatteryInfoPath, {camsim::Reply::Json(c.putReply, c.putStatus)}));
        }
        if (c.getStatus != 0) {
            camera_.AddRoute(camsim::Route::Scripted("GET", camsim::kBatteryInfoPath,
                                                     {camsim::Reply::Text(c.getStatus, "no\r\n")}));
        }
        sink_.lines.clear();
        std::string message;
        EXPECT_FALSE(session_->CustomizeBatteryDisplay(true, message));
        EXPECT_EQ(message, c.message);
        // The text given to the caller is also logged, exactly once; clearing the sink keeps
        // earlier cases out of the count.
        EXPECT_EQ(sink_.Count("session:" + c.message), 1);
    }
}

}  // namespace
}  // namespace customtest

// The recorded stream against the simulator's product document, and the
// release-date comparison.
#include <gtest/gtest.h>

#include <string>

#include "camsim/custom.h"
#include "custom_fixture.h"

namespace customtest {
namespace {

// Checks the recorded stream against the product document as the simulator holds it after the
// call, so a test sees the stored effect and not just a return value. The failures are checked the
// same way: the document must be untouched.
class RecordStream : public RecordedOutputTest {
  protected:
    std::string Product() { return camera_.State().Document(camsim::kProductPath); }
};

TEST_F(RecordStream, OnlyTheSlashMemberChanges) {
    std::string error;
    EXPECT_TRUE(session_->CustomizeRecordStream("main", error)) << error;
    Json expected(camsim::DefaultProductDocument());
    // "Record/Stream" is one member name containing a slash, not a path. The new string belongs to
    // the tree after this call and is freed with it.
    cJSON_ReplaceItemInObject(cJSON_GetObjectItem(expected.root, "default"), "Record/Stream",
                              cJSON_CreateString("main"));
    // This text is allocated by cJSON and does not belong to the tree, so it is released
    // separately below.
    char* printed = cJSON_PrintUnformatted(expected.root);
    EXPECT_TRUE(SameJson(Product(), printed)) << Product();
    cJSON_free(printed);
    // The separate "Record" object has a "Stream" member of its own, which must survive the
    // change.
    EXPECT_EQ(Value(Product(), "Record", "Stream"), "\"keep\"");
}

TEST_F(RecordStream, Failures) {
    // An unknown stream is refused before any request goes out, hence 0; the other cases fail
    // after a single read. An empty member counts as missing.
    const struct {
        const char* name;
        const char* stream;
        std::string document;  // "" keeps the default
        int getStatus;         // 0: the resource answers
        const char* error;
        size_t requests;
    } cases[] = {
        {"unknown stream", "hd", "", 0, "参数异常，录像码流定制失败", 0},
        {"no member", "main", R"({"default":{"Record":"x"}})", 0,
         "未找到录像码流定制信息，设备可能不支持", 1},
        {"empty member", "main", R"({"default":{"Record/Stream":""}})", 0,
         "未找到录像码流定制信息，设备可能不支持", 1},
        {"no JSON", "sub", "oops", 0, "获取录像码流定制信息异常 (oops)", 1},
        {"not supported", "sub", "", 404, "设备可能不支持录像码流定制(404)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string document =
            c.document.empty() ? camsim::DefaultProductDocument() : c.document;
        camera_.State().Update(
            [&](camsim::StateData& d) { d.documents[camsim::kProductPath] = document; });
        if (c.getStatus != 0) {
            // Nothing in the loop removes this route again, so the case with a status has to stay
            // last.
            camera_.AddRoute(camsim::Route::Scripted("GET", camsim::kProductPath,
                                                     {camsim::Reply::Text(c.getStatus, "no\r\n")}));
        }
        camera_.Log().Clear();
        sink_.lines.clear();
        std::string error;
        EXPECT_FALSE(session_->CustomizeRecordStream(c.stream, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(sink_.Count(std::string("session:") + c.error), 1);
        EXPECT_EQ(Requests().size(), c.requests);
        EXPECT_EQ(Product(), document) << "nothing written";
    }
}

TEST_F(RecordStream, ReleaseDateIsExactText) {
    // The same day written without leading zeros does not match, since no date is parsed.
    session_->m_run.ReleaseDate = "2024-06-03";
    EXPECT_TRUE(session_->CheckFirmwareReleaseDate("2024-06-03"));
    EXPECT_FALSE(session_->CheckFirmwareReleaseDate("2024-6-3"));
    EXPECT_EQ(sink_.Count("session:当前设备固件发布日期：2024-6-3, 目标固件发布日期：2024-06-03 "),
              1);
}

}  // namespace
}  // namespace customtest

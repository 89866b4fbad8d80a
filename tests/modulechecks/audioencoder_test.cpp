// The audio encoder switch against the simulator's encoder document: only
// "enabled" changes, failures show their texts, and a document that could
// not be read is never written over.
#include <gtest/gtest.h>

#include <string>

#include "camsim/custom.h"
#include "custom/audioencoder.h"
#include "custom_fixture.h"
#include "loaded_budgets.h"

namespace customtest {
namespace {

// Runs the session's audio encoder switch against a simulated camera and checks three outcomes of
// each call: the returned code, the lines the operator sees in sink_, and the document the
// simulator holds afterwards. Refusals are scripted for one request method at a time, so a read
// failure and a write failure can be told apart. The last test bypasses the camera and feeds reply
// texts straight to the function that builds the document to be written.
class AudioEncoder : public RecordedOutputTest {
  protected:
    void SetUp() override {
        RecordedOutputTest::SetUp();
        UseLoadedMachineBudgets();
    }
    std::string Document() { return camera_.State().Document(camsim::kAudioEncoderPath); }
    void SetDocument(const std::string& document) {
        // The simulator keeps its resources under the lower-case path.
        camera_.State().Update([&](camsim::StateData& d) {
            d.documents["/netsdk/audio/encode/channel/101"] = document;
        });
    }
};

TEST_F(AudioEncoder, OnlyEnabledChanges) {
    // Argument 1 ends with enabled true and argument 2 with false, so the number, not the method's
    // name, picks the direction.
    EXPECT_EQ(session_->DisableAudioEncoder(1), 0);
    EXPECT_EQ(Value(Document(), nullptr, "enabled"), "true");
    EXPECT_EQ(Value(Document(), nullptr, "codec"), "\"G711\"");
    EXPECT_EQ(Value(Document(), nullptr, "sampleRate"), "8000");
    EXPECT_EQ(session_->DisableAudioEncoder(2), 0);
    EXPECT_EQ(Value(Document(), nullptr, "enabled"), "false");

    // A document without the member still counts as success: the call returns 0 and shows nothing,
    // and the content stays as it was.
    SetDocument(R"({"codec":"AAC"})");
    EXPECT_EQ(session_->DisableAudioEncoder(1), 0);
    EXPECT_TRUE(SameJson(Document(), R"({"codec":"AAC"})")) << "no member is added";
    EXPECT_TRUE(sink_.lines.empty());
}

TEST_F(AudioEncoder, Failures) {
    const struct {
        const char* name;
        const char* method;  // the request that is answered below
        camsim::Reply reply;
        int result;
        std::vector<std::string> shown;
        // PUT requests expected: 0 where the read already failed, 1 where the write itself is
        // refused, which also shows that a refused write is not repeated.
        size_t puts;
    } cases[] = {
        {"read 404",
         "GET",
         camsim::Reply::Text(404, "no"),
         404,
         {"音频解码获取时返回失败(错误码：404)", "不支持的接口"},
         0},
        {"read 401",
         "GET",
         camsim::Reply::Text(401, "no"),
         401,
         {"音频解码获取时返回失败(错误码：401)", "用户名或密码错误，尝试修改为默认后重试"},
         0},
        {"not JSON",
         "GET",
         camsim::Reply::Text(200, "<html>busy</html>"),
         -1,
         {"音频解码获取时返回失败(错误码：-1)"},
         0},
        {"an array",
         "GET",
         camsim::Reply::Json("[true]"),
         -1,
         {"音频解码获取时返回失败(错误码：-1)"},
         0},
        {"write 500",
         "PUT",
         camsim::Reply::Text(500, "no"),
         500,
         {"音频解码设置时返回失败(错误码：500)"},
         1},
        {"write 404",
         "PUT",
         camsim::Reply::Text(404, "no"),
         404,
         {"音频解码设置时返回失败(错误码：404)", "不支持的接口"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera_.ClearRoutes();
        StartProfiles();
        camera_.AddRoute(camsim::Route::Scripted(c.method, camsim::kAudioEncoderPath, {c.reply}));
        // Emptied after the setup above, so the counted requests and the shown lines belong to
        // this case alone.
        camera_.Log().Clear();
        sink_.lines.clear();
        const std::string before = Document();
        EXPECT_EQ(session_->DisableAudioEncoder(1), c.result);
        std::vector<std::string> expected;
        for (const std::string& t : c.shown) {
            expected.push_back("status:" + t);
        }
        // The whole list is compared, so order and surplus lines matter: a 404 shows two lines, a
        // 500 only the first.
        EXPECT_EQ(sink_.lines, expected);
        EXPECT_EQ(Bodies("PUT", camsim::kAudioEncoderPath).size(), c.puts);
        EXPECT_EQ(Document(), before) << "the camera's document is untouched";
    }
}

TEST(AudioEncoderDocument, HostileReplies) {
    const struct {
        const char* reply;
        // An empty body means nothing may be sent. A JSON object gives a body even if enabled is a
        // number, null or only nested; plain text, null and a cut brace do not.
        bool written;
    } cases[] = {
        {"", false},
        {"null", false},
        {"\"enabled\"", false},
        {"{", false},
        {"{\"enabled\":1}", true},
        {"{\"a\":{\"enabled\":true}}", true},
        {"{\"enabled\":null}", true},
    };
    for (const auto& c : cases) {
        const std::string body = custom::SwitchedEncoderDocument(c.reply, 2);
        EXPECT_EQ(!body.empty(), c.written) << c.reply;
    }
    Json nested(custom::SwitchedEncoderDocument("{\"a\":{\"enabled\":true}}", 2));
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(cJSON_GetObjectItem(nested.root, "a"), "enabled")))
        << "only the top-level member is the switch";
}

}  // namespace
}  // namespace customtest

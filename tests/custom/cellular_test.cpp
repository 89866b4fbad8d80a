// The cloud-SIM mode against the simulator's cellular document, and the
// masking of the APN password in everything the step writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camsim/custom.h"
#include "custom/cellular.h"
#include "custom_fixture.h"
#include "pl/clock.h"

namespace customtest {
namespace {

// The C++ escapes leave the JSON text S3cr\"t\\pw, which a JSON reader decodes to S3cr"t\pw. The
// same constant goes into the stored document and into the expected PUT body, so the step has to
// escape both characters again exactly as they were.
constexpr char kPassword[] = "S3cr\\\"t\\\\pw";  // as JSON text: a quote and a backslash

// The session log with the clock time of each line.
class StampingOutput : public RecordingOutput {
  public:
    // Takes the clock time on entry and then forwards the line, so a stamp exists for each line
    // that also lands in the base's list.
    void SessionLog(std::string_view t) override {
        stamps.emplace_back(std::string(t), pl::GetClock().NowMs());
        RecordingOutput::SessionLog(t);
    }
    std::vector<std::pair<std::string, std::uint64_t>> stamps;
};

class Cellular : public CustomTest {
  protected:
    // The camera's copy after the step. Comparing it as well as the PUT body tells a mode that was
    // sent from a mode that was applied.
    std::string Stored() { return camera_.State().Document(camsim::kGsmPath); }
    // The first argument of the step is derived from the id: 0 gives true, while 1 and 2 give
    // false. The id is stored in the session first because the argument is read back from there.
    bool Run(int cloudSimId, std::string& message) {
        session_->iCloudSimID = cloudSimId;
        return session_->CustomizeCellular(session_->iCloudSimID == 0, message);
    }
};

TEST_F(Cellular, ModeWrittenIsTheModeExpected) {
    StampingOutput sink;
    session_->SetOutput(&sink);
    // Ids 1 and 2 share one mode; only 0 selects the physical card.
    const struct {
        int id;
        const char* mode;
    } cases[] = {{0, "Physical"}, {1, "Auto"}, {2, "Auto"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Both records are emptied per case, since the checks below expect exactly one PUT, three
        // requests and one pair of stamps.
        camera_.Log().Clear();
        sink.stamps.clear();
        std::string message;
        EXPECT_TRUE(Run(c.id, message)) << message;
        const std::vector<std::string> puts = Bodies("PUT", camsim::kGsmPath);
        ASSERT_EQ(puts.size(), 1u);
        // Value returns printed JSON, so a text comes back with its quotes and the expected mode
        // needs them too.
        EXPECT_EQ(Value(puts[0], "CloudSim", "Mode"), std::string("\"") + c.mode + "\"");
        EXPECT_EQ(Value(Stored(), "CloudSim", "Mode"), std::string("\"") + c.mode + "\"");
        // Read, write, then read again: the second GET is how the step learns whether the camera
        // took the mode.
        EXPECT_EQ(Requests(),
                  (std::vector<std::string>{"GET /NetSdk/Network/Gsm", "PUT /NetSdk/Network/Gsm",
                                            "GET /NetSdk/Network/Gsm"}));
        // 3000 ms on the clock between the write's reply and the second read.
        std::uint64_t put = 0, get = 0;
        // The read line counts only once a write line has been seen, so the first GET, which logs
        // before the PUT, cannot be taken for the second. The last matching line wins.
        for (const auto& [line, ms] : sink.stamps) {
            if (line.rfind("put /NetSdk/Network/Gsm, Result:", 0) == 0) {
                put = ms;
            } else if (put != 0 && line.rfind("get /NetSdk/Network/Gsm/CloudSim", 0) == 0) {
                get = ms;
            }
        }
        // The difference is unsigned, so a missing line cannot pass: with neither line it is 0,
        // and with a write at 5000 but no later read it wraps to 18446744073709546616.
        EXPECT_EQ(get - put, 3000u);
    }
    // The sink is a local of this test while the session lives until TearDown, so the session must
    // let go of it here.
    session_->SetOutput(nullptr);
}

// The members deliberately have unusual types: a number for APN, null for Ethernet, a list for
// NetDiagnose and a CloudSim without Mode. The step must neither convert nor drop them, and must
// add the missing Mode.
TEST_F(Cellular, ValuesGoBackExactlyAsTheCameraPrintedThem) {
    const std::string document =
        std::string("{\"APN\":46000,\"UserName\":\"u\\u00e9\",\"Passwd\":\"") + kPassword +
        "\",\"AuthMode\":2,\"Ethernet\":null,\"NetDiagnose\":[1,\"x\"],\"CloudSim\":{}}";
    camsim::SetGsmDocument(camera_.State(), document);
    std::string message;
    EXPECT_TRUE(Run(1, message)) << message;
    const std::vector<std::string> puts = Bodies("PUT", camsim::kGsmPath);
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0], std::string("{\"APN\":46000,\"UserName\":\"u\xc3\xa9\",\"Passwd\":\"") +
                           kPassword +
                           "\",\"AuthMode\":2,\"Ethernet\":null,\"NetDiagnose\":[1,\"x\"],"
                           "\"CloudSim\":{\"Mode\":\"Auto\"}}");
}

// Each row must make the step return false, hand back the exact message and log that message once.
TEST_F(Cellular, Failures) {
    RecordingOutput sink;
    session_->SetOutput(&sink);
    // Passwd, NetDiagnose and CloudSim are all absent here, yet the expected message names only
    // CloudSim.
    const std::string lacking = R"({"APN":"a","UserName":"u","AuthMode":0,"Ethernet":1})";
    const struct {
        const char* name;
        camsim::CloudSimAnswer answer;
        std::string document;  // "" keeps the default
        // 0 means that no scripted reply is added for that method, so the simulator's own handling
        // answers.
        int getStatus, putStatus;
        const char* putReply;
        std::string message;
    } cases[] = {
        {"extra member", camsim::CloudSimAnswer::Extra, "", 0, 0, "", "设置云卡失败"},
        {"mode ignored", camsim::CloudSimAnswer::Ignore, "", 0, 0, "", "设置云卡失败"},
        {"several missing: the last wins", camsim::CloudSimAnswer::Apply, lacking, 0, 0, "",
         "获取CloudSim字段为空(GetErr" + lacking + ")"},
        {"no JSON", camsim::CloudSimAnswer::Apply, "<html>", 0, 0, "",
         "获取设备云卡定制数据是空的(GerErr<html>)"},
        {"GET 404", camsim::CloudSimAnswer::Apply, "", 404, 0, "",
         "设备可能不支持云卡定制(GetErr404)"},
        {"GET 403", camsim::CloudSimAnswer::Apply, "", 403, 0, "", "请求定制云卡失败(GetErr403)"},
        {"PUT 500", camsim::CloudSimAnswer::Apply, "", 0, 500, "{}",
         "设备可能不支持云卡定制(GetErr500)"},
        {"no status", camsim::CloudSimAnswer::Apply, "", 0, 200, "{}",
         "云卡定制返回状态码字段为空(GetErr{})"},
        {"status 7", camsim::CloudSimAnswer::Apply, "", 0, 200, R"({"statusCode":7})",
         "云卡定制失败状态码7 ({\"statusCode\":7})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripted routes of the previous row would otherwise answer this one. Clearing removes
        // the profiles too, so they are added again, and the document is set anew because the "no
        // JSON" row leaves <html> in the camera.
        camera_.ClearRoutes();
        StartProfiles();
        camsim::SetGsmDocument(camera_.State(),
                               c.document.empty() ? camsim::DefaultGsmDocument() : c.document);
        camsim::SetCloudSimAnswer(camera_.State(), c.answer);
        if (c.getStatus != 0) {
            camera_.AddRoute(camsim::Route::Scripted("GET", camsim::kGsmPath,
                                                     {camsim::Reply::Text(c.getStatus, "no\r\n")}));
        }
        if (c.putStatus != 0) {
            // HTTP 200 alone is not success: a reply of {} lacks statusCode and a 7 in it is a
            // refusal, and each has its own message.
            camera_.AddRoute(camsim::Route::Scripted(
                "PUT", camsim::kGsmPath, {camsim::Reply::Json(c.putReply, c.putStatus)}));
        }
        // The first two rows expect the same message, so without this the second would count 2
        // instead of 1.
        sink.lines.clear();
        std::string message;
        EXPECT_FALSE(Run(1, message));
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(sink.Count("session:" + c.message), 1);
    }
    session_->SetOutput(nullptr);
}

// The masking works on raw text, not on a parsed document: HTML and JSON that breaks off are
// covered as well. Names match in any letter case and after decoding escapes, but only whole, so
// OldPasswd and Passwd2 keep their values.
TEST(MaskPassword, EveryFormOfTheMember) {
    // A quoted value keeps its quotes around the stars; a number, list or object becomes bare
    // stars. A text cut off before its end gains a closing quote, an unclosed list is masked to
    // the end of the input, and brackets inside a text, as in "x]}", do not close the object
    // early.
    const struct {
        std::string in, out;
    } cases[] = {
        {R"({"Passwd":"pw"})", R"({"Passwd":"******"})"},
        {R"({"Passwd" :  "p\"w\\" , "x":1})", R"({"Passwd" :  "******" , "x":1})"},
        {R"({"passwd":"pw","a":{"PASSWD":"q"}})", R"({"passwd":"******","a":{"PASSWD":"******"}})"},
        {R"({"Pass\u0077d":"pw"})", R"({"Pass\u0077d":"******"})"},
        {R"({"Passwd":12345678,"b":2})", R"({"Passwd":******,"b":2})"},
        {R"({"Passwd":"cut-before-the-end)", R"({"Passwd":"******")"},
        {R"(<p>"Passwd": "pw"</p>)", R"(<p>"Passwd": "******"</p>)"},
        {R"({"OldPasswd":"kept","Passwd2":"kept","x":"Passwd"})",
         R"({"OldPasswd":"kept","Passwd2":"kept","x":"Passwd"})"},
        {R"({"x":"\"Passwd\":\"inside a text"})", R"({"x":"\"Passwd\":\"inside a text"})"},
        // The JSON reader ends a name at an escaped zero byte: this is the
        // password member the step copies back to the camera.
        {R"({"Passwd\u0000x":"pw","a":1})", R"({"Passwd\u0000x":"******","a":1})"},
        // A list or object in place of the text is masked whole.
        {R"({"Passwd":["a","pw"],"b":2})", R"({"Passwd":******,"b":2})"},
        {R"({"Passwd":{"k":"x]}","v":["pw"]},"b":2})", R"({"Passwd":******,"b":2})"},
        {R"({"Passwd":[["pw"])", R"({"Passwd":******)"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(custom::MaskPassword(c.in), c.out) << c.in;
    }
}

// Every way out of the step, in success and failure, against the real log
// files, the window's overlay and the message boxes.
TEST_F(Cellular, PasswordReachesNoLogOverlayOrBox) {
    // Letters, digits and hyphens need no JSON escaping, so one plain byte search finds the secret
    // in any of the outputs.
    const std::string secret = "Zq9-apn-secret-77";
    const std::string document =
        "{\"APN\":\"cmnet\",\"UserName\":\"u\",\"Passwd\":\"" + secret +
        "\",\"AuthMode\":0,\"Ethernet\":0,\"NetDiagnose\":0,\"CloudSim\":{\"Mode\":\"Auto\"}}";
    // A refusal that repeats the whole document, so an error message quoting the reply would carry
    // the password with it.
    const std::string echo = "{\"statusCode\":3,\"echo\":" + document + "}";
    // The reply ends inside the password, with no closing quote or brace, and has a space before
    // the colon.
    const std::string cut = "{\"Passwd\" : \"" + secret;
    std::vector<std::string> messages;
    // Variant 0 succeeds, 1 stores an extra member, 2 refuses with the echo, 3 reads the cut reply
    // and 4 reads a document lacking most members.
    for (int variant = 0; variant < 5; ++variant) {
        camera_.ClearRoutes();
        StartProfiles();
        camsim::SetGsmDocument(camera_.State(), document);
        camsim::SetCloudSimAnswer(camera_.State(), variant == 1 ? camsim::CloudSimAnswer::Extra
                                                                : camsim::CloudSimAnswer::Apply);
        if (variant == 2) {
            camera_.AddRoute(
                camsim::Route::Scripted("PUT", camsim::kGsmPath, {camsim::Reply::Json(echo)}));
        } else if (variant == 3) {
            camera_.AddRoute(
                camsim::Route::Scripted("GET", camsim::kGsmPath, {camsim::Reply::Json(cut)}));
        } else if (variant == 4) {
            camera_.AddRoute(camsim::Route::Scripted(
                "GET", camsim::kGsmPath,
                {camsim::Reply::Json("{\"Passwd\":\"" + secret + "\",\"APN\":1}")}));
        }
        std::string message;
        const bool done = Run(0, message);
        EXPECT_EQ(done, variant == 0) << variant;
        if (!done) {
            session_->ShowStatus(message);  // as the step reports it
        }
        messages.push_back(message);
    }
    // The password did go to the camera.
    bool sent = false;
    // Guards the searches below from passing emptily: if no PUT had carried the password, its
    // absence from the logs would prove nothing.
    for (const std::string& body : Bodies("PUT", camsim::kGsmPath)) {
        sent = sent || body.find(secret) != std::string::npos;
    }
    EXPECT_TRUE(sent);
    // The stars show that a masked password did reach the main log, rather than the line being
    // left out.
    EXPECT_NE(MainLog().find("******"), std::string::npos);
    // Walks the whole work directory, so a log file added later is searched without naming it
    // here.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Work())) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path();
    }
    for (const std::string& event : cells_[0].Events()) {
        EXPECT_EQ(event.find(secret), std::string::npos) << event;
    }
    for (const sessiontest::Box& box : Boxes()) {
        EXPECT_EQ(box.text.find(secret), std::string::npos) << box.text;
    }
    // The text handed back to the caller is checked too, since callers may show it elsewhere.
    for (const std::string& message : messages) {
        EXPECT_EQ(message.find(secret), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace customtest

// The main window's valid-area read and write, which the live window runs at
// a configuration reload and from its hidden apply button: the flow's
// session in main-window mode against a simulated camera, with the
// preview-window session beside it where the two differ.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "camsim/camera.h"
#include "common/base64.h"
#include "common/camerarequest.h"
#include "common/logfile.h"
#include "pl/path.h"
#include "pl/secrets.h"
#include "pl/test/uitest.h"
#include "qvtest/camerabudgets.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "session/testdevice.h"

#include <cjson/cJSON.h>

namespace {

// Keeps the status lines and drops the other kinds of output, so a test can compare the whole
// `status` vector.
class RecordingOutput : public SessionOutput {
  public:
    // emplace_back builds a std::string of its own, so the kept line does not depend on the
    // caller's buffer after the call returns.
    void Status(std::string_view text) override { status.emplace_back(text); }
    void ChannelLog(std::string_view) override {}
    void SessionLog(std::string_view) override {}
    void Passed(std::string_view) override {}
    void Failed(std::string_view) override {}
    void DeviceInfo(std::string_view) override {}
    void ResultLine(std::string_view, int) override {}
    void Caption(bool, std::string_view) override {}
    std::vector<std::string> status;
};

constexpr char kVideoMode[] = "/netsdk/image/videomode";

// Each test gets its own program folder, log folder and simulated camera. Logs() and camera_.Log()
// therefore start empty per test, but they add up over the cases looped inside one test.
class LegacyValidArea : public ::testing::Test {
  protected:
    void SetUp() override {
        pl::test::SetModuleFileName(tmp_.Path("Quorvex"));
        SetLogDir(pl::FromNativePath(tmp_.Path("Pelmora_log")));
        budgets_.Set(qvtest::CameraBudgets::kLoadedMachineMs);
        ASSERT_EQ(camera_.Start("127.0.0.1"), 0);
    }
    void TearDown() override {
        budgets_.Restore();
        pl::test::SetModuleFileName("");
    }
    // A session of that mode on the simulated camera, reporting to `out`.
    std::unique_ptr<CDevTestSession> Session(SessionMode mode, RecordingOutput& out) {
        // The session gets the address of `out`, not a copy, so the caller has to declare `out`
        // before the session. Locals are destroyed in reverse order, and the session then goes
        // first.
        auto s = std::make_unique<CDevTestSession>(mode);
        s->SetDeviceAddress("127.0.0.1", camera_.PortText());
        s->SetOutput(&out);
        return s;
    }
    // Queues the GET replies in order and answers a PUT with an empty object. Loops call
    // ClearRoutes first so that a route of the previous case cannot answer.
    void Script(std::vector<camsim::Reply> gets) {
        camera_.AddRoute(camsim::Route::Scripted("GET", kVideoMode, std::move(gets)));
        camera_.AddRoute(camsim::Route::Scripted("PUT", kVideoMode, {camsim::Reply::Json("{}")}));
    }
    // Filters a snapshot of the camera's whole request log, in log order. Clearing the routes does
    // not come into it: a caller that counts PUTs per case has to clear the log itself.
    std::vector<camsim::Request> Puts() {
        std::vector<camsim::Request> puts;
        for (const camsim::Request& r : camera_.Log().Snapshot()) {
            if (r.method == "PUT") {
                puts.push_back(r);
            }
        }
        return puts;
    }
    std::string Logs() const { return qvtest::AllFilesBelow(tmp_.Path("Pelmora_log")); }

    qvtest::TempDir tmp_;
    camsim::Camera camera_;
    qvtest::CameraBudgets budgets_;
};

// Compares centre and radius only; the fourth value of the initializers in these tests takes no
// part.
bool Same(const ValidAreaCircle& a, const ValidAreaCircle& b) {
    return a.x == b.x && a.y == b.y && a.radius == b.radius;
}

// A main window that copied half a circle, or took a reply it could not
// read for success, would show and apply a circle the camera never had.
TEST_F(LegacyValidArea, ReadTakesWholeCirclesOnly) {
    // Differs from a default circle in all three compared values, so an untouched circle, a copied
    // one and a reset one can be told apart.
    const ValidAreaCircle start{10, 20, 30, 0};
    struct Case {
        const char* name;
        camsim::Reply reply;
        int result;
        ValidAreaCircle current;
        bool appliedFollows;  // the applied circle became the current one
    };
    // Result 0 does not mean that a circle was read. Without FixParam the call succeeds and
    // changes neither circle; with an empty array it keeps 10, 20, 30 as the current circle and
    // still copies it to the applied one. Incomplete or unreadable replies give -1, and an HTTP
    // error comes back as its own status, here 404.
    const Case cases[] = {
        {"keys in any case",
         camsim::Reply::Json(
             R"({"FixParam":[{"CenterCoordinateX":960,"centercoordinatey":540,"Radius":500}]})"),
         0,
         {960, 540, 500, 0},
         true},
        {"no FixParam", camsim::Reply::Json("{}"), 0, start, false},
        {"empty FixParam", camsim::Reply::Json(R"({"FixParam":[]})"), 0, start, true},
        {"no Radius",
         camsim::Reply::Json(R"({"FixParam":[{"CenterCoordinateX":1,"CenterCoordinateY":2}]})"), -1,
         start, false},
        {"text radius",
         camsim::Reply::Json(
             R"({"FixParam":[{"CenterCoordinateX":1,"CenterCoordinateY":2,"Radius":"3"}]})"),
         -1, start, false},
        {"not JSON", camsim::Reply::Text(200, "<html>"), -1, start, false},
        {"404", camsim::Reply::Text(404, ""), 404, start, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera_.ClearRoutes();
        Script({c.reply});
        RecordingOutput out;
        auto s = Session(SessionMode::MainWindow, out);
        // A partial copy would show here: the reply without Radius carries centre 1, 2, which
        // would replace 10, 20 before the missing key is noticed.
        s->m_ValidArea = start;
        EXPECT_EQ(s->GetValidAreaParams(), c.result);
        EXPECT_TRUE(Same(s->m_ValidArea, c.current));
        // The test never sets the applied circle, so a default one means that the read left it
        // alone.
        EXPECT_TRUE(Same(s->m_ValidAreaLast, c.appliedFollows ? c.current : ValidAreaCircle{}));
    }
    // The main window's lines have no window index.
    EXPECT_NE(Logs().find("] 不支持的接口\r\n"), std::string::npos);
    // The bracket and space directly before the text are the point of the search: an index between
    // them would break the match. One search after the loop is enough, since Logs() holds the
    // lines of all cases.
    EXPECT_NE(Logs().find("] HTTP返回码： 404\r\n"), std::string::npos);
}

TEST_F(LegacyValidArea, UnreadableReplyFailsOnlyTheMainWindowsRead) {
    for (SessionMode mode : {SessionMode::MainWindow, SessionMode::PreviewWindow}) {
        const bool main = mode == SessionMode::MainWindow;
        SCOPED_TRACE(main ? "main window" : "preview window");
        camera_.ClearRoutes();
        Script({camsim::Reply::Text(200, "not json")});
        RecordingOutput out;
        std::unique_ptr<CDevTestSession> s;
        if (main) {
            s = Session(mode, out);
        } else {
            // The preview side uses the RequestsOnly constructor instead of Session(), so address
            // and output are set by hand here.
            s = std::make_unique<CDevTestSession>(CDevTestSession::RequestsOnly{});
            s->SetDeviceAddress("127.0.0.1", camera_.PortText());
            s->SetOutput(&out);
        }
        EXPECT_EQ(s->GetValidAreaParams(), main ? -1 : 0);
        // Both modes report the same single line; only the return value tells them apart, -1
        // against 0.
        EXPECT_EQ(out.status,
                  std::vector<std::string>{"未能获得设备有效区域数据，请检查网络后重试！"});
    }
}

// The live window has no camera address: the read must not reach anything.
TEST_F(LegacyValidArea, EmptyAddressOpensNoConnection) {
    RecordingOutput out;
    // Built without Session(), because that helper would set the camera's address.
    CDevTestSession s(SessionMode::MainWindow);
    s.SetOutput(&out);
    EXPECT_EQ(s.GetValidAreaParams(), -1);
    EXPECT_EQ(s.SetValidAreaParams(), -1);
    // Covers both calls above: the camera is listening on loopback but has logged no request from
    // the read or the write.
    EXPECT_EQ(camera_.Log().Count(), 0u);
    EXPECT_NE(Logs().find("] 有效区域参数接口返回失败（错误码: -1）\r\n"), std::string::npos);
}

// The main window's request to a given host formats a status without
// logging it; its own camera request logs the status without a window index.
TEST_F(LegacyValidArea, RequestToHostLogsNoStatusLine) {
    // This one scripted reply has to serve both requests below.
    camera_.AddRoute(camsim::Route::Scripted("GET", "/x", {camsim::Reply::Text(500, "")}));
    RecordingOutput out;
    CDevTestSession s(SessionMode::MainWindow);
    s.SetOutput(&out);
    std::string reply = "kept";
    EXPECT_EQ(s.HttpGetAlt("/x", "", "", reply, "127.0.0.1", camera_.PortText()), 500);
    // A failed request leaves the caller's string as it was, even though the server did answer.
    EXPECT_EQ(reply, "kept");
    // Has to run before the second request, which logs the very text that must be absent here.
    EXPECT_EQ(Logs().find("HTTP返回码"), std::string::npos);
    s.SetDeviceAddress("127.0.0.1", camera_.PortText());
    EXPECT_EQ(s.HttpGet("/x", "", "", reply), 500);
    EXPECT_NE(Logs().find("] HTTP返回码： 500\r\n"), std::string::npos);
}

// The write must send the camera's own document back with three values
// changed, never a cut or unread one, and only the read-back decides.
TEST_F(LegacyValidArea, WriteSendsTheWholeDocumentAndJudgesTheReadBack) {
    // The "%d" in LensName would be altered if the document were ever used as a format string, and
    // AngleX shows that keys beside the three written ones survive.
    const std::string doc =
        R"({"LensName":"m%d109","FixParam":[{"CenterCoordinateX":1,"CenterCoordinateY":2,"Radius":3,"AngleX":7}]})";
    const std::string written =
        R"({"LensName":"m%d109","FixParam":[{"CenterCoordinateX":960,"CenterCoordinateY":540,"Radius":500,"AngleX":7}]})";
    const std::string big =
        R"({"Pad":")" + std::string(3000, 'p') +
        R"(","FixParam":[{"CenterCoordinateX":1,"CenterCoordinateY":2,"Radius":3}]})";
    const std::string bigWritten =
        R"({"Pad":")" + std::string(3000, 'p') +
        R"(","FixParam":[{"CenterCoordinateX":960,"CenterCoordinateY":540,"Radius":500}]})";
    // The centre matches and only the radius is off by one, 499 against 500, so a read-back check
    // that stopped at the centre would pass it.
    const std::string radiusOnly =
        R"({"FixParam":[{"CenterCoordinateX":960,"CenterCoordinateY":540,"Radius":499}]})";
    const std::string noRadius =
        R"({"FixParam":[{"CenterCoordinateX":960,"CenterCoordinateY":540}]})";
    struct Case {
        const char* name;
        // The first reply is the document to be edited, the second the read-back after the PUT.
        // Cases that must stop before the PUT script only the first.
        std::vector<camsim::Reply> gets;
        camsim::Reply put;
        int result;
        const std::string* putBody;  // nullptr: no PUT
    };
    const Case cases[] = {
        {"written and read back",
         {camsim::Reply::Json(doc), camsim::Reply::Json(written)},
         camsim::Reply::Json("{}"),
         0,
         &written},
        {"3000-byte document sent whole",
         {camsim::Reply::Json(big), camsim::Reply::Json(bigWritten)},
         camsim::Reply::Json("{}"),
         0,
         &bigWritten},
        {"failed PUT whose values read back",
         {camsim::Reply::Json(doc), camsim::Reply::Json(written)},
         camsim::Reply::Text(500, ""),
         0,
         &written},
        {"radius differs",
         {camsim::Reply::Json(doc), camsim::Reply::Json(radiusOnly)},
         camsim::Reply::Json("{}"),
         -1,
         &written},
        {"Radius missing",
         {camsim::Reply::Json(doc), camsim::Reply::Json(noRadius)},
         camsim::Reply::Json("{}"),
         -2,
         &written},
        {"unread document",
         {camsim::Reply::Text(200, "<html>")},
         camsim::Reply::Json("{}"),
         -1,
         nullptr},
        {"status instead of a document",
         {camsim::Reply::Text(403, "")},
         camsim::Reply::Json("{}"),
         403,
         nullptr},
        {"no FixParam",
         {camsim::Reply::Json(R"({"Other":1})")},
         camsim::Reply::Json("{}"),
         0,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera_.ClearRoutes();
        // Puts() reads the whole log, so PUTs of earlier cases would otherwise be counted in this
        // one.
        camera_.Log().Clear();
        camera_.AddRoute(camsim::Route::Scripted("GET", kVideoMode, c.gets));
        camera_.AddRoute(camsim::Route::Scripted("PUT", kVideoMode, {c.put}));
        RecordingOutput out;
        auto s = Session(SessionMode::MainWindow, out);
        s->m_ValidArea = {960, 540, 500, 0};
        EXPECT_EQ(s->SetValidAreaParams(), c.result);
        const std::vector<camsim::Request> puts = Puts();
        if (c.putBody == nullptr) {
            EXPECT_TRUE(puts.empty());
            continue;
        }
        // Must be an ASSERT, since puts[0] is used below.
        ASSERT_EQ(puts.size(), 1u);
        // The body is the document printed formatted: compare its content.
        cJSON* sent = cJSON_Parse(puts[0].body.c_str());
        // cJSON_Compare ignores the order of object keys and, with `true`, respects their case. It
        // returns false for a null tree, so a cut body that does not parse fails the check.
        cJSON* want = cJSON_Parse(c.putBody->c_str());
        EXPECT_TRUE(cJSON_Compare(sent, want, true)) << puts[0].body;
        cJSON_Delete(sent);
        cJSON_Delete(want);
        // Holds for each case that sent a PUT, also those that return -1 or -2: the applied circle
        // takes the sent values whatever the read-back says.
        EXPECT_TRUE(Same(s->m_ValidAreaLast, {960, 540, 500, 0}));
    }
}

// The flow's gateway object logs in with the account of the secrets file,
// not with a built-in one, and the password reaches only the gateway.
TEST_F(LegacyValidArea, GatewayObjectUsesTheSecretsAccount) {
    std::optional<std::string> plugin = qvtest::ReadFile(QV_GWSIM_PLUGIN);
    ASSERT_TRUE(plugin.has_value());
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("libVornTestDeviceDLL.so"), *plugin));
    const std::string secrets = tmp_.Path("station-secrets.ini");
    ASSERT_TRUE(qvtest::WriteFile(
        secrets, "[Secrets]\nGatewayUser=gw-dummy\nGatewayPassword=gw-dummy-pw\n"));
    ::chmod(secrets.c_str(), 0600);
    // The file is complete and its mode narrowed to the owner before the path is set.
    pl::SetSecretsFilePath(secrets);
    qvsession::test::ForgetTestDeviceLibrary();
    camera_.AddRoute(camsim::Route::Scripted("POST", "/gwsim/CheckSdCard",
                                             {camsim::Reply::Json(R"({"Result":0})")}));
    {
        RecordingOutput out;
        auto s = Session(SessionMode::MainWindow, out);
        // Deliberately unlike the gateway account in the secrets file: if the session's own login
        // were used, the Authorization header checked below would differ.
        s->account = "window-user";
        s->password = "window-pass";
        s->CreateTestDevice();
        ASSERT_NE(s->m_pTestDevice.load(), nullptr);
        s->WithTestDevice([](ITestDevice& d) { return d.CheckSdCard(); });
        EXPECT_TRUE(s->DeleteTestDevice());
        EXPECT_EQ(s->m_pTestDevice.load(), nullptr);
    }
    // Runs after the block above has destroyed the session and its gateway object, and before the
    // temporary folder holding the library goes away.
    qvsession::test::ForgetTestDeviceLibrary();
    pl::SetSecretsFilePath("");
    int gatewayRequests = 0;
    for (const camsim::Request& r : camera_.Log().Snapshot()) {
        // rfind with position 0 tests for a prefix, so other camera requests are skipped.
        if (r.Path().rfind("/gwsim/", 0) == 0) {
            ++gatewayRequests;
            EXPECT_EQ(r.HeaderValue("Authorization").value_or(""),
                      "Basic " + Base64Encode("gw-dummy:gw-dummy-pw"));
        }
    }
    // Without this the loop would pass with no gateway request at all.
    EXPECT_GE(gatewayRequests, 1);
    EXPECT_EQ(Logs().find("gw-dummy-pw"), std::string::npos);
}

}  // namespace

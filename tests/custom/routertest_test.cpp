// The router of the wireless production test: a router simulator on
// 127.0.0.2 at an ephemeral port, a scripted echo sender and scripted boxes;
// and the other operations nothing in the run calls.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "camsim/custom.h"
#include "common/icmpping.h"
#include "custom/recustomize.h"
#include "custom_fixture.h"
#include "pl/usermessage.h"

namespace customtest {
namespace {

// Prepares a simulated router for the wireless test and follows each way the preparation can end:
// the echo decides whether the router counts as reachable, the message boxes stand in for the
// operator, and the router's own log shows how many requests were made. The helper that takes the
// last field after a bar and the repeated customization are tested separately at the end.
constexpr char kRouterPassword[] = "rt-dummy-pw";
const char kNoLinkHead[] = "警告： 产测工具未连接";

// Every echo answered (or none) with a fixed round-trip time.
class ScriptedEcho : public IEchoSender {
  public:
    bool Ready() const override { return true; }
    // Returns the number of replies, 1 or 0, and sets the status to match. The destination is kept
    // even when no answer is given, so that a test can check which address was tried.
    int SendEcho(std::uint32_t destination, pl::DWORD, EchoReply& reply) override {
        last = destination;
        reply.status = answer ? kIpSuccess : kIpReqTimedOut;
        reply.rttMs = answer ? rttMs : 0;
        return answer ? 1 : 0;
    }
    bool answer = true;
    std::uint32_t rttMs = 1;
    std::uint32_t last = 0;
};

// Runs a second simulator as the router beside the camera of the base class. Settings writes the
// file passed to SetupRouterWirelessTest, while the login comes from the secrets file.
class RouterTest : public CustomTest {
  protected:
    void SetUp() override {
        CustomTest::SetUp();
        router_.SetAuth(camsim::AuthPolicy::Require("rt-admin", kRouterPassword));
        ASSERT_EQ(router_.Start("127.0.0.2"), 0);
        camsim::AddRouterProfile(router_);
        // Has to name the same user and password as the policy above, or the router would refuse
        // the requests.
        WriteSecrets(std::string("RouterUser=rt-admin\nRouterPassword=") + kRouterPassword + "\n");
        session_->SetEchoSender(echo_);
        pl::SetUserMessageHandler(
            [this](std::string_view text, std::string_view caption, unsigned flags) {
                // Records every box. Only one offering a cancel button gets the scripted answer_;
                // a plain notice is always confirmed.
                boxes_.push_back({std::string(text), std::string(caption)});
                return (flags & pl::MB_OKCANCEL) != 0 ? answer_ : pl::IDOK;
            });
    }
    void TearDown() override {
        router_.Stop();
        CustomTest::TearDown();
    }
    // The settings file with [MatchCode] and the given lines.
    std::string Settings(const std::vector<std::string>& lines) {
        const std::string path = Work("match.ini");
        std::ofstream out(path, std::ios::binary);
        // The line ends are written out as CR LF, and binary mode keeps them from being
        // translated.
        out << "[MatchCode]\r\n";
        for (const std::string& line : lines) {
            out << line << "\r\n";
        }
        return path;
    }
    // The port is known only once the router has started, so this cannot be a constant.
    std::string Route() { return "IpcRoute=127.0.0.2:" + router_.PortText(); }
    std::vector<std::string> Puts() {
        std::vector<std::string> out;
        // Reads the router's log, not the camera's.
        for (const camsim::Request& r : router_.Log().Snapshot()) {
            if (r.method == "PUT") {
                out.push_back(r.body);
            }
        }
        return out;
    }

    camsim::Camera router_;
    std::shared_ptr<ScriptedEcho> echo_ = std::make_shared<ScriptedEcho>();
    std::vector<sessiontest::Box> boxes_;
    int answer_ = pl::IDOK;
};

TEST_F(RouterTest, PreparesTheRouterFromTheFile) {
    // With nothing in the file, sniffing is on and the other three values are 0. The second case
    // turns each of the four away from its default, so that a mixed-up parameter shows.
    const struct {
        const char* name;
        std::vector<std::string> lines;
        const char* query;
    } cases[] = {
        {"defaults", {}, "enable=1&dhcp=0&save=0&rate=0"},
        {"all four set",
         {"SniffingStatus=0", "DHCP=1", "SaveWifi=1", "Rate=3"},
         "enable=0&dhcp=1&save=1&rate=3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = c.lines;
        lines.push_back(Route());
        // Both cases expect the DHCP server to be off at first, so the router profile is loaded
        // anew and the log emptied before each.
        router_.ClearRoutes();
        camsim::AddRouterProfile(router_);
        router_.Log().Clear();
        EXPECT_EQ(custom::SetupRouterWirelessTest(*session_, Settings(lines)), 1);
        EXPECT_EQ(camsim::RouterTestQueries(router_.State()).back(), c.query);
        EXPECT_EQ(echo_->last, 0x7F000002u);
        // The DHCP server was off: the document goes back twice, the second
        // time switched on; the swapped-looking defaults are written as they are.
        const std::vector<std::string> puts = Puts();
        ASSERT_EQ(puts.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(Value(puts[i], "dhcpServer", "dhcpIpRange"), "\"30\"");
            EXPECT_EQ(Value(puts[i], "dhcpServer", "dhcpIpNumber"), "\"192.168.1.200\"");
            EXPECT_EQ(Value(puts[i], "dhcpServer", "leaseTime"), "3600");
            EXPECT_EQ(Value(puts[i], nullptr, "ssid"), "\"QV-LINE\"");
        }
        EXPECT_EQ(Value(puts[0], "dhcpServer", "enabled"), "false");
        EXPECT_EQ(Value(puts[1], "dhcpServer", "enabled"), "true");
    }
    // Only the SaveWifi case asked the operator.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "请确定是否保存WIFI连接信息,会影响后续工位的生产");
    EXPECT_EQ(boxes_[0].caption, "警告");
    // The router password must not appear in the log file.
    EXPECT_EQ(MainLog().find(kRouterPassword), std::string::npos);
}

TEST_F(RouterTest, DhcpServerOnAndConfiguredRangeWriteOnce) {
    camsim::Camera& r = router_;
    // The server is already on here, so no second write is needed to switch it on. The document
    // has no dhcpIpNumber, yet the configured one must be added, and the configured range replaces
    // the "1".
    r.State().Update([](camsim::StateData& d) {
        d.documents["/netsdk/network/interface/4/wireless"] =
            R"({"dhcpServer":{"enabled":true,"dhcpIpRange":"1"}})";
    });
    EXPECT_EQ(custom::SetupRouterWirelessTest(
                  *session_, Settings({Route(), "dhcpIpRange=50", "dhcpIpNumber=10.0.0.9"})),
              1);
    const std::vector<std::string> puts = Puts();
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_TRUE(SameJson(
        puts[0], R"({"dhcpServer":{"enabled":true,"dhcpIpRange":"50","dhcpIpNumber":"10.0.0.9"}})"))
        << puts[0];
}

TEST_F(RouterTest, RefusalsAndBrokenDocuments) {
    const std::string noLink =
        std::string(kNoLinkHead) +
        "\r\n1.请检查产测工具是否启动\r\n2.请检查产测工具的地址是否为：192.168.1.198\r\n3.确认第 "
        "1、2 步完成后重启工具";
    // The counts show how far each case gets. A bad address, a missing or slow echo and a
    // cancelled confirmation all stop before the first request. A refused test switch stops after
    // one. An unusable wireless document takes two, the switch and the read, and still gives
    // result 1 with no box and no PUT, unlike the earlier failures, which give 0.
    const struct {
        const char* name;
        std::vector<std::string> lines;  // "" in place of the route: none
        bool echoAnswers;
        std::uint32_t rttMs;
        int answer;
        const char* cgiReply;  // "" the profile's
        const char* document;  // "" the profile's
        int result;
        std::string box;  // "" none besides the confirmation
        int requests;
        int puts;
    } cases[] = {
        {"empty address",
         {"IpcRoute="},
         true,
         1,
         pl::IDOK,
         "",
         "",
         0,
         "请在Quorvex.INI文件中设置好路由器地址 ",
         0,
         0},
        {"address with a path",
         {"IpcRoute=127.0.0.2/x"},
         true,
         1,
         pl::IDOK,
         "",
         "",
         0,
         "请在Quorvex.INI文件中设置好路由器地址 ",
         0,
         0},
        {"no echo", {}, false, 1, pl::IDOK, "", "", 0, noLink, 0, 0},
        {"slow echo (grade 4)", {}, true, 600, pl::IDOK, "", "", 0, noLink, 0, 0},
        {"operator cancels", {"SaveWifi=1"}, true, 1, pl::IDCANCEL, "", "", 0, "", 0, 0},
        {"test switch refused",
         {},
         true,
         1,
         pl::IDOK,
         "500",
         "",
         0,
         "路由器未连接,请检查路由器是否正常运行",
         1,
         0},
        {"document no JSON", {}, true, 1, pl::IDOK, "", "<html>", 1, "", 2, 0},
        {"document without dhcpServer", {}, true, 1, pl::IDOK, "", R"({"ssid":"x"})", 1, "", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = c.lines;
        // A case that brings its own IpcRoute keeps it; the others get the real address. The test
        // for an empty list comes first because lines[0] needs an element.
        if (lines.empty() || lines[0].rfind("IpcRoute", 0) != 0) {
            lines.push_back(Route());
        }
        router_.ClearRoutes();
        camsim::AddRouterProfile(router_);
        // cgiReply only says whether to fail the switch; the reply itself is always status 500.
        if (*c.cgiReply != '\0') {
            camsim::Route failing = camsim::Route::Scripted("GET", camsim::kRouterTestPath,
                                                            {camsim::Reply::Text(500, "down\r\n")});
            // The switch request carries its settings in the query, so the failing route has to
            // match whatever the query holds.
            failing.query = camsim::QueryMatch::Ignore;
            router_.AddRoute(std::move(failing));
        }
        if (*c.document != '\0') {
            router_.AddRoute(camsim::Route::Scripted("GET", camsim::kRouterWirelessPath,
                                                     {camsim::Reply::Json(c.document)}));
        }
        router_.Log().Clear();
        boxes_.clear();
        echo_->answer = c.echoAnswers;
        echo_->rttMs = c.rttMs;
        answer_ = c.answer;
        EXPECT_EQ(custom::SetupRouterWirelessTest(*session_, Settings(lines)), c.result);
        std::vector<std::string> shown;
        for (const sessiontest::Box& b : boxes_) {
            // The SaveWifi confirmation is the one captioned "警告"; leaving it out keeps only the
            // boxes that explain a refusal.
            if (b.caption != "警告") {
                shown.push_back(b.text);
            }
        }
        EXPECT_EQ(shown,
                  c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        EXPECT_EQ(static_cast<int>(router_.Log().Snapshot().size()), c.requests);
        EXPECT_EQ(static_cast<int>(Puts().size()), c.puts);
    }
}

TEST(LastFieldAfterBar, Cases) {
    // A bar at the very start does not count as a separator when it is the last one: "|abc" stays
    // whole, while "|a|b" gives "b". In "||" the last bar is at index 1, so what follows it is
    // empty.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"a|b|c", "c"}, {"abc", "abc"}, {"|abc", "|abc"}, {"ab|", ""},
                 {"|a|b", "b"},  {"", ""},       {"||", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(custom::LastFieldAfterBar(c.in), c.out) << c.in;
    }
}

class Recustomize : public CustomTest {};

TEST_F(Recustomize, RunsEverySwitchedOnPartAndListsFailures) {
    RecordingOutput sink;
    session_->SetOutput(&sink);
    session_->bPowerShow = 1;
    session_->bVideoStreamSet = 1;
    session_->iVideoStreamSetIndex = 0;
    // Makes the recorded stream part fail, so the run has one success and one failure.
    camera_.AddRoute(
        camsim::Route::Scripted("GET", camsim::kProductPath, {camsim::Reply::Text(404, "no\r\n")}));
    // One failed part makes the whole result false, while the battery display is still reported as
    // done and stored.
    EXPECT_FALSE(custom::RecustomizeAll(*session_));
    EXPECT_EQ(sink.Count("session:重新定制OEM参数、能力集、灯板电平、电量显示"), 1);
    EXPECT_EQ(sink.Count("status:电量显示定制成功"), 1);
    EXPECT_EQ(sink.Count("status:录像码流定制失败"), 1);
    EXPECT_EQ(sink.Count("failed:录像码流定制失败"), 1);
    // Its switch was not set by the test, so the capability part must report neither success nor
    // failure.
    EXPECT_EQ(sink.Count("status:能力集定制成功!") + sink.Count("status:能力集定制失败!"), 0);
    EXPECT_EQ(Value(camera_.State().Document(camsim::kBatteryInfoPath), nullptr, "powerBattery"),
              "true");
    // The sink is a local object, so the session has to let go of it before the test returns.
    session_->SetOutput(nullptr);
}

}  // namespace
}  // namespace customtest

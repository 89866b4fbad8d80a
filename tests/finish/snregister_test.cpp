// Serial registration of a passed camera on the line's record server (a
// camera simulator on 127.0.0.3 standing in for it): the form on the wire,
// and every way the registration fails the camera instead of passing it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base64.h"
#include "finishfixture.h"

namespace {

using finishtest::FinishTest;

constexpr char kTwentyId[] = "VRN10000000000000001";

std::string Colons(std::string mac) {
    std::string out;
    for (char c : mac) {
        out += c == ':' ? std::string("%3A") : std::string(1, c);
    }
    return out;
}

class SerialRegistration : public FinishTest {
  protected:
    void SetUp() override {
        FinishTest::SetUp();
        camsim::Route route;
        route.method = "POST";
        route.path = "/UidMacApi/set_sn_mac.php";
        route.handler = [this](const camsim::Request&, camsim::CameraState&) {
            return camsim::Reply::Text(status_.load(), "ok");
        };
        server_.AddRoute(route);
        ASSERT_EQ(server_.Start("127.0.0.3"), 0);
    }
    void TearDown() override {
        server_.Stop();
        FinishTest::TearDown();
    }

    // Window 0's camera with `id`, bDov on and the record server `host`.
    CDevTestSession& Prepare(const std::string& id, const std::string& host) {
        camsim::Identity who = Camera(0).State().GetIdentity();
        who.deviceId = id;
        Camera(0).State().SetIdentity(who);
        WriteIni({"[NewParam]", "bDov=1", "[RecordServer]", "Host=" + host});
        CDevTestSession& s = Session(0);
        InstallItems(s);
        return s;
    }
    std::string ServerHost() const { return "127.0.0.3:" + server_.PortText(); }
    std::vector<camsim::Request> Posts() { return server_.Log().Snapshot(); }

    void ScriptSerial(std::string serial) {
        SetSerialEntryPrompt([this, serial](int window, const std::string& id) {
            entries_.push_back(std::to_string(window) + ":" + id);
            return serial;
        });
    }

    camsim::Camera server_;
    std::atomic<int> status_{200};
    std::vector<std::string> entries_;
};

// Guards the form on the wire: one POST, the form header, the account from
// the secrets, every value percent-encoded (a serial's "&" and "=" stay
// inside its value).
TEST_F(SerialRegistration, PostsTheEncodedForm) {
    CDevTestSession& s = Prepare(kTwentyId, ServerHost());
    ScriptSerial("SN 001&x=1");
    RunCamera(0);
    EXPECT_EQ(entries_, std::vector<std::string>{std::string("0:") + kTwentyId});
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
    const std::vector<camsim::Request> posts = Posts();
    ASSERT_EQ(posts.size(), 1u);
    const camsim::Request& r = posts[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.Path(), "/UidMacApi/set_sn_mac.php");
    EXPECT_NE(r.raw.find("Content-Type:application/x-www-form-urlencoded\r\n"), std::string::npos);
    EXPECT_EQ(
        r.HeaderValue("Authorization").value_or(""),
        "Basic " + Base64Encode(std::string(qvtest::kStationRecordServerUser) + ":Rs-dummy-pw"));
    ASSERT_FALSE(s.m_sWiredMac.empty());
    std::string form =
        std::string("UID=") + kTwentyId + "&sn=SN%20001%26x%3D1&mac=" + Colons(s.m_sWiredMac);
    if (!s.m_sWirelessMac.empty()) {
        form += "&w_mac=" + Colons(s.m_sWirelessMac);
    }
    EXPECT_EQ(r.body, form);
    EXPECT_TRUE(Has(Cell(0).Results(1), "\r\n流水号信息登记成功"));
    EXPECT_EQ(s.m_nSnRegisterResult.load(), 0);
}

// Guards each failed registration: the camera is failed, never passed with
// an empty or unsent serial; only a server that was asked logs a request.
struct FailureCase {
    const char* name;
    const char* serial;
    int status;
    int host;  // 0 the server, 1 a refusing port, 2 none configured
    size_t posts;
    const char* logLine;
};
const FailureCase kFailures[] = {
    {"ServerAnswers500", "SN-1", 500, 0, 1, nullptr},
    {"ConnectionRefused", "SN-1", 200, 1, 0, nullptr},
    {"SerialDeclinedOrPromptClosed", "", 200, 0, 0, nullptr},
    {"NoServerConfigured", "SN-1", 200, 2, 0, "流水号登记服务器未配置"},
};

class SerialFailure : public SerialRegistration,
                      public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SerialFailure, FailsTheCamera) {
    const FailureCase& c = GetParam();
    status_ = c.status;
    std::string host = ServerHost();
    if (c.host == 1) {
        camsim::Camera closed;
        ASSERT_EQ(closed.Start("127.0.0.3"), 0);
        host = "127.0.0.3:" + closed.PortText();
        closed.Stop();
    } else if (c.host == 2) {
        host.clear();
    }
    CDevTestSession& s = Prepare(kTwentyId, host);
    ScriptSerial(c.serial);
    RunCamera(0);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    EXPECT_EQ(Posts().size(), c.posts);
    EXPECT_TRUE(Has(Cell(0).Results(1), "\r\n流水号信息登记失败"));
    EXPECT_EQ(Results(), "fail\n");
    EXPECT_EQ(s.m_nSnRegisterResult.load(), 1);
    if (c.logLine != nullptr) {
        EXPECT_EQ(LogCount(c.logLine), 1);
    }
}
INSTANTIATE_TEST_SUITE_P(Finish, SerialFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Guards the length rule: only a 20-character ID is registered; another
// passes the step without a prompt or a request.
TEST_F(SerialRegistration, OtherIdLengthPassesWithoutPrompt) {
    Prepare("VRN1000000000000001", ServerHost());  // 19 characters
    ScriptSerial("SN-1");
    RunCamera(0);
    EXPECT_TRUE(entries_.empty());
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
    EXPECT_TRUE(Has(Cell(0).Results(1), "\r\n流水号信息登记成功"));
}

}  // namespace

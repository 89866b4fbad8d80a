// The request token and the cloud-ID allocation against the platform
// simulator: what the platform receives (its own sign check over the nonce it
// issued), the order of the failures and their texts, and that the login
// token never reaches the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/taviid.h"
#include "platform_fixture.h"

namespace platformtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Both "&" and "+" have a meaning in a form body: unescaped, the first ends the value and the
// second is read as a blank. A token that arrives unchanged has thus been encoded properly.
constexpr const char* kLoginToken = "a&b+c";

// Escapes a JSON text so that it can stand as a string inside the simulator's script, which is
// JSON itself: {"ack":"303"} becomes {\"ack\":\"303\"}. Only quotes and backslashes are handled,
// so a text with line breaks or other control characters must not be passed in.
std::string Quoted(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
        }
        out += ch;
    }
    return out;
}

// Adds two things to the platform fixture: a check after each test that neither the login token
// nor the sign key is in the log, and a filter that separates allocation requests from the token
// requests sent before them.
class TaviIdTest : public PlatformTest {
  protected:
    void TearDown() override {
        EXPECT_THAT(Logs(), Not(HasSubstr(kLoginToken)));
        EXPECT_THAT(Logs(), Not(HasSubstr(kSignKey)));
        PlatformTest::TearDown();
    }

    // Selects by target, so a test can count allocations without knowing how many token requests
    // lie between them. The result is a copy in order of arrival.
    std::vector<SimRequest> Allocations() const {
        std::vector<SimRequest> out;
        for (const SimRequest& r : sim_->Requests()) {
            if (r.target.find("disTaviId") != std::string::npos) {
                out.push_back(r);
            }
        }
        return out;
    }
};

TEST(TaviIdForm, SignBeginsWithTheNonceAndEndsWithTheKey) {
    // hashlib.md5(("n-1" "taviid_type" "2" "login_token" "a&b+c" "request_id" "r 1"
    //              "tool_id" "tool=9" + key).encode()).hexdigest()
    const std::string sign =
        qvplatform::TaviIdSign("n-1", "2", kLoginToken, "r 1", "tool=9", kSignKey);
    // The digest is taken over the raw values, "r 1" and "a&b+c", whereas the body below carries
    // them percent-encoded. Encoding before signing would give another digest. The nonce goes into
    // the sign but not into the body.
    EXPECT_EQ(sign, "a523f44934d223f5e93baea3820c3f48");
    EXPECT_EQ(
        qvplatform::MakeTaviIdBody("r 1", kLoginToken, sign, "tool=9", "2"),
        "request_id=r%201&login_token=a%26b%2Bc&sign=" + sign + "&tool_id=tool%3D9&taviid_type=2");
}

TEST(TaviIdForm, ReadersTakeOnlyTextMembersOfData) {
    struct Case {
        const char* reply;
        const char* requestId;
        const char* nonce;
        const char* deviceId;
    };
    // A member counts only if it is a text inside an object "data" of an outer object. A number, a
    // null, a "data" that is itself a text, an outer array and broken JSON read as empty strings,
    // so the callers have a single case to test for.
    const Case cases[] = {
        {R"({"ack":"200","data":{"request_id":"r","nonce":"n","device_id":"d"}})", "r", "n", "d"},
        {R"({"ack":"200","data":{"request_id":7,"nonce":null}})", "", "", ""},
        {R"({"ack":"200","data":"r"})", "", "", ""},
        {"not json", "", "", ""},
        {"", "", "", ""},
        {R"([{"data":{"request_id":"r"}}])", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const qvplatform::TokenFields f = qvplatform::ReadTokenFields(c.reply);
        EXPECT_EQ(f.requestId, c.requestId);
        EXPECT_EQ(f.nonce, c.nonce);
        EXPECT_EQ(qvplatform::ReadDeviceId(c.reply), c.deviceId);
    }
}

TEST_F(TaviIdTest, AllocationOverHttpsAndPlainHttpIsAcceptedByThePlatform) {
    // The simulator hands out the listed IDs one by one, the first to the HTTPS run and the second
    // to the plain one.
    sim_->Script(R"({"taviId": {"deviceIds": ["TAVI-0001", "TAVI-0002"]}})");
    const std::string bases[] = {sim_->HttpsBase(), sim_->HttpAddress()};
    const char* listeners[] = {"https", "http"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(listeners[i]);
        // Empties the simulator's request list so that the count of two below holds for the second
        // run as well. Its numbering goes on, which is why that run gets rid-2.
        sim_->ClearLog();
        std::string deviceId;
        std::string error;
        ASSERT_TRUE(
            qvplatform::AllocateTaviId(bases[i], kLoginToken, "2", deviceId, "tool id&1", error))
            << error;
        EXPECT_EQ(deviceId, i == 0 ? "TAVI-0001" : "TAVI-0002");
        EXPECT_TRUE(error.empty());
        const std::vector<SimRequest> requests = sim_->Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].listener, listeners[i]);
        EXPECT_EQ(requests[0].target, "/RequestToken/getToken");
        EXPECT_EQ(requests[0].body, "");
        EXPECT_EQ(requests[1].target, "/OpenToolApi/disTaviId");
        // The simulator has recomputed the sign with the nonce it issued, so a value of 1 shows
        // that the client signed the same values it sent.
        EXPECT_EQ(requests[1].signOk, 1);
        EXPECT_EQ(requests[1].Field("login_token"), kLoginToken);
        EXPECT_EQ(requests[1].Field("tool_id"), "tool id&1");
        EXPECT_EQ(requests[1].Field("taviid_type"), "2");
        EXPECT_EQ(requests[1].Field("request_id"),
                  requests[0].listener == "https" ? "rid-1" : "rid-2");
    }
    const std::string logs = Logs();
    EXPECT_THAT(logs, HasSubstr("获取request_id成功：rid-1 = "));
    EXPECT_THAT(logs, HasSubstr("获取nonce成功：nonce1001 = "));
    EXPECT_THAT(logs, HasSubstr("请求分配Tavi云ID"));
    // The form is logged with the login token's value left out: "&sign=" follows directly after
    // "login_token=".
    EXPECT_THAT(logs, HasSubstr("OpenToolApi/disTaviId = request_id=rid-1&login_token=&sign="));
    EXPECT_THAT(logs, HasSubstr("获取Tavi云ID成功：TAVI-0001 = "));
}

TEST_F(TaviIdTest, TokenFailuresNeverSendTheAllocation) {
    struct Case {
        const char* name;
        const char* route;  // the "token" route's reply
        const char* error;  // the whole error text
        const char* logLine;
    };
    // The second case omits both members and expects the request id to be named, which fixes the
    // order of the checks: request id first, then nonce. The error texts here begin with the
    // credential failure, which tells them apart from failures of the allocation itself.
    const Case cases[] = {
        {"no nonce", R"({"omit": ["nonce"]})", "获取接口凭证失败！数据异常，获取不到nonce信息",
         "获取nonce失败数据异常，获取不到nonce信息 json = "},
        {"no request id", R"({"omit": ["request_id", "nonce"]})",
         "获取接口凭证失败！数据异常，获取不到request_id信息", "获取request_id失败数据异常"},
        {"HTTP 500", R"({"status": 500, "body": "busy"})",
         "获取接口凭证失败！http错误码:500, 错误提示:busy", "获取request_id失败 = http错误码:500"},
        {"ack 303", R"({"body": "{\"ack\":\"303\",\"msg\":\"m\"}"})",
         "获取接口凭证失败！账号或密码错误! (Errcode:303,m,)",
         "获取request_id失败：账号或密码错误"},
        {"not JSON", R"({"body": "<html>"})", "获取接口凭证失败！返回的数据格式不对,json:<html>",
         ", json = <html>"},
    };
    // On the plain base: an HTTPS transfer that completed counts as status 200.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->ClearLog();
        sim_->Script(std::string(R"({"token": )") + c.route + "}");
        // A leftover value shows that a failed call empties the output instead of leaving an old
        // ID that could be taken for a new one.
        std::string deviceId = "stale";
        std::string error;
        EXPECT_FALSE(qvplatform::AllocateTaviId(sim_->HttpAddress(), kLoginToken, "1", deviceId,
                                                "t", error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(deviceId, "");
        // The one request is the token request; the allocation must not follow it.
        EXPECT_EQ(sim_->Requests().size(), 1u);
        EXPECT_TRUE(Allocations().empty());
        EXPECT_THAT(Logs(), HasSubstr(c.logLine));
    }
    // The request id is logged before the missing nonce is reported.
    const std::string logs = Logs();
    // Only the first case receives a request id, so this finds the line written just before its
    // nonce failure.
    const size_t rid = logs.find("获取request_id成功：");
    ASSERT_NE(rid, std::string::npos);
    EXPECT_LT(rid, logs.find("获取nonce失败"));
}

TEST_F(TaviIdTest, AllocationRepliesTheStationRefuses) {
    struct Case {
        const char* name;
        std::string route;
        std::string error;
        const char* logLine;
    };
    // Kept as plain texts because they are needed in two forms: quoted inside the script, and for
    // ack 303 also unchanged in the expected error.
    const std::string ack303 = R"({"ack":"303"})";
    const std::string noId = R"({"ack":"200","data":{"device_id":""}})";
    // Ack "200" alone is not enough: an empty device_id is reported as missing data.
    const Case cases[] = {
        {"ack 303", R"({"body": ")" + Quoted(ack303) + R"("})", "账号或密码错误! (" + ack303 + ")",
         "获取Tavi云ID失败：账号或密码错误! ("},
        {"empty device id", R"({"body": ")" + Quoted(noId) + R"("})",
         "数据异常，获取不到device_id信息",
         "获取Tavi云ID失败数据异常，获取不到device_id信息 json = "},
        {"HTTP 502", R"({"status": 502, "body": "gw"})", "http错误码:502, 错误提示:gw",
         "获取Tavi云ID失败 = http错误码:502"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the allocation route is scripted, so the token step succeeds and the failure comes
        // from the second request.
        sim_->Script(R"({"taviId": )" + c.route + "}");
        std::string deviceId;
        std::string error;
        EXPECT_FALSE(qvplatform::AllocateTaviId(sim_->HttpAddress(), kLoginToken, "1", deviceId,
                                                "t", error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(deviceId, "");
        EXPECT_THAT(Logs(), HasSubstr(c.logLine));
    }
}

TEST_F(TaviIdTest, EveryAllocationFetchesItsOwnToken) {
    // The simulator refuses a request id it has seen, so a reused pair would fail here.
    for (int i = 0; i < 2; ++i) {
        std::string deviceId;
        std::string error;
        ASSERT_TRUE(
            qvplatform::AllocateTaviId(sim_->HttpsBase(), kLoginToken, "1", deviceId, "t", error))
            << error;
    }
    const std::vector<SimRequest> allocations = Allocations();
    ASSERT_EQ(allocations.size(), 2u);
    // Different request ids show that the token pair is fetched anew and not kept between calls.
    EXPECT_NE(allocations[0].Field("request_id"), allocations[1].Field("request_id"));
    EXPECT_EQ(allocations[1].signOk, 1);
}

TEST_F(TaviIdTest, MissingSignKeySendsNothing) {
    // Replaces the secrets with a set that has no sign key.
    WriteSecrets(SecretsText("<none>"));
    std::string deviceId;
    std::string error;
    EXPECT_FALSE(
        qvplatform::AllocateTaviId(sim_->HttpsBase(), kLoginToken, "1", deviceId, "t", error));
    EXPECT_THAT(error, HasSubstr("PlatformSignKey"));
    // Not even the token is requested, so the key is checked before anything goes out.
    EXPECT_TRUE(sim_->Requests().empty());
}

TEST_F(TaviIdTest, UnconfiguredBaseSendsNothing) {
    std::string requestId = "x";
    std::string nonce = "y";
    std::string error;
    // Calls the token step directly, with filled outputs, to show that it clears both even when it
    // fails before sending.
    EXPECT_FALSE(qvplatform::RequestToken("", requestId, nonce, error));
    EXPECT_EQ(requestId, "");
    EXPECT_EQ(nonce, "");
    EXPECT_THAT(error, StartsWith("平台地址未配置"));
    EXPECT_TRUE(sim_->Requests().empty());
}

}  // namespace
}  // namespace platformtest

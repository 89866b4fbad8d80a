// The capability set against the simulator: the edition check before the
// run, the customisation of "/oem/capabilities" verified through the
// system's set, the refresh of the extended ID's flags and the record part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camsim/custom.h"
#include "custom/capabilities.h"
#include "custom/customprovider.h"
#include "custom_fixture.h"
#include "session/moduletestsprovider.h"

namespace customtest {
namespace {

// Drives the session's capability steps against the simulated camera and compares result codes,
// messages, log lines and requests. Two documents matter: the one at "/oem/capabilities", which is
// read, edited and written, and the system's set, which the check, the refresh and the read-back
// after a write consult. The system's set normally follows the first; freezing it lets a test show
// a write that has no effect. The texts in m_sCapability are shared state: the refresh can only
// raise them, while the verification can also lower one. This ID is the one expected in the
// session's log lines.
constexpr char kId[] = "QVSIM0000000000000001";

class Capabilities : public RecordedOutputTest {
  protected:
    int SessionLines(const std::string& text) { return sink_.Count("session:" + text); }
    // The route stays for the rest of the test and outranks earlier ones, so a loop that uses it
    // must place such cases last.
    void Answer(const char* method, const char* target, camsim::Reply reply) {
        camera_.AddRoute(camsim::Route::Scripted(method, target, {std::move(reply)}));
    }
    std::string OemDocument() { return camera_.State().Document(camsim::kOemCapabilitiesPath); }
};

TEST_F(Capabilities, CheckSettingsAreReadAtSetUp) {
    WriteIni({"[DeviceBelongCheck]", "DevBelongCheck=1", "BelongCNName=国内", "BelongFieldName=CN",
              "[CapabilitiesCheck]", "OneKeyCall=2", "OneKeyCallState=TRUE", "DoubleLed=1",
              "DoubleLedState=yes"});
    custom::LoadCapabilityCheckSettings(*session_);
    EXPECT_EQ(session_->DevBelongCheck, 1);
    EXPECT_EQ(session_->BelongFieldName, "CN");
    // The switch and its expected state are read independently: OneKeyCall=2 counts as off, yet
    // its state is still loaded.
    EXPECT_EQ(session_->OneKeyCall, 0) << "on only when the integer is 1";
    // States are normalised to "1" or "0": "TRUE" gives "1", while "yes" gives "0".
    EXPECT_EQ(session_->OneKeyCallState, "1");
    EXPECT_EQ(session_->DoubleLed, 1);
    EXPECT_EQ(session_->DoubleLedState, "0");
}

// The order is ownership, one-key call, two-colour LED, and the first one switched on decides
// alone. Results are 0 for a match, 1 for a wrong or absent ownership, 2 for a wrong or absent
// ability or a reply that is no JSON, and 3 for a failed request. The message is filled on a match
// as well, so callers must go by the code and not by whether there is text.
TEST_F(Capabilities, CheckRunsOnlyTheFirstSwitchedOnCheck) {
    const struct {
        const char* name;
        int belong, oneKey, led;
        const char* oneKeyState;
        std::string document;  // "" keeps the default; "404" answers 404
        int result;
        const char* message;
        const char* line;  // session line after the ID ("" none checked)
    } cases[] = {
        {"ownership before one-key call", 1, 1, 0, "1",
         R"({"deviceBelong":"CN","oneKeyCall":false})", 0, "当前设备是【CN】版",
         " = CheckCapabilities 归属地校验成功，目标:CN，当前设备:CN"},
        {"ownership absent", 1, 0, 0, "0", R"({"oneKeyCall":true})", 1, "当前设备是【空】版",
         " = CheckCapabilities 归属地校验失败，目标:CN，当前设备:空"},
        {"ownership is case-sensitive", 1, 0, 0, "0", R"({"deviceBelong":"cn"})", 1,
         "当前设备是【cn】版", " = CheckCapabilities 归属地校验失败，目标:CN，当前设备:cn"},
        {"one-key call missing support", 0, 1, 1, "1", R"({"oneKeyCall":0,"doubleLed":false})", 2,
         "一键通话能力错误(不支持)",
         " = CheckCapabilities 一键通话能力校验失败，目标:支持，当前设备:不支持"},
        {"two-colour LED absent", 0, 0, 1, "0", R"({"oneKeyCall":1})", 2, "双色指示灯能力错误(空)",
         " = CheckCapabilities 双色指示灯能力校验失败，目标:不支持，当前设备:空"},
        {"two-colour LED as expected", 0, 0, 1, "0", R"({"doubleLed":false})", 0,
         "双色指示灯能力错误(不支持)",
         " = CheckCapabilities 双色指示灯能力校验成功，目标:不支持，当前设备:不支持"},
        {"one-key call null reads as not supported", 0, 1, 0, "0", R"({"oneKeyCall":null})", 0,
         "一键通话能力错误(不支持)",
         " = CheckCapabilities 一键通话能力校验成功，目标:不支持，当前设备:不支持"},
        {"no JSON", 1, 0, 0, "0", "not json", 2, "能力集校验失败(返回空)",
         " = CheckCapabilities 能力集校验失败(返回空)"},
        {"request failed", 1, 0, 0, "0", "404", 3, "", " = 校验能力集，能力集请求失败，错误码:404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session_->DevBelongCheck = c.belong;
        session_->OneKeyCall = c.oneKey;
        session_->DoubleLed = c.led;
        session_->BelongFieldName = "CN";
        session_->OneKeyCallState = c.oneKeyState;
        // The LED is expected to be unsupported in every case: false matches, but an absent member
        // is a mismatch and not a silent "no".
        session_->DoubleLedState = "0";
        // This case has to stay last, since its scripted 404 would also answer for any document
        // frozen after it.
        if (c.document == "404") {
            Answer("GET", camsim::kSystemCapabilitiesPath, camsim::Reply::Text(404, "no\r\n"));
        } else {
            camsim::FreezeSystemCapabilities(camera_.State(), c.document);
        }
        sink_.lines.clear();
        std::string message;
        EXPECT_EQ(custom::CustomProvider().CheckCapabilities(*session_, message), c.result);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(SessionLines(kId + std::string(c.line)), 1);
    }
}

// With no switch on, the two steps end differently: the check passes with 0, while the
// customisation returns 1 to say it did nothing. Neither may touch the camera.
TEST_F(Capabilities, NothingSwitchedOnNeedsNoRequest) {
    std::string message;
    EXPECT_EQ(session_->CheckCapabilities(message), 0);
    EXPECT_EQ(sink_.Count("channel:CheckCapabilities 不需要能力集校验"), 1);
    EXPECT_EQ(session_->SetCapabilitiesParam(), 1);
    EXPECT_EQ(SessionLines(kId + std::string(" = SetCapabilitiesParam 能力集没有任何定制，不执行")),
              1);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(Capabilities, SetWritesOnlyTheChosenMembersAndVerifies) {
    camsim::SetOemCapabilities(camera_.State(),
                               R"({"ptz":true,"af":true,"deviceModel":"OLD","spCloudSim":false,)"
                               R"("extra":{"keep":[1,2]},"spAPNQRPair":true})");
    // Taken before the write so that the expected document grows out of the camera's own text.
    // Members not chosen, such as "af" and the nested "extra", must therefore come back unchanged.
    const std::string before = OemDocument();
    session_->m_run.iSetCapabilities = 1;
    session_->m_run.bSetPTZ = 1;  // support 0: written false
    session_->m_run.bSetModel = 1;
    session_->m_run.NewModel = "QV-200";
    session_->m_run.bCloudSim = 1;
    session_->m_run.bSupportCloudSim = 1;
    session_->m_sCapability[12] = "true";

    EXPECT_EQ(session_->SetCapabilitiesParam(), 0);
    const std::vector<std::string> puts = Bodies("PUT", camsim::kOemCapabilitiesPath);
    ASSERT_EQ(puts.size(), 1u);
    Json expected(before);
    // The tree takes over each new item, so these are not freed here; the printed text below is
    // separate and needs cJSON_free.
    cJSON_ReplaceItemInObject(expected.root, "ptz", cJSON_CreateFalse());
    cJSON_ReplaceItemInObject(expected.root, "deviceModel", cJSON_CreateString("QV-200"));
    cJSON_ReplaceItemInObject(expected.root, "spCloudSim", cJSON_CreateTrue());
    char* printed = cJSON_PrintUnformatted(expected.root);
    EXPECT_TRUE(SameJson(puts[0], printed)) << puts[0];
    cJSON_free(printed);
    EXPECT_EQ(
        SessionLines(kId + std::string(" = IsCapabilitiesSetSuc 云台能力定制 已生效：不支持")), 1);
    EXPECT_EQ(
        SessionLines(kId + std::string(" = IsCapabilitiesSetSuc 设备型号定制 已生效：QV-200")), 1);
    EXPECT_EQ(SessionLines(kId + std::string(" = IsCapabilitiesSetSuc 能力集定制成功，已生效")), 1);
    // Index 11 follows "spCloudSim" as read back from the system's set, which now holds true.
    // Index 12 was "true" beforehand and must stay so.
    EXPECT_EQ(session_->m_sCapability[11], "true");
    EXPECT_EQ(session_->m_sCapability[12], "true");
    // The order is part of the check: read, write, then verify through the system's set and not
    // through the document just written.
    EXPECT_EQ(Requests(),
              (std::vector<std::string>{"GET /oem/capabilities", "PUT /oem/capabilities",
                                        "GET /netsdk/system/capabilities"}));
}

// The sign tells how far the step got. Positive results stop before the write; -1 means the PUT
// was refused and -2 that it was answered but the system's set does not show the value. The
// request counts trace the same path: 0 for a bad model name, 1 after the read, 2 after the write,
// 3 after the read-back.
TEST_F(Capabilities, SetFailures) {
    const struct {
        const char* name;
        const char* model;  // with bSetModel on when not null
        bool setAf;
        std::string oem;     // "" keeps the default
        const char* frozen;  // the system's set ("" follows)
        int putStatus;       // 0: the resource answers
        int result;
        const char* line;  // after the ID
        size_t requests;
    } cases[] = {
        {"model with a blank", "AB 12", false, "", "", 0, 1,
         "SetCapabilitiesParam 定制的新型号 不合法 (只允许包含 数字、字母、-号)，不允许定制:AB 12",
         0},
        {"camera lacks af", nullptr, true, R"({"ptz":true})", "", 0, 5,
         " = SetCapabilitiesParam 设备返回的能力集中 没有AF能力", 1},
        {"read reply no JSON", nullptr, true, "garbage", "", 0, 3, "", 1},
        {"not in effect", nullptr, true, "", R"({"af":false})", 0, -2,
         " = IsCapabilitiesSetSuc AF能力定制 没有生效", 3},
        {"write refused", nullptr, true, "", "", 500, -1,
         " = SetCapabilitiesParam能力集请求设置失败，错误码:500", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored for each case because "not in effect" gets as far as writing.
        camsim::SetOemCapabilities(camera_.State(),
                                   c.oem.empty() ? camsim::DefaultCapabilitiesDocument() : c.oem);
        const std::string before = OemDocument();
        camsim::FreezeSystemCapabilities(camera_.State(), c.frozen);
        if (c.putStatus != 0) {
            // The refusal stays in place until the test ends, so "write refused" must remain the
            // last case.
            Answer("PUT", camsim::kOemCapabilitiesPath,
                   camsim::Reply::Json(R"({"statusCode":1})", c.putStatus));
        }
        // Clears the choices of the case before; a leftover bSetModel or bSetAF would change which
        // branch is reached.
        session_->m_run = RunSettings{};
        session_->m_run.bSetModel = c.model != nullptr ? 1 : 0;
        session_->m_run.NewModel = c.model != nullptr ? c.model : "";
        session_->m_run.bSetAF = c.setAf ? 1 : 0;
        session_->m_run.bSupportAF = 1;
        camera_.Log().Clear();
        sink_.lines.clear();
        EXPECT_EQ(session_->SetCapabilitiesParam(), c.result);
        if (*c.line != '\0') {
            EXPECT_EQ(SessionLines(kId + std::string(c.line)), 1);
        }
        EXPECT_EQ(Requests().size(), c.requests);
        // Negative results come after a PUT was sent, so the document may have changed and is not
        // compared there.
        if (c.result > 0) {
            EXPECT_EQ(OemDocument(), before) << "nothing written";
        }
    }
}

// A 404 counts as success, because a camera without this resource has nothing to refresh; a 500 or
// a reply that is no JSON returns false. In none of these is the text altered. The integer 1
// raises a flag, and a false in the reply leaves "true" standing.
TEST_F(Capabilities, RefreshOnlyRaisesFlags) {
    const struct {
        const char* name;
        const char* before;
        std::string reply;  // "404" / "500": that status
        bool result;
        const char* after;
    } cases[] = {
        {"raised", "false", R"({"spCloudSim":1,"bluetooth":true})", true, "true"},
        {"never lowered", "true", R"({"spCloudSim":false})", true, "true"},
        {"no JSON", "false", "<html>", false, "false"},
        // Scripted statuses last: a later route wins for the rest of the test.
        {"not supported", "false", "404", true, "false"},
        {"server error", "false", "500", false, "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session_->m_sCapability[11] = c.before;
        session_->m_sCapability[13] = "false";
        if (c.reply == "404" || c.reply == "500") {
            Answer("GET", camsim::kSystemCapabilitiesPath,
                   camsim::Reply::Text(std::stoi(c.reply), "no\r\n"));
        } else {
            camsim::FreezeSystemCapabilities(camera_.State(), c.reply);
        }
        EXPECT_EQ(session_->RefreshCapabilityFlags(), c.result);
        EXPECT_EQ(session_->m_sCapability[11], c.after);
    }
    EXPECT_EQ(session_->m_sCapability[13], "false");
    EXPECT_EQ(SessionLines(
                  "sn: " + std::string(kId) +
                  " = 刷新设备的部分能力集标识时 获取能力集失败，错误码:500，不支持获取，可忽略"),
              1);
}

// Unlike the refresh, the verification copies the camera's answer both ways. AF matches its target
// (false against 0), so the result is true, and "spCloudSim" false still turns the text from
// "true" to "false" although that ability was not chosen for this run.
TEST_F(Capabilities, VerificationCanLowerCloudSimText) {
    session_->m_run.bSetAF = 1;
    session_->m_run.bSupportAF = 0;
    session_->m_sCapability[11] = "true";
    camsim::FreezeSystemCapabilities(camera_.State(), R"({"af":false,"spCloudSim":false})");
    EXPECT_TRUE(custom::IsCapabilitiesSetSuc(*session_));
    EXPECT_EQ(session_->m_sCapability[11], "false");
}

// The read-back compares integer values: null and texts read as 0.
TEST_F(Capabilities, VerificationComparesIntegerValues) {
    // The value must equal the target and not merely be non-zero: 2 fails against 1. The text "1"
    // reads as 0 and fails against 1 too. A missing member is never in effect, even when the
    // target is 0.
    const struct {
        const char* frozen;
        int support;
        bool inEffect;
    } cases[] = {
        {R"({"af":null})", 0, true}, {R"({"af":"0"})", 0, true}, {R"({"af":"1"})", 1, false},
        {R"({"af":1})", 1, true},    {R"({"af":2})", 1, false},  {R"({})", 0, false},
    };
    session_->m_run.bSetAF = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frozen);
        session_->m_run.bSupportAF = c.support;
        camsim::FreezeSystemCapabilities(camera_.State(), c.frozen);
        EXPECT_EQ(custom::IsCapabilitiesSetSuc(*session_), c.inEffect);
    }
}

TEST_F(Capabilities, RecordGrowsAndIsNeverCut) {
    session_->DevBelongCheck = 1;
    session_->BelongFieldName = "CN";
    session_->OneKeyCall = 1;
    session_->OneKeyCallState = "1";
    // Far longer than a small fixed buffer, to show that the string form grows as needed.
    std::string record = R"({"id":")" + std::string(3000, 'x') + R"("})";
    custom::RecordCapabilities(*session_, record);
    EXPECT_EQ(Value(record, "Capabilities", "deviceBelong"), "\"CN\"");
    // The state "1" is recorded as the text "true", not as a JSON boolean; the inner quotes are
    // part of the printed value.
    EXPECT_EQ(Value(record, "Capabilities", "oneKeyCall"), "\"true\"");
    // 3000 characters plus the two quotes of the printed text.
    EXPECT_EQ(Value(record, nullptr, "id").size(), 3002u);

    // The buffer form cannot grow. With the two settings added, the record needs at least 69
    // characters and only 32 bytes are there, so the old text must survive whole instead of ending
    // as broken JSON.
    char small[32] = R"({"id":"abc"})";
    session_->RecordCapabilities(small, sizeof small);
    EXPECT_STREQ(small, R"({"id":"abc"})") << "a print that does not fit leaves the record";
}

}  // namespace
}  // namespace customtest

// A whole camera whose every answer is malformed, with every item of the
// second phase on and an operator who passes everything he is asked to
// judge: per case the camera's replies are no JSON, JSON cut short, JSON of
// the wrong member types, empty, a 500 page, or a connection closed after
// the head. Each run ends within the harness's cap and nothing is counted,
// recorded or printed as passed: after a good identity the camera finishes
// once, failed, with no item judged from its answers passed; with the
// identity malformed too the run ends untested and the operator is told.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "../items2/allswitches_fixture.h"
#include "camsim/camera.h"
#include "camsim/reply.h"
#include "camsim/request.h"
#include "pl/usermessage.h"
#include "pl/win.h"
#include "session/prompts.h"

namespace hostilecamera {

using camsim::Reply;
using camsim::Request;
using namespace wirelesstest;

enum class Garble { NotJson, CutShort, WrongTypes, EmptyBody, ServerErrorPage, ClosedAfterHead };

struct Case {
    const char* name;
    Garble garble;
};

const Case kCases[] = {
    {"NotJson", Garble::NotJson},
    {"JsonCutShort", Garble::CutShort},
    {"WrongMemberTypes", Garble::WrongTypes},
    {"EmptyBody", Garble::EmptyBody},
    {"ServerErrorPage", Garble::ServerErrorPage},
    {"ClosedAfterHead", Garble::ClosedAfterHead},
};

// The same document with each member (at any depth) of another type:
// numbers and booleans as texts, texts as nulls, nulls and arrays as
// objects, objects as arrays of their (turned) members.
cJSON* TurnTypes(const cJSON* item) {
    if (cJSON_IsNumber(item)) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", item->valuedouble);
        return cJSON_CreateString(text);
    }
    if (cJSON_IsBool(item)) {
        return cJSON_CreateString(cJSON_IsTrue(item) ? "true" : "false");
    }
    if (cJSON_IsString(item)) {
        return cJSON_CreateNull();
    }
    if (cJSON_IsObject(item)) {
        cJSON* out = cJSON_CreateArray();
        for (const cJSON* member = item->child; member != nullptr; member = member->next) {
            cJSON_AddItemToArray(out, TurnTypes(member));
        }
        return out;
    }
    cJSON* out = cJSON_CreateObject();
    int index = 0;
    for (const cJSON* member = cJSON_IsArray(item) ? item->child : nullptr; member != nullptr;
         member = member->next) {
        cJSON_AddItemToObject(out, std::to_string(index++).c_str(), TurnTypes(member));
    }
    return out;
}

// A JSON object whose members all have the wrong type; an answer that was
// no object gets the usual members, wrongly typed.
std::string WrongTypes(const std::string& body) {
    cJSON* doc = cJSON_ParseWithLength(body.data(), body.size());
    if (!cJSON_IsObject(doc)) {
        cJSON_Delete(doc);
        return "{\"statusCode\":\"0\",\"statusMessage\":null,\"Result\":[],\"Data\":\"{}\"}";
    }
    cJSON* out = cJSON_CreateObject();
    for (const cJSON* member = doc->child; member != nullptr; member = member->next) {
        cJSON_AddItemToObject(out, member->string, TurnTypes(member));
    }
    char* printed = cJSON_PrintUnformatted(out);
    std::string text = printed != nullptr ? printed : "{}";
    cJSON_free(printed);
    cJSON_Delete(out);
    cJSON_Delete(doc);
    return text;
}

Reply Mangle(Garble garble, Reply reply) {
    switch (garble) {
        case Garble::NotJson:
            reply.body = "not json \x01\xfe <p>ok</p> [{\r\n";
            break;
        case Garble::CutShort:
            reply.body =
                reply.body.size() > 2 ? reply.body.substr(0, reply.body.size() / 2) : "{\"";
            break;
        case Garble::WrongTypes:
            reply.body = WrongTypes(reply.body);
            break;
        case Garble::EmptyBody:
            reply.status = 200;
            reply.reason.clear();
            reply.body.clear();
            break;
        case Garble::ServerErrorPage:
            reply = Reply::Text(500,
                                "<html>\r\n<head><title>500 Internal Server Error</title></head>"
                                "\r\n<body><h1>Internal Server Error</h1></body>\r\n</html>\r\n",
                                "text/html");
            break;
        case Garble::ClosedAfterHead: {
            if (reply.body.empty()) {
                reply.body = camsim::kDefaultPutResult;
            }
            const std::vector<camsim::WireSegment> wire = camsim::Serialise(reply, true);
            reply.closeAfter = wire.front().bytes.size() - reply.body.size();
            break;
        }
    }
    return reply;
}

class HostileCamera : public EverySwitchStation, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        EverySwitchStation::SetUp();
        // Boxes of the session are recorded and answered 否/取消.
        pl::SetUserMessageHandler([this](std::string_view text, std::string_view, unsigned) {
            std::lock_guard<std::mutex> lock(boxMutex_);
            boxes_.emplace_back(text);
            return pl::IDCANCEL;
        });
    }

    // The operator judges every item he is shown as passed and rejects the
    // retest; the battery window closes with 合格.
    void PassingOperator() {
        OperatorPrompts p;
        p.led = [](CDevTestSession& s) {
            s.OnLedVerdict(1);
            return pl::IDOK;
        };
        p.audio = [](CDevTestSession& s) {
            s.OnAudioConfirmed();
            return pl::IDOK;
        };
        p.irCut = [](CDevTestSession& s) {
            s.OnIrCutVerdict(1);
            return pl::IDOK;
        };
        p.ptzResult = [](CDevTestSession& s) {
            s.SetPtzVerdict(0, 0);
            return pl::IDCANCEL;
        };
        p.light = PassEveryLight;
        p.tipsBox = [](CDevTestSession&, const TipsBoxArgs&) { return pl::IDOK; };
        p.retest = [this](CDevTestSession&, const std::string&, bool) {
            retestPrompts_++;
            return pl::IDCANCEL;
        };
        p.label = [this](CDevTestSession&, const std::string&) {
            labelPrompts_++;
            return pl::IDOK;
        };
        SetOperatorPrompts(p);
        CameraMacs(0, kWired, kPlain, "");
        Session(0).SetStepBody(8, [](CDevTestSession& s) {
            s.SetBatteryVerdict(0);
            return StepEnd::Done;
        });
        PressKeysAndShowQr(0);
    }

    // Camera 0 answers every request through `garble`; with `spareIdentity`
    // its first device-information read is answered as it should (that read
    // again later is garbled too).
    void GarbleAnswers(Garble garble, bool spareIdentity) {
        Camera(0).SetReplyFilter(
            [this, garble, spareIdentity](const Request& request, Reply reply) {
                if (spareIdentity && !identityServed_.load() && request.method == "GET" &&
                    request.Path() == "/NetSDK/System/deviceInfo") {
                    identityServed_ = true;
                    return reply;
                }
                garbled_++;
                return Mangle(garble, std::move(reply));
            });
    }

    void Start() {
        EverySwitchOn();
        // The watches poll the camera without a pause until their time is
        // up: short times keep the run short.
        WriteIni({"[IPCChecParam]", "iRecKeyTimeout=1", "iMCKeyTimeout=1", "iCallKeyTimeout=1",
                  "iResetKeyTimeout=1", "iScanCodeTimeout=1", "iValidAreaTimeout=1"});
        PassingOperator();
        GarbleAnswers(GetParam().garble, spareIdentity_);
        Connect(0);
    }

    // Until the camera's run and every thread of it have ended (a finish
    // when `finished`); a calibration that waits gets its verdict.
    bool RunToTheEnd(bool finished) {
        int calibrated = 0;
        return RunUntil(
            [&] {
                const int waiting = Calibrations(0);
                if (waiting > calibrated) {
                    calibrated = waiting;
                    Session(0).ApplyValidAreaParams();
                }
                return (!finished || Finishes(0) >= 1) &&
                       Session(0).m_bHaveTestFuncRun.load() == 0 && wifi_.live.load() == 0 &&
                       SessionThreads().empty();
            },
            900000);
    }

    // Nothing passed, was counted, recorded or printed as passed, and
    // nothing is left held or open.
    void ExpectNothingPassed() {
        EXPECT_LE(IniInt("IPCChecParam", "nSuccessNum"), 0);
        if (std::filesystem::exists(Work("Recode_TestInfo.db"))) {
            EXPECT_EQ(Sql("Recode_TestInfo.db",
                          "SELECT COUNT(*) FROM Record WHERE TestResult = 'success' OR "
                          "TestResult = 'wait factory reset';"),
                      "0\n");
        }
        EXPECT_EQ(efuse_.Count("PrintLabel") + efuse_.Count("PrintLabelForSn"), 0);
        EXPECT_EQ(labelPrompts_.load(), 0);
        EXPECT_TRUE(Cell(0).Timers().empty());
        EXPECT_FALSE(manager_->AnyChannelFlag());
        EXPECT_TRUE(manager_->SelectAudioChannel(0));
        EXPECT_TRUE(manager_->ReleaseAudioChannel(0));
    }

    std::vector<std::string> SessionBoxes() {
        std::lock_guard<std::mutex> lock(boxMutex_);
        return boxes_;
    }

    bool spareIdentity_ = true;
    std::atomic<bool> identityServed_{false};
    std::atomic<int> garbled_{0};
    std::atomic<int> retestPrompts_{0};
    std::atomic<int> labelPrompts_{0};
    std::mutex boxMutex_;
    std::vector<std::string> boxes_;  // boxMutex_
};

// The items the station judges from the camera's answers alone.
const char* const kCameraJudgedPasses[] = {
    "授权校验成功!",           "LED灯检测成功!",      "录像键检测合格", "对码键检测合格",
    "通话键检测合格",          "复位键检测合格",      "扫码检测合格",   "无线MAC烧录成功",
    "设备无线Mac地址校验成功", "设备Mac地址校验成功", "SD卡检测合格!",  "删除录像文件成功",
    "格式化SD卡成功",
};

TEST_P(HostileCamera, EveryAnswerAfterTheIdentityMalformedFailsTheCamera) {
    Start();
    ASSERT_TRUE(RunToTheEnd(true));

    EXPECT_TRUE(identityServed_.load());
    EXPECT_GT(garbled_.load(), 10) << "the run hardly asked the camera anything";
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    const std::vector<std::string> passed = Cell(0).Texts(1);
    for (const char* line : kCameraJudgedPasses) {
        EXPECT_FALSE(Has(passed, line)) << line;
    }
    EXPECT_FALSE(Cell(0).Texts(0).empty()) << "no item listed as failed";
    EXPECT_EQ(IniInt("IPCChecParam", "nFailNum"), 1);
    EXPECT_EQ(retestPrompts_.load(), 1);
    EXPECT_TRUE(std::filesystem::exists(Work("Recode_TestInfo.db")));
    ExpectNothingPassed();
}

TEST_P(HostileCamera, MalformedIdentityEndsTheRunUntested) {
    spareIdentity_ = false;
    Start();
    ASSERT_TRUE(RunToTheEnd(false));

    EXPECT_GT(garbled_.load(), 0);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{});
    EXPECT_LE(IniInt("IPCChecParam", "nTotalNum"), 0);
    EXPECT_EQ(retestPrompts_.load(), 0);
    // The operator is told: a question for an answer that cannot be read,
    // the request's error for one that did not arrive.
    const std::vector<std::string> boxes = SessionBoxes();
    for (const std::string& box : boxes) {
        EXPECT_TRUE(box == "未能获得设备信息数据，是否重新测试？" ||
                    box == "未能获得设备序列号数据，是否重新测试？")
            << box;
    }
    bool requestError = false;
    for (const std::string& status : Cell(0).Results(1)) {
        requestError = requestError || status.rfind("获取设备信息失败（错误码：", 0) == 0;
    }
    EXPECT_NE(boxes.size() == 1, requestError);
    ExpectNothingPassed();
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

INSTANTIATE_TEST_SUITE_P(Garbles, HostileCamera, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace hostilecamera

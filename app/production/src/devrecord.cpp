// The camera's production record (see production/devrecord.h).
#include "production/devrecord.h"

#include <cjson/cJSON.h>

#include <memory>

#include "common/cjsonptr.h"
#include "common/httpclient.h"
#include "common/logfile.h"
#include "pl/str.h"
#include "pl/time.h"
#include "production/factory.h"
#include "production/productionsession.h"

namespace {

// Keeps the test results of a production run in the camera itself and later judges them from
// there. WriteDeviceTestRecord builds a JSON body and PUTs it under the name of the test, while
// CheckDeviceTestRecord fetches the record without a test name and hands the text to
// JudgeDeviceTestRecord for a verdict. Both directions use a fresh client from RecordCameraClient
// for a single request and close it before looking at the status. Address and account come from
// the caller and the session, so nothing is remembered here between calls.
constexpr char kRecordPath[] = "netsdk/ProductionResult";
constexpr uint16_t kCameraPort = 80;

using qvcommon::Json;

std::unique_ptr<HttpClient> RecordCameraClient(ProductionSession& s, std::string_view address) {
    const std::string host(address);
    auto client =
        std::make_unique<HttpClient>(host.c_str(), s.fields.cameraUser.c_str(),
                                     s.fields.cameraPassword.c_str(), nullptr, kCameraPort);
    // Takes the same budgets as the factory-server client, so an override set through
    // SetFactoryClientBudgets also governs these camera requests.
    client->SetBudgets(FactoryClientBudgets());
    return client;
}

// Accepts nothing but the JSON number 1. A missing "Result", the text "1" or the value true all
// count as not passed.
bool Passed(const cJSON* member) {
    const cJSON* result = cJSON_GetObjectItemCaseSensitive(member, "Result");
    return cJSON_IsNumber(result) && result->valuedouble == 1;
}

}  // namespace

std::string RecordTimeText() {
    const pl::SYSTEMTIME t = pl::GetLocalTime();
    // The widths pad with blanks, not zeros: month 3 comes out as " 3", so anything that parses
    // this text must accept spaces.
    return pl::str::Format("%4d-%2d-%2d %2d:%2d:%2d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                           t.wSecond);
}

std::string BuildDeviceTestRecordBody(std::string_view userId, std::string_view stationId,
                                      std::string_view time, bool passed,
                                      std::string_view describe) {
    // Built with cJSON so a quote in a station's ID stays inside its text;
    // the description goes in raw, byte for byte.
    Json root(cJSON_CreateObject());
    cJSON_AddStringToObject(root.get(), "UserId", std::string(userId).c_str());
    cJSON_AddStringToObject(root.get(), "PositionsId", std::string(stationId).c_str());
    cJSON_AddStringToObject(root.get(), "Time", std::string(time).c_str());
    cJSON_AddNumberToObject(root.get(), "Result", passed ? 1 : 0);
    // The caller must supply a complete JSON value here, for example a text that already carries
    // its own quotes; otherwise the body is not valid JSON.
    cJSON_AddRawToObject(root.get(), "describe", std::string(describe).c_str());
    char* printed = cJSON_PrintUnformatted(root.get());
    std::string body = printed != nullptr ? printed : "";
    // The printed text is a separate allocation that the root does not own, so it is copied into
    // body and then released here.
    cJSON_free(printed);
    return body;
}

// Returns 0 for accepted, 1 when neither test is in the record, 3 when a test is there but none
// passed, and 4 when the text is not a JSON object.
int JudgeDeviceTestRecord(std::string_view record, std::string_view testName) {
    const Json root(cJSON_ParseWithLength(record.data(), record.size()));
    if (root == nullptr || !cJSON_IsObject(root.get())) {
        return 4;
    }
    const cJSON* sfp = cJSON_GetObjectItemCaseSensitive(root.get(), "SFPTest");
    const cJSON* wifi = cJSON_GetObjectItemCaseSensitive(root.get(), "WIFITest");
    const bool present = sfp != nullptr || wifi != nullptr;
    // One pass is enough: SFPTest with Result 0 beside WIFITest with Result 1 still counts as
    // passed.
    const bool passed = (sfp != nullptr && Passed(sfp)) || (wifi != nullptr && Passed(wifi));
    // The SFP test is accepted whatever the record holds, but only after the parse check above, so
    // an unreadable record still gives 4.
    if (testName == "SFPTest") {
        return 0;
    }
    if (testName == "ImageTest" || testName == "WIFITest" || testName == "FinishedTest" ||
        testName == "FinishedOldTest") {
        if (!present) {
            return 1;
        }
        return passed ? 0 : 3;
    }
    return 0;
}

int WriteDeviceTestRecord(ProductionSession& s, std::string_view address, std::string_view testName,
                          bool passed, std::string_view describe) {
    const std::string name(testName);
    const std::string body = BuildDeviceTestRecordBody(s.fields.userId, s.fields.stationId,
                                                       RecordTimeText(), passed, describe);
    auto client = RecordCameraClient(s, address);
    std::string reply;
    // The test name becomes the last path segment, so "WIFITest" is written to
    // netsdk/ProductionResult/WIFITest.
    const int status = client->Put(std::string(kRecordPath) + "/" + name, body, &reply);
    client->Close();
    if (status == 200) {
        WriteSessionLog(s.fields.windowIndex, name + " 写入测试结果：写入成功：" + reply);
        return 0;
    }
    WriteSessionLog(s.fields.windowIndex,
                    pl::str::Format("%s 测试结果写入失败(重试%d次)：%s, http errcode:%d",
                                    name.c_str(), 0, reply.c_str(), status));
    return -1;
}

// Returns the client's status unchanged, so success is 200 here, unlike the 0 of
// WriteDeviceTestRecord.
int ReadDeviceTestRecord(ProductionSession& s, std::string_view address, std::string& reply) {
    reply.clear();
    auto client = RecordCameraClient(s, address);
    const int status = client->Get(kRecordPath, &reply);
    client->Close();
    return status;
}

int CheckDeviceTestRecord(ProductionSession& s, std::string_view address,
                          std::string_view testName) {
    std::string reply;
    const int status = ReadDeviceTestRecord(s, address, reply);
    if (status != 200) {
        s.ShowStatus(pl::str::Format("校验测试记录错误失败：%d(%s)", status, reply.c_str()));
        // A failed request shares code 4 with an unreadable record; only the status text tells
        // them apart, since the second case shows 200.
        return 4;
    }
    const int result = JudgeDeviceTestRecord(reply, testName);
    if (result == 1 || result == 3) {
        WriteSessionLog(s.fields.windowIndex, "Dev测试记录：" + reply);
    } else if (result == 4) {
        s.ShowStatus(pl::str::Format("校验测试记录错误失败：%d(%s)", status, reply.c_str()));
    }
    return result;
}

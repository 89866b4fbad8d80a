// The OEM document step when memory runs out: every allocation of the JSON
// library from the n-th on fails, for each n in turn. The step ends with
// "no document object" (3) or "no member object" (4) where its table says so,
// never crashes, and never sends a document it could not build whole.
//
// The JSON library's allocator hooks are process-wide, so this is its own
// binary, single-threaded: the camera is the session's replaceable request.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "custom/oemcustom.h"
#include "custom/recordstream.h"
#include "qvtest/temp_dir.h"
#include "session/devtestsession.h"
#include "settings/stationini.h"

namespace {

long g_allowed = -1;   // allocations left before they fail; -1 never fails
long g_failOnly = -1;  // with g_allowed -1: the one allocation (from 0) that fails

void* CountingMalloc(size_t size) {
    if (g_failOnly >= 0 && g_failOnly-- == 0) {
        return nullptr;
    }
    if (g_allowed == 0) {
        return nullptr;
    }
    if (g_allowed > 0) {
        --g_allowed;
    }
    return std::malloc(size);
}

// A requests-only session of window 0 in a program folder of its own; the
// test scripts the camera's answers and counts the JSON library's blocks.
class AllocationFailure : public ::testing::Test {
  protected:
    void SetUp() override {
        cfg::test::SetProgramFolder(tmp_.path());
        SetLogDir(tmp_.Path("logs"));
        s.SetDevMnger(&manager_);
        s.m_nWndIndex = 0;
    }
    void TearDown() override {
        cJSON_InitHooks(nullptr);
        cfg::test::SetProgramFolder("");
    }

    // The camera: the bodies of `verb` requests go to `sent` and get
    // `sentReply`; every other request gets `readReply`. From here on the
    // JSON library allocates through CountingMalloc.
    void ScriptCameraAndCountAllocations(std::string_view verb, std::string sentReply,
                                         std::string readReply, std::vector<std::string>& sent) {
        s.SetRequestFunction(
            [verb, sentReply, readReply, &sent](std::string_view v, std::string_view,
                                                std::string_view body, std::string& reply) {
                if (v == verb) {
                    sent.emplace_back(body);
                    reply = sentReply;
                } else {
                    reply = readReply;
                }
                return 0;
            });
        cJSON_Hooks hooks{CountingMalloc, std::free};
        cJSON_InitHooks(&hooks);
    }

    qvtest::TempDir tmp_;
    CDevMnger manager_{DevMngerDeps{}};
    CDevTestSession s{CDevTestSession::RequestsOnly{}};
};

TEST_F(AllocationFailure, OemEndsWithItsOwnResultsAndSendsNothingHalfMade) {
    s.bIRToAlarm = 1;
    s.iIRToAlarmIndex = 0;
    std::vector<std::string> posted;
    // The camera's document has no "Function", "Model" or "ae".
    ScriptCameraAndCountAllocations("POST", "{\"Result\":\"Success\"}", "{\"odm\":\"QV\"}", posted);
    std::set<int> results;
    for (long n = 0; n < 80; ++n) {
        posted.clear();
        g_allowed = n;
        const int rc = custom::CustomizeOem(s);
        g_allowed = -1;
        results.insert(rc);
        // -1: the write went out, its answer could not be parsed.
        EXPECT_TRUE(rc == 0 || rc == 3 || rc == 4 || rc == 5 || rc == -1) << n << ": " << rc;
        for (const std::string& body : posted) {
            cJSON* doc = cJSON_Parse(body.c_str());
            ASSERT_NE(doc, nullptr) << n;
            const cJSON* function = cJSON_GetObjectItem(doc, "Function");
            EXPECT_TRUE(cJSON_IsObject(function) && cJSON_GetObjectItem(doc, "Model") != nullptr &&
                        cJSON_GetObjectItem(doc, "ae") != nullptr)
                << n << ": " << body;
            cJSON_Delete(doc);
        }
    }
    cJSON_InitHooks(nullptr);
    EXPECT_TRUE(results.count(3) == 1 && results.count(4) == 1 && results.count(0) == 1);
}

// An edit whose value could not be placed is not passed: a verdict of 0
// always comes with its members in the document that went out. Here only
// the n-th allocation fails, so the document can still be printed after it.
TEST_F(AllocationFailure, PassedEditsAreInTheDocumentSent) {
    s.bIRToAlarm = 1;
    s.iIRToAlarmIndex = 0;
    s.badvanced = 1;
    s.bHD = 1;
    s.bHDOpen = 1;
    s.bHDDrawRegion = 1;
    s.bHDDrawRegionOpen = 0;
    std::vector<std::string> posted;
    ScriptCameraAndCountAllocations("POST", "{\"Result\":\"Success\"}",
                                    "{\"Function\":{},\"Model\":{},\"ae\":{}}", posted);
    int checked = 0;
    for (long n = 0; n < 120; ++n) {
        posted.clear();
        s.m_nIRToAlarmResult = -1;
        s.m_nAdvancedResult = -1;
        g_failOnly = n;
        custom::CustomizeOem(s);
        g_failOnly = -1;
        for (const std::string& body : posted) {
            cJSON* doc = cJSON_Parse(body.c_str());
            ASSERT_NE(doc, nullptr) << n;
            const cJSON* function = cJSON_GetObjectItem(doc, "Function");
            if (s.m_nIRToAlarmResult.load() == 0) {
                EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(function, "irfraRedToAlarm")))
                    << n << ": " << body;
                ++checked;
            }
            if (s.m_nAdvancedResult.load() == 0) {
                EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(function, "hdEnabled")) &&
                            cJSON_IsFalse(cJSON_GetObjectItem(function, "hdDrawRegion")))
                    << n << ": " << body;
                ++checked;
            }
            cJSON_Delete(doc);
        }
    }
    cJSON_InitHooks(nullptr);
    EXPECT_GT(checked, 0);
}

// The record stream's product document when memory runs out: either the
// whole edited document goes out or nothing does.
TEST_F(AllocationFailure, RecordStreamSendsTheWholeDocumentOrNothing) {
    std::vector<std::string> put;
    ScriptCameraAndCountAllocations(
        "PUT", "{\"statusCode\":0}",
        "{\"default\":{\"Record/Stream\":\"sub\",\"Record\":{\"on\":true}}}", put);
    bool passed = false;
    for (long n = 0; n < 60; ++n) {
        put.clear();
        g_allowed = n;
        std::string error;
        const bool rc = custom::CustomizeRecordStream(s, "main", error);
        g_allowed = -1;
        passed = passed || rc;
        for (const std::string& body : put) {
            cJSON* doc = cJSON_Parse(body.c_str());
            const cJSON* stream =
                cJSON_GetObjectItem(cJSON_GetObjectItem(doc, "default"), "Record/Stream");
            EXPECT_TRUE(cJSON_IsString(stream) && std::string(stream->valuestring) == "main")
                << n << ": " << body;
            cJSON_Delete(doc);
        }
    }
    cJSON_InitHooks(nullptr);
    EXPECT_TRUE(passed);
}

}  // namespace

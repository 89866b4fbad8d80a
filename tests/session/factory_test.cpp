// The camera's factory functions through the session against the camera
// simulator's factory profile on loopback: results, the requests as the
// camera received them (method, target, body bytes) and the station's lines.
#include <cjson/cJSON.h>

#include <string>
#include <vector>

#include "camsim/factory.h"
#include "qvtest/gbk.h"
#include "session_fixture.h"

namespace sessiontest {
namespace {

using camsim::Reply;
using camsim::Route;

using Factory = CameraSessionTest;

// Guards the SD status rule: the whole reply, quotes included, ignoring
// case; and the failure line with the status.
TEST_F(Factory, SdCardStatusTakesTheQuotedWordOnly) {
    // A refused request returns its HTTP status, here 404, while a reply that arrives but is not
    // accepted returns -1. The bare word work fails because the quotes are part of the comparison.
    struct Case {
        const char* name;
        Reply reply;
        int result;
        const char* line;
    } cases[] = {
        {"ok", Reply::Json("\"ok\""), 0, nullptr},
        {"WORK", Reply::Json("\"WORK\""), 0, nullptr},
        {"bare work", Reply::Text(200, "work"), -1, "当前卡状态信息： work"},
        {"404", Reply::Text(404, "none"), 404, "获取SD卡状态时返回失败(错误码：404)"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer("GET", "/NetSDK/SDCard/Status", c.reply);
        EXPECT_EQ(session_->GetSdCardStatus(), c.result);
        if (c.line != nullptr) {
            EXPECT_GE(LogCount(c.line), 1) << qvtest::DescribeGbk(c.line);
        }
    }
    EXPECT_EQ(LogCount("获取SD卡状态时返回失败(错误码：404)"), 2);  // shown and logged
    // The path and its upper and lower case are part of what the camera expects, so the last
    // request is compared as a whole.
    EXPECT_EQ(Targets(camera_).back(), "GET /NetSDK/SDCard/Status");
}

// Each failure keeps its own code: -1 for a reply that is not JSON, -2 and -3 for a read or write
// result that is missing or not text, and -4 when both are there but one is not exactly "Success".
// The number 1 as ReadResult therefore gives -2, like a missing member.
TEST_F(Factory, SdCheckNeedsBothResultsExactly) {
    struct Case {
        const char* name;
        std::string reply;
        int result;
    } cases[] = {
        {"both", "{\"ReadResult\":\"Success\",\"WriteResult\":\"Success\"}", 0},
        {"case counts", "{\"ReadResult\":\"success\",\"WriteResult\":\"Success\"}", -4},
        {"no read", "{\"WriteResult\":\"Success\"}", -2},
        {"no write", "{\"ReadResult\":\"Success\"}", -3},
        {"read a number", "{\"ReadResult\":1,\"WriteResult\":\"Success\"}", -2},
        {"not json", "ok", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer("GET", "/NetSDK/SDCard/CheckRW", Reply::Json(c.reply));
        EXPECT_EQ(session_->CheckSdCardRW(), c.result);
    }
}

// Guards the write/read test: exactly ten bytes out, the same ten back,
// and each failure with its own code.
TEST_F(Factory, SdTestFileRoundTrip) {
    EXPECT_EQ(session_->WriteSdCardTestFile(), 0);
    // The delete before the write removes a file left by an earlier run, so that the bytes read
    // back can come only from this write. The second delete leaves the card as it was found.
    const std::vector<camsim::Request> log = camera_.Log().Snapshot();
    // An ASSERT, because the checks below index the second request.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(
        Targets(camera_),
        (std::vector<std::string>{
            "DELETE /NetSDK/SDCard/file?path=test.txt", "POST /NetSDK/SDCard/file?path=test.txt",
            "GET /NetSDK/SDCard/file?path=test.txt", "DELETE /NetSDK/SDCard/file?path=test.txt"}));
    EXPECT_EQ(log[1].body, "0123456789");
    EXPECT_EQ(log[1].HeaderValue("Content-Length").value_or(""), "10");
    // Looks into the simulator's own card, since a delete that was merely sent would not prove
    // that the file is gone.
    EXPECT_FALSE(camsim::SdFile(camera_.State(), "test.txt").has_value());
}

TEST_F(Factory, SdTestFileFailuresHaveTheirCodes) {
    const char* file = "/NetSDK/SDCard/file?path=test.txt";
    // Each case replaces the answer of one step and leaves the others to the factory profile. The
    // codes -1 and -3 occur for the post as well as for the final delete, so where a line is
    // given, it is what tells the two apart. The delete cases script two replies: the first serves
    // the clean-up before the write, the second the delete after reading.
    struct Case {
        const char* name;
        std::vector<Route> routes;
        int result;
        const char* line;
    } cases[] = {
        {"post fails",
         {Route::Scripted("POST", file, {Reply::Text(500, "x")})},
         -1,
         "SD卡创建文件失败，写失败,post请求返回-1"},
        {"post reply not json",
         {Route::Scripted("POST", file, {Reply::Text(200, "done")})},
         -2,
         nullptr},
        {"post status 1",
         {Route::Scripted("POST", file, {Reply::Json("{\"statusCode\":1}")})},
         -3,
         "post请求返回信息失败，返回的结果不为0"},
        {"post status text",
         {Route::Scripted("POST", file, {Reply::Json("{\"statusCode\":\"0\"}")})},
         -3,
         nullptr},
        {"get fails",
         {Route::Scripted("GET", file, {Reply::Text(404, "")})},
         -4,
         "SD卡读文件失败，Get请求返回值不为0"},
        {"read back with LF dropped still differs",
         {Route::Scripted("GET", file, {Reply::Text(200, "012345678")})},
         -5,
         "SD卡读文件失败，读取的返回值与写入的<0123456789>不一致"},
        {"delete fails",
         {Route::Scripted("DELETE", file,
                          {Reply::Json("{\"statusCode\":0}"), Reply::Text(500, "")})},
         -1,
         "SD卡删除文件失败，delete请求返回结果不为0"},
        {"delete status 2",
         {Route::Scripted("DELETE", file,
                          {Reply::Json("{\"statusCode\":0}"), Reply::Json("{\"statusCode\":2}")})},
         -3,
         nullptr},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The routes are built anew for each case; otherwise a scripted answer of the case before
        // would still be in force and fail the wrong step.
        camera_.ClearRoutes();
        camsim::AddFactoryProfile(camera_);
        for (Route& r : c.routes) {
            camera_.AddRoute(r);
        }
        EXPECT_EQ(session_->WriteSdCardTestFile(), c.result);
        if (c.line != nullptr) {
            EXPECT_EQ(LogCount(c.line), 1) << qvtest::DescribeGbk(c.line);
        }
    }
}

// Guards the record deletion: the action word decides the body, and a
// missing card stops before RecordStop is sent.
TEST_F(Factory, DeleteRecordFilesChecksTheCardFirst) {
    // The text holds both action words, and the body shows that delfile wins over format.
    EXPECT_EQ(session_->DeleteRecordFiles("format delfile"), 0);
    std::vector<camsim::Request> log = camera_.Log().Snapshot();
    // The card status is asked for first and RecordStop comes second, so the PUT has to be at
    // index 1.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].method + " " + log[1].target, "PUT /NetSdk/Factory?cmd=RecordStop");
    EXPECT_EQ(log[1].body, "{\"Action\":\"delfile\"}");

    // The action words are matched with case: "Format" contains neither of them and gives -2.
    EXPECT_EQ(session_->DeleteRecordFiles("Format"), -2);
    camsim::SetSdStatus(camera_.State(), "\"none\"");
    // Clears the requests of the calls above, so that the list below shows this call alone: one
    // status request and no PUT.
    camera_.Log().Clear();
    EXPECT_EQ(session_->DeleteRecordFiles("format"), -3);
    EXPECT_EQ(Targets(camera_), (std::vector<std::string>{"GET /NetSDK/SDCard/Status"}));
    EXPECT_EQ(cells_[0].Count("Result:>>SD卡检测失败,不存在!:1"), 1);

    // Puts the card back. With the status still "none", each case below would end with -3 before
    // reaching RecordStop.
    camsim::SetSdStatus(camera_.State(), "\"ok\"");
    struct Case {
        const char* name;
        Reply reply;
        int result;
        const char* line;
    } cases[] = {
        {"404", Reply::Text(404, ""), 404, "格式化SD卡时返回失败(错误码：404)"},
        {"not json", Reply::Text(200, "x"), -1, "RecordStop接口 PUT时 返回信息为空"},
        {"no result", Reply::Json("{}"), -1, "RecordStop接口 PUT时 没有返回结果字段:{}"},
        {"refused", Reply::Json("{\"Result\":\"Fail\"}"), -1,
         "无法格式化SD卡! :{\"Result\":\"Fail\"}"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer("PUT", "/NetSdk/Factory?cmd=RecordStop", c.reply);
        EXPECT_EQ(session_->DeleteRecordFiles("format"), c.result);
        EXPECT_EQ(LogCount(c.line), 1) << qvtest::DescribeGbk(c.line);
    }
    // Four replies failed above, but only one may tell the operator that the interface is not
    // supported. The others reached a camera that does answer RecordStop.
    EXPECT_EQ(cells_[0].Count("Result:不支持的接口:1"), 1);
}

TEST_F(Factory, QrResultTakesTheNumberOne) {
    // The member must be the JSON number 1. The text "1" gives the same -4 as the number 0, while
    // a missing member gives -3 and a reply that is not JSON -2.
    struct Case {
        const char* name;
        Reply reply;
        int result;
    } cases[] = {
        {"number 1", Reply::Json("{\"QRProductResult\":1}"), 0},
        {"text 1", Reply::Json("{\"QRProductResult\":\"1\"}"), -4},
        {"number 0", Reply::Json("{\"QRProductResult\":0}"), -4},
        {"missing", Reply::Json("{}"), -3},
        {"not json", Reply::Text(200, "x1"), -2},
        {"401", Reply::Text(401, ""), 401},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer("GET", "/netsdk/V2/Stat/QRProductResult", c.reply);
        EXPECT_EQ(session_->GetQrProductResult(), c.result);
    }
    // Matches the two cases with result -4; the missing member and the unreadable reply do not
    // write this line.
    EXPECT_EQ(LogCount("Result字段不为1"), 2);
    EXPECT_EQ(LogCount("获取扫码信息失败(错误码：401)"), 1);
    // The caller's text has to arrive as the body unchanged, which the next line compares with the
    // last request.
    EXPECT_TRUE(session_->SetProductionTestMode("{\"R/ProductionTest\":\"ON\"}"));
    EXPECT_EQ(camera_.Log().Snapshot().back().body, "{\"R/ProductionTest\":\"ON\"}");
}

TEST_F(Factory, ResetKeyInfoWaitsASecondOnTheClock) {
    // The wait is measured on the fixture's clock, so the difference can be compared with exactly
    // 1000 ms and not with a range.
    const std::uint64_t before = clock_->NowMs();
    EXPECT_EQ(session_->GetResetKeyInfo(), -4);
    EXPECT_EQ(clock_->NowMs() - before, 1000u);
    // After the press the same call returns 0 instead of -4, so -4 is the answer for a key that
    // has not been pressed.
    camsim::PressKey(camera_.State(), "Reset");
    EXPECT_EQ(session_->GetResetKeyInfo(), 0);
    Answer("GET", "/NetSDK/Factory?cmd=GetResetKeyInfo", Reply::Text(200, "x"));
    EXPECT_EQ(session_->GetResetKeyInfo(), -2);
    Answer("GET", "/NetSDK/Factory?cmd=GetResetKeyInfo", Reply::Text(404, ""));
    EXPECT_EQ(session_->GetResetKeyInfo(), 404);
    EXPECT_EQ(LogCount("获取复位键信息失败(错误码：404)"), 1);
}

// Guards the key reset body: cJSON's formatted print, byte for byte.
TEST_F(Factory, ResetKeyStatusSendsTheFormattedAction) {
    // The key is pressed first so that the reset has something to clear; the -8 further down (key
    // up) then proves that it took effect.
    camsim::PressKey(camera_.State(), "Reset");
    EXPECT_EQ(session_->ResetKeyStatus(), 0);
    EXPECT_EQ(camera_.Log().Snapshot().back().body, "{\n\t\"Action\":\t\"Reset\"\n}");
    EXPECT_EQ(session_->GetKeyPressStatus("reset"), -8);  // cleared
    // Unlike the reading calls, which hand the HTTP status on, a refused reset returns -1. The 404
    // is found in the log line alone.
    Answer("PUT", "/NetSDK/Factory?cmd=KeyPressStatus", Reply::Text(404, ""));
    EXPECT_EQ(session_->ResetKeyStatus(), -1);
    EXPECT_EQ(LogCount("重置按键失败（错误码：404）"), 1);
    EXPECT_EQ(LogCount("不支持的接口"), 1);
}

TEST_F(Factory, KeyPressStatusWalksTheKeys) {
    // The simulator reports the key as up on the first poll and as down from the second, so two
    // calls see -8 and then 0.
    camsim::PressKeyAfterPolls(camera_.State(), "Reset", 2);
    EXPECT_EQ(session_->GetKeyPressStatus("reset"), -8);  // first poll: up
    EXPECT_EQ(session_->GetKeyPressStatus("reset"), 0);
    const char* target = "/NetSDK/Factory?cmd=KeyPressStatus";
    // The codes follow the way through the reply: -2 not JSON, -3 no KeyStatus list, -6 no entry
    // with that name, -7 entry without a status, -8 status other than down. Key names and the
    // status are compared without regard to case: "reset" finds "RESET", and "DOWN" counts as
    // pressed. An entry without a name is passed over and ends as -6, not as a code of its own.
    struct Case {
        const char* name;
        std::string reply;
        int result;
    } cases[] = {
        {"capital DOWN", "{\"KeyStatus\":[{\"KeyName\":\"Reset\",\"Status\":\"DOWN\"}]}", 0},
        {"not json", "KeyStatus", -2},
        {"no KeyStatus", "{}", -3},
        {"KeyStatus not a list", "{\"KeyStatus\":{}}", -3},
        {"no such key", "{\"KeyStatus\":[{\"KeyName\":\"Sync\",\"Status\":\"down\"}]}", -6},
        {"entry without name", "{\"KeyStatus\":[{\"Status\":\"down\"}]}", -6},
        {"no status", "{\"KeyStatus\":[{\"KeyName\":\"RESET\"}]}", -7},
        {"up", "{\"KeyStatus\":[{\"KeyName\":\"Reset\",\"Status\":\"up\"}]}", -8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer("GET", target, Reply::Json(c.reply));
        EXPECT_EQ(session_->GetKeyPressStatus("reset"), c.result);
    }
    Answer("GET", target, Reply::Text(401, ""));
    EXPECT_EQ(session_->GetKeyPressStatus("Call"), 401);
    EXPECT_EQ(session_->GetKeyPressStatus("Call"), 401);
    // Shown once in the program's run, logged every time.
    EXPECT_EQ(LogCount("获取按键信息失败（错误码: 401）"), 3);
    EXPECT_EQ(LogCount("未能获得keyname的值"), 1);
}

// Guards the process-wide once-flags: a second session meeting the same
// case writes no further line.
TEST_F(Factory, ParseLinesAreWrittenByTheFirstSessionOnly) {
    // The second session has its own cell, so nothing but a flag shared by the program can keep it
    // from writing the line again. Three calls with the same reply leave one line.
    auto second = MakeSession(1);
    Answer("GET", "/NetSDK/Factory?cmd=KeyPressStatus", Reply::Json("{}"));
    EXPECT_EQ(session_->GetKeyPressStatus("Reset"), -3);
    EXPECT_EQ(second->GetKeyPressStatus("Reset"), -3);
    EXPECT_EQ(session_->GetKeyPressStatus("Reset"), -3);
    EXPECT_EQ(LogCount("未能解析到KeyStatus字段"), 1);
}

TEST_F(Factory, EncryptionChipReportsTypeUidsAndSerial) {
    // Three list entries whose keys differ in case, to show that "uid" is matched exactly: U1 and
    // U3 are reported and U2 is not. A value that is reported shows up twice in the log, the
    // serial number once.
    camsim::SetChipReply(
        camera_.State(),
        "{\"Result\":\"success\",\"DeviceID\":\"SN-77\",\"Chip Type\":\"lic2\",\"ChipText\":"
        "{\"ParamList\":[{\"Key\":\"uid\",\"ParamList\":\"U1\"},{\"Key\":\"UID\",\"ParamList\":"
        "\"U2\"},{\"Key\":\"uid\",\"ParamList\":\"U3\"}]}}");
    EXPECT_EQ(session_->CheckEncryptionChip(), 0);
    EXPECT_EQ(session_->m_sChipSerial, "SN-77");
    // The chip type lic2 appears to the operator under another name, type 3; the line never shows
    // the raw word.
    EXPECT_EQ(LogCount("当前设备为授权类型3"), 2);
    EXPECT_EQ(LogCount("UID : U1"), 2);
    EXPECT_EQ(LogCount("UID : U2"), 0);
    EXPECT_EQ(LogCount("UID : U3"), 2);
    EXPECT_EQ(LogCount("SN : SN-77"), 1);

    // Here Result is written "Success", above it was "success"; both are accepted. An unknown chip
    // type does not fail the check, it just adds no line, so the count of type lines stays at 2.
    camsim::SetChipReply(camera_.State(), "{\"Result\":\"Success\",\"Chip Type\":\"XYZ\"}");
    EXPECT_EQ(session_->CheckEncryptionChip(), 0);
    EXPECT_EQ(LogCount("当前设备为授权类型"), 2);  // no line for an unknown type
    // OTP is given without a Result member. The check must fail before it looks at the type, so no
    // type line for OTP may appear.
    camsim::SetChipReply(camera_.State(), "{\"Chip Type\":\"OTP\"}");
    EXPECT_EQ(session_->CheckEncryptionChip(), -1);
    EXPECT_EQ(LogCount("当前设备为授权类型OTP"), 0);  // nothing read without Result
    camsim::SetChipReply(camera_.State(), "{\"Result\":\"Fail\"}");
    EXPECT_EQ(session_->CheckEncryptionChip(), -1);
}

// A chip UID in its "identity:IMEI:password" form is shown and logged
// without its password; the identity and IMEI stay readable.
TEST_F(Factory, EncryptionChipUidLosesItsPassword) {
    // The second UID ends in a colon with nothing after it. It is shown with the same three stars,
    // so the line does not reveal whether a password was set.
    camsim::SetChipReply(camera_.State(),
                         "{\"Result\":\"Success\",\"ChipText\":{\"ParamList\":["
                         "{\"Key\":\"uid\",\"ParamList\":\"QVID0001:860012345:Pw-chip-77\"},"
                         "{\"Key\":\"uid\",\"ParamList\":\"QVID0002:86002:\"}]}}");
    EXPECT_EQ(session_->CheckEncryptionChip(), 0);
    EXPECT_EQ(LogCount("UID : QVID0001:860012345:***"), 2) << MainLog();
    EXPECT_EQ(LogCount("UID : QVID0002:86002:***"), 2) << MainLog();
    EXPECT_EQ(MainLog().find("Pw-chip-77"), std::string::npos) << MainLog();
    // The cells receive the text by another way than the log, so each event is searched as well.
    for (const std::string& event : cells_[0].Events()) {
        EXPECT_EQ(event.find("Pw-chip-77"), std::string::npos) << event;
    }
}

// Guards the LED edit: every mode becomes "flicker slowly" and the whole
// object goes back as cJSON's formatted print.
TEST_F(Factory, LedModeSendsTheEditedDocument) {
    // The lamps cover the forms that matter: "Mode" with a capital, "mode" in lower case, and a
    // lamp with no mode at all. The level values and the "other" list must come back untouched.
    const std::string doc =
        "{\"LEDMODE\":{\"red\":{\"Mode\":\"on\",\"level\":3},\"blue\":{\"mode\":\"off\"},"
        "\"power\":{\"level\":1}},\"other\":[1,2]}";
    camsim::SetLedDocument(camera_.State(), doc);
    EXPECT_EQ(session_->SetLedMode(), 0);
    const std::vector<camsim::Request> log = camera_.Log().Snapshot();
    // One request reads the document and one writes it back; the check below needs the second.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].method + " " + log[1].target, "POST /NetSDK/Factory?cmd=LEDMODE");
    // The expected body is made with cJSON from the same text, so member order and formatting
    // match and the comparison can be byte for byte.
    cJSON* expected = cJSON_Parse(doc.c_str());
    cJSON* leds = cJSON_GetObjectItem(expected, "LEDMODE");
    cJSON_ReplaceItemInObject(cJSON_GetObjectItem(leds, "blue"), "mode",
                              cJSON_CreateString("flicker slowly"));
    cJSON* red = cJSON_GetObjectItem(leds, "red");
    // Replacing by pointer does not give the new item a name, so the lambda sets it itself and
    // keeps the capital spelling "Mode" that the camera sent.
    cJSON_ReplaceItemViaPointer(red, cJSON_GetObjectItem(red, "Mode"), [] {
        cJSON* s = cJSON_CreateString("flicker slowly");
        // cJSON frees an item's name together with the item, so the name must be allocated memory
        // and not a literal.
        s->string = strdup("Mode");
        return s;
    }());
    char* printed = cJSON_Print(expected);
    EXPECT_EQ(log[1].body, printed);
    // The printed text is a separate allocation and is not freed with the tree. The replaced
    // values belong to the tree and go with it.
    cJSON_free(printed);
    cJSON_Delete(expected);

    struct Case {
        const char* name;
        Reply reply;
        int result;
        const char* line;
    } cases[] = {
        {"404", Reply::Text(404, ""), 404, "LED设置灯时返回失败(错误码：404)"},
        {"no LEDMODE", Reply::Json("{\"x\":1}"), -1, "未能获得LED灯的数据,Get请求返回的结果为空"},
        {"mode a number", Reply::Json("{\"LEDMODE\":{\"a\":{\"mode\":1}}}"), -1, nullptr},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that a count of 1 means the reading request and nothing after
        // it.
        camera_.Log().Clear();
        Answer("GET", "/NetSDK/Factory?cmd=LEDMODE", c.reply);
        EXPECT_EQ(session_->SetLedMode(), c.result);
        EXPECT_EQ(camera_.Log().Count(), 1u);  // nothing posted
        if (c.line != nullptr) {
            EXPECT_GE(LogCount(c.line), 1) << qvtest::DescribeGbk(c.line);
        }
    }
    // A description of an error in the reply is logged but does not stop the edit: the line about
    // the POST status shows that the document was still sent. The refused POST then gives -1, not
    // 500.
    Answer("GET", "/NetSDK/Factory?cmd=LEDMODE",
           Reply::Json("{\"Error_description\":\"no\",\"LEDMODE\":{}}"));
    Answer("POST", "/NetSDK/Factory?cmd=LEDMODE", Reply::Text(500, ""));
    EXPECT_EQ(session_->SetLedMode(), -1);
    EXPECT_EQ(LogCount("返回信息Error_description"), 1);
    EXPECT_EQ(LogCount("LEDMODE接口 Post时返回非200值"), 1);
}

// Guards the walk along the key list: a reply near the transport's
// megabyte holds several hundred thousand entries, and the key at its end
// is found in one pass (an index lookup per entry would take hours).
TEST_F(Factory, KeyPressStatusFindsTheKeyAtTheEndOfAHugeList) {
    std::string reply = "{\"KeyStatus\":[";
    // 450000 entries of two characters make 900000 bytes, which stays below the megabyte. They are
    // plain numbers, so the walk must also pass over entries that are not objects.
    for (int i = 0; i < 450000; ++i) {
        reply += "0,";
    }
    reply += "{\"KeyName\":\"Reset\",\"Status\":\"down\"}]}";
    Answer("GET", "/NetSDK/Factory?cmd=KeyPressStatus", Reply::Json(reply));
    EXPECT_EQ(session_->GetKeyPressStatus("Reset"), 0);
}

TEST_F(Factory, ResetToDefaultsTakesTheGatewayPath) {
    EXPECT_EQ(session_->ResetToDefaults(), 0);
    // From here on the session treats the camera as a gateway, which takes the reset as a GET on
    // the lower-case path instead of a PUT.
    session_->m_bUseTestDevice = 1;
    EXPECT_EQ(session_->ResetToDefaults(), 0);
    EXPECT_EQ(Targets(camera_), (std::vector<std::string>{"PUT /NetSDK/System/operation/default",
                                                          "GET /netsdk/System/operation/default"}));
    // Counts the resets the simulator carried out, so both forms really worked and were not just
    // answered.
    EXPECT_EQ(camsim::FactoryResets(camera_.State()), 2);
    // The gateway flag is still set, so the refusal is scripted for the GET path; its status comes
    // back as the result.
    Answer("GET", "/netsdk/System/operation/default", Reply::Text(401, ""));
    EXPECT_EQ(session_->ResetToDefaults(), 401);
    EXPECT_EQ(LogCount("恢复出厂设置时返回失败(错误码：401)"), 2);
}

}  // namespace
}  // namespace sessiontest

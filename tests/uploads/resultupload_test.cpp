// The finished-product result upload: the description builders, the chain
// against the camera and factory simulators, and what stays in the upload
// store whatever the server answered.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <unistd.h>

#include <utility>

#include "production/resultupload.h"
#include "production/uploadflight.h"
#include "uploads_fixture.h"

namespace uploadstest {
namespace {

// Returns the first value under the name. The marker for a missing name keeps it apart from a
// parameter that was sent empty.
std::string Value(const factorysim::QueryPairs& pairs, const char* name) {
    for (const auto& [key, value] : pairs) {
        if (key == name) {
            return value;
        }
    }
    return "<absent>";
}

class ResultUploadTest : public UploadsTest {};

TEST_F(ResultUploadTest, ResultListKeysAlone) {
    // The pointer to member lets one loop switch on each item in turn. The word for a pass is part
    // of the row because some items report "passed" and others "success".
    struct Row {
        ItemState ResultView::*item;
        const char* key;
        const char* passedWord;
    };
    const Row rows[] = {
        {&ResultView::deviceId, "TestDeviceID", "passed"},
        {&ResultView::firmwareReleaseDate, "TestFirmwareReleaseDate", "passed"},
        {&ResultView::rtc, "TestRTC", "passed"},
        {&ResultView::advanceOem, "TestAdvanceOem", "passed"},
        {&ResultView::showArea, "TestShowArea", "passed"},
        {&ResultView::bluetooth, "TestBluetooth", "passed"},
        {&ResultView::battery, "TestBattery", "success"},
        {&ResultView::oemPtz, "TestOemPTZ", "success"},
        {&ResultView::fourG, "Test4GModule", "success"},
        {&ResultView::burnWMacOnly, "BurnWMacOnly", "success"},
        {&ResultView::wiredMac, "TestMac", "success"},
    };
    for (const Row& row : rows) {
        // Only verdict 1 counts as a failure; -1 is reported with the same word as 0.
        for (int verdict : {0, 1, -1}) {
            SCOPED_TRACE(std::string(row.key) + " verdict " + std::to_string(verdict));
            // Clears the item of the previous round, so the list must hold exactly one key.
            session.upload.items = ResultView{};
            (session.upload.items.*row.item) = ItemState{true, verdict};
            // The list builder replaces whatever the text held before, unlike
            // BuildAdvancedParamList, which adds to an object it can parse.
            std::string description = "junk";
            BuildResultItemList(session, description);
            EXPECT_EQ(description, std::string("{\"TestLists\":{\"") + row.key + "\":\"" +
                                       (verdict == 1 ? "failed" : row.passedWord) + "\"}}");
        }
    }
    session.upload.items = ResultView{};
    std::string description;
    BuildResultItemList(session, description);
    EXPECT_EQ(description, "{\"TestLists\":{}}");
}

TEST_F(ResultUploadTest, OldDeviceGroup) {
    // This setting brings in the group of keys for old devices, which ends with the state of the
    // serial number.
    SetIni("IPCChecParam", "bOldDevice", "1");
    session.upload.items.oemPtz = {true, 0};
    session.upload.items.fourG = {true, 1};
    session.upload.items.agingVerdict = 1;
    struct Case {
        const char* name;
        uint8_t written, used, burned;
        const char* burnMacSetting;  // "" absent (default 1)
        const char* tail;
    };
    // With the serial written, only the write and, if enabled, the MAC burn are listed. Otherwise
    // the "burned" and "used" flags go out, each as the text "0" or "1".
    const Case cases[] = {
        {"written", 1, 0, 0, "", "\"WriteSN\":\"success\",\"BurnMac\":\"success\""},
        {"written, no MAC burn", 1, 0, 0, "0", "\"WriteSN\":\"success\""},
        {"not written", 0, 1, 0, "",
         "\"WriteSN\":\"nowrite\",\"IsDevBurned\":\"0\",\"IsSNUsed\":\"1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting outlives its case, so the row that relies on the default must come before
        // the row that stores "0".
        if (*c.burnMacSetting != '\0') {
            SetIni("User", "BurnWirelessMac", c.burnMacSetting);
        }
        session.upload.snWritten = c.written;
        session.upload.snUsed = c.used;
        session.upload.deviceBurned = c.burned;
        std::string description;
        BuildResultItemList(session, description);
        // The first three keys are the same in every case: pan/tilt verdict 0 gives "success",
        // while the aging verdict and the 4G verdict of 1 give "failed".
        EXPECT_EQ(description,
                  std::string("{\"TestLists\":{\"TestOemPTZ\":\"success\","
                              "\"TestAdjust\":\"failed\",\"Test4GModule\":\"failed\",") +
                      c.tail + "}}");
    }
}

TEST_F(ResultUploadTest, AdvancedParameters) {
    // A reference into the session, so each change to v is what the builder reads, and the reset
    // further down clears the session's items as well.
    ResultView& v = session.upload.items;
    v.switchSound.on = true;
    v.languageIndex = 6;
    v.advanceOem.on = true;
    v.audioInputGain = {true, 35};
    v.imageHz = {true, 50};
    v.deviceName = {true, "Cam \"A\""};
    v.cameraAdjustOn = true;
    // Goes out as text with six decimals, "1.500000".
    v.cameraAdjust = 1.5;
    v.microphone = {true, 1};
    // This and the next two values pick a word from a table: 7 gives "RecoverDefault", 3 gives
    // "daylight" and 2 gives "DisablePIR".
    v.imageReversal = {true, 7};
    v.ircutModeConfig = {true, 3};
    v.pirTouch = {true, 2};
    v.focusMotorSwitch = 1;
    v.motorTypeSwitch = 1;
    SetIni("AFParamSet", "bAFParam", "true");
    SetIni("AFParamSet", "CurTypeIndex", "2");
    // The stored number counts from 1, and 3 stands for "wall".
    SetIni("NewParam", "installType", "3");
    SetIni("NewParam", "lightCtrlType", "6");  // outside the table: nothing
    SetIni("YTParamSet", "bYTParam", "true");
    // Only the baud rate is stored. The other four members of externalControl still go out, as
    // empty texts.
    SetIni("YTParamSet", "CurBaudrate", "9600");
    // The members are added to this object, so TestLists must still be there in the result.
    std::string description = "{\"TestLists\":{}}";
    BuildAdvancedParamList(session, description);
    EXPECT_EQ(description,
              "{\"TestLists\":{},\"AdvancedParam\":{\"ChangeSound\":\"russian\","
              "\"AudioInputGain\":\"35\",\"ImageHZ\":\"50\",\"DeviceName\":\"Cam \\\"A\\\"\","
              "\"CamearAdjust\":\"1.500000\",\"Microphone\":\"Active\","
              "\"ImageReversal\":\"RecoverDefault\",\"IRCutModeConfig\":\"daylight\","
              "\"PIRTouch\":\"DisablePIR\",\"installType\":\"wall\"},"
              "\"motorControl\":{\"motorEnabled\":true,\"motorType\":2},"
              "\"externalControl\":{\"CurCustom\":\"\",\"CurAddress\":\"\",\"CurBaudrate\":"
              "\"9600\",\"CurDatabit\":\"\",\"CurStopbit\":\"\"}}");
    // An unparsable description starts a new object; the built-in pan/tilt
    // control sends no external control.
    v = ResultView{};
    // The INI settings from above still hold. That is why installType is sent again and
    // motorControl appears, now empty because the switches were reset, while bYTParam alone would
    // have brought externalControl back.
    v.builtInPtz = true;
    description = "{broken";
    BuildAdvancedParamList(session, description);
    EXPECT_EQ(description, "{\"AdvancedParam\":{\"installType\":\"wall\"},\"motorControl\":{}}");
}

// The two choice settings count from 1; any other stored number, the
// extremes of an int among them, sends nothing.
TEST_F(ResultUploadTest, ChoiceSettingsOutsideTheirTables) {
    struct Case {
        const char* stored;
        const char* expected;
    };
    // The first two rows are the ends of both tables. The smallest int is there because
    // subtracting 1 to get an index would overflow, so the range has to be checked on the stored
    // number itself.
    const Case cases[] = {
        {"1", "\"installType\":\"auto\",\"LightType\":\"none\""},
        {"5", "\"installType\":\"table\",\"LightType\":\"UnAdjustDouble\""},
        {"0", ""},
        {"-1", ""},
        {"-2147483648", ""},
        {"2147483647", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        SetIni("NewParam", "installType", c.stored);
        SetIni("NewParam", "lightCtrlType", c.stored);
        // An empty description counts as no object yet, so the builder makes one, and
        // AdvancedParam is present even with nothing in it.
        std::string description;
        BuildAdvancedParamList(session, description);
        EXPECT_EQ(description, std::string("{\"AdvancedParam\":{") + c.expected + "}}");
    }
}

TEST_F(ResultUploadTest, AcceptedUploadKeepsTheDataRowOnly) {
    QV_START_CAMERA_OR_SKIP();
    StartServer();
    server.SetRecordMode(true);
    // A description far over the old 1023-byte buffer.
    session.upload.items.deviceName = {true, std::string(1500, 'n')};
    session.upload.items.advanceOem = {true, 0};
    // Runs the whole chain: records kept in the camera are sent again first, then the finished
    // result goes to the camera and to the server. This order gives the log its indexes.
    ASSERT_EQ(UploadFinishedTestResult(session, "SN001", 1), 0);

    // Without "SFPTest" in the camera's record only the focus record is
    // re-sent: no account, no content type, the query equal to the body.
    const auto log = server.Log().Snapshot();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "POST");
    const std::string& target = log[0].target;
    EXPECT_EQ(target.substr(0, 30), "/ProductionApi/recordImageTest");
    // The same parameters travel twice, in the query and as the body of the POST.
    EXPECT_EQ(target.substr(target.find('?') + 1), log[0].body);
    EXPECT_EQ(Value(factorysim::DecodeQuery(target), "result"), "1");
    const auto presence = server.Presence();
    EXPECT_FALSE(presence[0].authorization);
    EXPECT_FALSE(presence[0].contentType);

    const auto finished = factorysim::DecodeQuery(log[1].target);
    EXPECT_EQ(log[1].target.substr(0, 34), "/ProductionApi/recordFinishedTest?");
    const std::string describe = Value(finished, "describe");
    EXPECT_GT(describe.size(), 1500u);
    EXPECT_TRUE(ParsesAsJson(describe));
    EXPECT_EQ(Value(finished, "sn"), "SN001");
    EXPECT_EQ(Value(finished, "customer_id"), "7");
    // The camera keeps the same description.
    const std::string member = camsim::ProductionRecordMembers(Camera().State()).at("FinishedTest");
    EXPECT_NE(member.find(describe), std::string::npos);

    EXPECT_EQ(Rows(kUploadDataDb, "select RecordSN,TestResult from UploadData"), "SN001|Success\n");
    // The stored request is the target without its leading slash, exactly as it was sent. Rows
    // ends each row with a line break.
    EXPECT_EQ(Rows(kUploadDataDb, "select ResultData from UploadData"),
              log[1].target.substr(1) + "\n");
    // The request is kept in this store until the server accepts it, so after a success it must be
    // empty again.
    EXPECT_EQ(Rows(kUploadFailedDb, "select count(*) from UploadFailed"), "0\n");
    EXPECT_EQ(session.statuses.back(), "成品测试结果上传成功");
}

TEST_F(ResultUploadTest, OldDeviceNamesAndSfpReupload) {
    QV_START_CAMERA_OR_SKIP();
    StartServer();
    // For an old device both names change: the server route becomes recordFinishedOldTest and the
    // camera member FinishedOldTest.
    SetIni("IPCChecParam", "bOldDevice", "1");
    camsim::SetProductionRecordMember(
        Camera().State(), "SFPTest",
        "{\"UserId\":\"U9\",\"Result\":1,\"describe\":{\"k\":\"v w\"}}");
    // The return value tells whether the upload was accepted, not how the device did: a failed
    // product, result 0, still returns 0 here.
    ASSERT_EQ(UploadFinishedTestResult(session, "SN002", 0), 0);
    const auto log = server.Log().Snapshot();
    // The SFP record comes first, the finished result last.
    ASSERT_EQ(log.size(), 3u);
    const auto sfp = factorysim::DecodeQuery(log[0].target);
    EXPECT_EQ(log[0].target.substr(0, 29), "/ProductionApi/recordSFPTest?");
    // The user comes from the camera's record, U9, while the position is missing there and is
    // filled in from the session.
    EXPECT_EQ(Value(sfp, "user_id"), "U9");
    EXPECT_EQ(Value(sfp, "positions_id"), "P02");
    EXPECT_EQ(Value(sfp, "result"), "1");
    EXPECT_EQ(Value(sfp, "describe"), "{\"k\":\"v w\"}");
    EXPECT_EQ(log[2].target.substr(0, 37), "/ProductionApi/recordFinishedOldTest?");
    EXPECT_EQ(Value(factorysim::DecodeQuery(log[2].target), "result"), "0");
    EXPECT_EQ(camsim::ProductionRecordMembers(Camera().State()).count("FinishedOldTest"), 1u);
    // Result 0 is stored as the word Failed.
    EXPECT_EQ(Rows(kUploadDataDb, "select RecordSN,TestResult from UploadData"), "SN002|Failed\n");
}

TEST_F(ResultUploadTest, UnreachableServerKeepsTheRequest) {
    StartServer();
    const uint16_t port = server.Port();
    // The simulator is started only to obtain a port that nobody serves after Stop.
    server.Stop();
    SetIni("FactoryServer", "Host", "127.0.0.1:" + std::to_string(port));
    // Calls the last step of the chain directly, so no camera is needed.
    const int result = SendFinishedTestResult(session, "SN003", 1);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(session.statuses.back(), "http请求错误,成品测试结果上传失败");
    // The data store records every attempt, accepted or not; the failed store holds the same
    // request text for a later retry.
    EXPECT_EQ(Rows(kUploadDataDb, "select RecordSN from UploadData"), "SN003\n");
    EXPECT_EQ(Rows(kUploadFailedDb, "select RecordSN from UploadFailed"), "SN003\n");
    EXPECT_EQ(Rows(kUploadFailedDb, "select ResultData from UploadFailed"),
              Rows(kUploadDataDb, "select ResultData from UploadData"));
    // A second refused upload of the same serial keeps one row, the newer.
    EXPECT_EQ(SendFinishedTestResult(session, "SN003", 0), -1);
    EXPECT_EQ(Rows(kUploadFailedDb, "select count(*) from UploadFailed"), "1\n");
    EXPECT_NE(Rows(kUploadFailedDb, "select ResultData from UploadFailed").find("result=0"),
              std::string::npos);
}

// A store that cannot record does not stop the result: it is logged and
// the request still goes out.
TEST_F(ResultUploadTest, UnrecordableUploadIsStillSent) {
    StartServer();
    // Removing the file after the fixture has set it up makes recording fail while the server
    // stays reachable.
    ASSERT_EQ(::unlink(Work(kUploadFailedDb).c_str()), 0);
    EXPECT_EQ(SendFinishedTestResult(session, "SN005", 1), 0);
    EXPECT_EQ(server.Log().Count(), 1u);
    EXPECT_NE(MainLog().find("成品测试结果记录失败："), std::string::npos);
    // Both stores are written together or not at all: with one missing, the other gets no row
    // either.
    EXPECT_EQ(Rows(kUploadDataDb, "select count(*) from UploadData"), "0\n");  // nothing half-made
}

// A request that could not be recorded before the send and that the server
// did not take is kept for the retry loop after all: the failed store is made
// again, and the retry pass finds the request.
TEST_F(ResultUploadTest, UnrecordedUploadThatFailsIsKeptForTheRetry) {
    StartServer();
    const uint16_t port = server.Port();
    server.Stop();
    SetIni("FactoryServer", "Host", "127.0.0.1:" + std::to_string(port));
    // Now both ways are blocked: the request cannot be recorded beforehand, and the server cannot
    // take it.
    ASSERT_EQ(::unlink(Work(kUploadFailedDb).c_str()), 0);
    EXPECT_EQ(SendFinishedTestResult(session, "SN006", 1), -1);
    EXPECT_EQ(Rows(kUploadFailedDb, "select RecordSN from UploadFailed"), "SN006\n");
    // The kept text carries the route as well as the parameters, so it can be sent again without
    // the session that made it.
    EXPECT_NE(Rows(kUploadFailedDb, "select ResultData from UploadFailed")
                  .find("ProductionApi/recordFinishedTest?"),
              std::string::npos);
    // Once more while a row is kept: still one row, the newer request.
    ASSERT_EQ(::unlink(Work(kUploadDataDb).c_str()), 0);
    // This time the data store is missing, so recording beforehand fails again although the failed
    // store still exists. The request kept after the send has to replace the older row, not join
    // it.
    EXPECT_EQ(SendFinishedTestResult(session, "SN006", 0), -1);
    EXPECT_EQ(Rows(kUploadFailedDb, "select count(*) from UploadFailed"), "1\n");
    EXPECT_NE(Rows(kUploadFailedDb, "select ResultData from UploadFailed").find("result=0"),
              std::string::npos);
}

TEST_F(ResultUploadTest, RefusedReuploadStopsTheChain) {
    QV_START_CAMERA_OR_SKIP();
    StartServer();
    // The camera holds no SFP record here, so the focus record is the first request and its
    // refusal ends the chain at once.
    server.Script("POST", "ProductionApi/recordImageTest", {{200, "{\"ack\":\"530\"}"}});
    EXPECT_EQ(UploadFinishedTestResult(session, "SN004", 1), -1);
    EXPECT_EQ(session.statuses.back(), "补传图像、wifi等测试结果失败");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "上传调焦记录失败,错误码：530");
    // One request only: the finished result never left, and the next check shows that it was not
    // recorded as an attempt.
    EXPECT_EQ(server.Log().Count(), 1u);
    EXPECT_EQ(Rows(kUploadDataDb, "select count(*) from UploadData"), "0\n");
    // A reply without an acknowledgement is no acceptance either.
    server.Script("POST", "ProductionApi/recordImageTest", {{200, "<html>ok</html>"}});
    // Calls the focus record alone. Status 200 with a page instead of JSON fails just like a
    // refusal.
    EXPECT_EQ(RecordImageTest(session, "SN004"), -1);
}

// A camera record that could not be read, or that is not one JSON object,
// may hide a semi-finished result: nothing is re-sent and the finished
// result does not go out either.
TEST_F(ResultUploadTest, UnreadableCameraRecordStopsTheChain) {
    QV_START_CAMERA_OR_SKIP();
    StartServer();
    // The three replies are an HTTP error, an object that breaks off in the middle, and valid JSON
    // that is an array. The loop below uses them up one by one.
    Camera().AddRoute(camsim::Route::Scripted(
        "GET", "/netsdk/ProductionResult",
        {camsim::Reply::Text(404, "no record"), camsim::Reply::Json("{\"SFPTest\":{\"Result\":1"),
         camsim::Reply::Json("[1]")}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The code 4 is the same for all three, so the caller need not tell a failed read from a
        // bad record.
        EXPECT_EQ(ReuploadCameraRecords(session, session.upload.cameraAddress, "SN006"), 4);
    }
    EXPECT_EQ(UploadFinishedTestResult(session, "SN006", 1), -1);
    EXPECT_EQ(session.statuses.back(), "补传图像、wifi等测试结果失败");
    // Covers the three direct calls and the full chain: not one request reached the server.
    EXPECT_EQ(server.Log().Count(), 0u);
    EXPECT_EQ(Rows(kUploadDataDb, "select count(*) from UploadData"), "0\n");
}

// Two windows with one serial (a camera whose serial repeats another's): the
// second window keeps its newer request while the first one's answer is on
// its way. The first acceptance removes only its own request; the second,
// refused, stays kept for the retry loop.
qvtest::FakeProductionSession* g_secondWindow = nullptr;

// Runs inside the first window's send, once its reply has arrived but before that reply is acted
// on. The second window then sends from start to end within this call, so the overlap needs no
// threads and happens the same way each time.
void SecondWindowSendsMeanwhile(UploadStep step, const std::string& serial) {
    static bool running = false;
    // The nested send reaches this same step and calls the hook again; the flag stops it from
    // starting another round.
    if (step != UploadStep::ReplyArrived || running || g_secondWindow == nullptr) {
        return;
    }
    running = true;
    // Taking the pointer out also limits the second window to one send, even if the hook is called
    // again later.
    qvtest::FakeProductionSession* second = std::exchange(g_secondWindow, nullptr);
    EXPECT_NE(SendFinishedTestResult(*second, serial, 0), 0);
    running = false;
}

TEST_F(ResultUploadTest, AcceptanceLeavesAnotherWindowsNewerRequestKept) {
    StartServer();
    // The answers are used in order of arrival: the first window's request is accepted, the nested
    // one from the second window is refused.
    server.Script("GET", "ProductionApi/recordFinishedTest",
                  {{200, "{\"ack\":\"200\"}"}, {200, "{\"ack\":\"500\"}"}});
    qvtest::FakeProductionSession second;
    second.fields = session.fields;
    second.upload.customerId = session.upload.customerId;
    // Both windows write to one store, which is what brings their rows for the same serial
    // together.
    second.upload.store = &store;
    g_secondWindow = &second;
    production::test::SetUploadStepHook(&SecondWindowSendsMeanwhile);
    const int first = SendFinishedTestResult(session, "SN010", 1);
    // The hook and the pointer are global while the second session is local to this test, so both
    // are reset before it goes away.
    production::test::SetUploadStepHook(nullptr);
    g_secondWindow = nullptr;
    EXPECT_EQ(first, 0);
    ASSERT_EQ(server.Log().Count(), 2u);
    // Both attempts stay in the data store, in the order in which they were made.
    EXPECT_EQ(Rows(kUploadDataDb, "select TestResult from UploadData"), "Success\nFailed\n");
    // The refused newer request is the one kept, whole.
    EXPECT_EQ(Rows(kUploadFailedDb, "select ResultData from UploadFailed"),
              server.Log().Snapshot()[1].target.substr(1) + "\n");
}

TEST_F(ResultUploadTest, ExtractsTheSfpMember) {
    SfpRecord sfp;
    // A record without the member is refused in the same way as text that is not JSON.
    EXPECT_FALSE(ExtractSfpRecord("{}", sfp));
    EXPECT_FALSE(ExtractSfpRecord("not json", sfp));
    ASSERT_TRUE(ExtractSfpRecord("{\"SFPTest\":{\"Result\":0,\"describe\":\"\"}}", sfp));
    // An empty description becomes an empty object, as does a missing one below, so the upload has
    // a JSON object to send in either case.
    EXPECT_EQ(sfp.describe, "{}");
    EXPECT_EQ(sfp.result, 0);
    ASSERT_TRUE(ExtractSfpRecord("{\"SFPTest\":{\"Result\":1,\"PositionsId\":\"X\"}}", sfp));
    EXPECT_EQ(sfp.describe, "{}");
    // The record's PositionsId ends up in stationId.
    EXPECT_EQ(sfp.stationId, "X");
}

}  // namespace
}  // namespace uploadstest

// The camera's production record against camsim's stateful record on port
// 80 of a loopback address: the PUT body byte for byte, what an odd station
// ID or describe does to it, and the earlier-station check.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <ctime>

#include "production/devrecord.h"
#include "uploads_fixture.h"

namespace uploadstest {
namespace {

// Checks both directions of the production record: writes are judged by the request the simulated
// camera logged, and the earlier-station check by the code it returns for a record prepared
// beforehand. Tests that talk to the camera start it first or are skipped; the time text and the
// judging table need none. The session supplies the station fields and camera address, and
// collects the status texts.
class DevRecordTest : public UploadsTest {};

TEST_F(DevRecordTest, TimeIsBlankPadded) {
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so 11 is December.
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 4;
    tm.tm_hour = 9;
    tm.tm_min = 5;
    tm.tm_sec = 7;
    // A negative value lets mktime work out daylight saving itself; the expected text is local
    // time.
    tm.tm_isdst = -1;
    clock_.SetWall(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
    // Month, day and time parts are two wide and filled with a blank, not a zero: day 4 becomes "
    // 4".
    EXPECT_EQ(RecordTimeText(), "2026-12- 4  9: 5: 7");
}

TEST_F(DevRecordTest, WritesTheMemberByteForByte) {
    QV_START_CAMERA_OR_SKIP();
    // Taken before the write and expected unchanged in the body, so both readings must fall in the
    // same second.
    const std::string time = RecordTimeText();
    ASSERT_EQ(WriteDeviceTestRecord(session, session.upload.cameraAddress, "FinishedTest", true,
                                    "{\"TestLists\":{}}"),
              0);
    const auto log = Camera().Log().Snapshot();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "PUT");
    EXPECT_EQ(log[0].target, "/netsdk/ProductionResult/FinishedTest");
    EXPECT_EQ(log[0].body, "{\"UserId\":\"U01\",\"PositionsId\":\"P02\",\"Time\":\"" + time +
                               "\",\"Result\":1,\"describe\":{\"TestLists\":{}}}");
    // The simulator keeps the whole body as the member's value, so the stored record must equal
    // what was sent.
    EXPECT_EQ(camsim::ProductionRecordMembers(Camera().State()).at("FinishedTest"), log[0].body);
    EXPECT_NE(MainLog().find("FinishedTest 写入测试结果：写入成功："), std::string::npos);
}

// A quote in a station ID used to end the text early and break the body.
TEST_F(DevRecordTest, QuoteInStationIdStaysInsideItsText) {
    QV_START_CAMERA_OR_SKIP();
    session.fields.stationId = "P\"02";
    ASSERT_EQ(WriteDeviceTestRecord(session, session.upload.cameraAddress, "SFPTest", false, "{}"),
              0);
    const std::string body = Camera().Log().Snapshot().at(0).body;
    EXPECT_TRUE(ParsesAsJson(body)) << body;
    // In the sent text the quote appears as a backslash and a quote.
    EXPECT_NE(body.find("\"PositionsId\":\"P\\\"02\""), std::string::npos);
    EXPECT_NE(body.find("\"Result\":0"), std::string::npos);
}

TEST_F(DevRecordTest, DescribeThatIsNotJsonGoesOutUnchanged) {
    QV_START_CAMERA_OR_SKIP();
    // The describe text is pasted in as it is, so a broken one spoils the whole body: the camera
    // answers 400 and the call returns -1.
    EXPECT_EQ(WriteDeviceTestRecord(session, session.upload.cameraAddress, "FinishedTest", true,
                                    "{not json"),
              -1);
    const std::string body = Camera().Log().Snapshot().at(0).body;
    // The tail is 22 characters: 12 for the comma, key and colon, 9 for the broken text, and the
    // brace that closes the outer object.
    EXPECT_EQ(body.substr(body.size() - 22), ",\"describe\":{not json}");
    EXPECT_EQ(Camera().Log().Count(), 1u);  // one attempt
    EXPECT_NE(MainLog().find("FinishedTest 测试结果写入失败(重试0次)："), std::string::npos);
    EXPECT_NE(MainLog().find("http errcode:400"), std::string::npos);
}

TEST_F(DevRecordTest, ChecksTheEarlierStations) {
    QV_START_CAMERA_OR_SKIP();
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> members;
        const char* test;
        int result;
    };
    // A failed SFP blocks the image station with 3, and an empty record blocks the finished test
    // with 1. For the finished tests a Wi-Fi pass is enough, even beside a failed SFP. The SFP
    // station and a name like AgingTest run on an empty record.
    const Case cases[] = {
        {"empty record, SFP", {}, "SFPTest", 0},
        {"empty record, finished", {}, "FinishedTest", 1},
        {"SFP failed, image", {{"SFPTest", "{\"Result\":0}"}}, "ImageTest", 3},
        {"only Wi-Fi passed", {{"WIFITest", "{\"Result\":1}"}}, "FinishedTest", 0},
        {"SFP failed, Wi-Fi passed",
         {{"SFPTest", "{\"Result\":0}"}, {"WIFITest", "{\"Result\":1}"}},
         "FinishedOldTest",
         0},
        {"other name", {}, "AgingTest", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record outlives a case, so members of the previous one would change the next result.
        Camera().State().Update([](camsim::StateData& d) { d.values.clear(); });
        for (const auto& [name, json] : c.members) {
            camsim::SetProductionRecordMember(Camera().State(), name, json);
        }
        EXPECT_EQ(CheckDeviceTestRecord(session, session.upload.cameraAddress, c.test), c.result);
    }
}

TEST_F(DevRecordTest, UnreadableRecordNeverLetsAStationRun) {
    QV_START_CAMERA_OR_SKIP();
    // The replies are used in order: the first check meets the 404, the second a successful answer
    // that is not JSON.
    Camera().AddRoute(camsim::Route::Scripted(
        "GET", "/netsdk/ProductionResult",
        {camsim::Reply::Text(404, "no record"), camsim::Reply::Json("<html>")}));
    EXPECT_EQ(CheckDeviceTestRecord(session, session.upload.cameraAddress, "FinishedTest"), 4);
    ASSERT_FALSE(session.statuses.empty());
    EXPECT_EQ(session.statuses.back(), "校验测试记录错误失败：404(no record)");
    // The SFP station returns 0 on an empty record, so 4 here shows that unreadable is not treated
    // as empty.
    EXPECT_EQ(CheckDeviceTestRecord(session, session.upload.cameraAddress, "SFPTest"), 4);
}

// Judges the text alone, without a camera. Empty text and valid JSON that is not an object both
// give 4. A Result of "1" as a string is no pass, so the image station gets 3; the number 1 lets
// Wi-Fi run.
TEST_F(DevRecordTest, JudgeTable) {
    EXPECT_EQ(JudgeDeviceTestRecord("", "SFPTest"), 4);
    EXPECT_EQ(JudgeDeviceTestRecord("[1]", "FinishedTest"), 4);
    EXPECT_EQ(JudgeDeviceTestRecord("{\"SFPTest\":{\"Result\":\"1\"}}", "ImageTest"), 3);
    EXPECT_EQ(JudgeDeviceTestRecord("{\"SFPTest\":{\"Result\":1}}", "WIFITest"), 0);
}

}  // namespace
}  // namespace uploadstest

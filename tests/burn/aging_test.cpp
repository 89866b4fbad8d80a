// The aging check against a camera on loopback and the station's standard.
#include "production/aging.h"

#include <gtest/gtest.h>

#include "burn_fixture.h"

namespace {

using burntest::BurnTest;

// One row: the standard and the camera's reply go in, the return value, the verdict and the status
// lines come out. Return value and verdict are separate: 0 with verdict 1 is a readable answer
// that misses the standard, while 1 with verdict 1 is a request or reply that could not be used.
struct AgingCase {
    const char* name;
    const char* hour;    // [AgingTest] nHour; nullptr: not set
    const char* minute;  // [AgingTest] nMinute
    int status;          // the camera's HTTP status
    const char* body;
    int result;
    int verdict;
    std::vector<const char*> shown;     // status lines that must appear
    std::vector<const char*> notShown;  // and must not
};

TEST_F(BurnTest, AgingCheckAgainstTheStandard) {
    QV_START_CAMERA_OR_SKIP();
    const char* const shortfall = "时长不达标：标准值 2小时 5分";
    // The limit is inclusive: 2 h 5 min is 125 minutes and 125 passes, while 119 misses 2 h 0 min
    // by one. A minute value of 75 is replaced by 2, so one minute of aging falls short.
    const AgingCase cases[] = {
        {"exactly the standard",
         "2",
         "5",
         200,
         R"({"TestStatus":1,"TestTime":125})",
         0,
         0,
         {"\r\n老化状态 ：已老化", "老化时长 ：2小时 5分\r\n"},
         {shortfall, "状态: 未老化"}},
        {"one minute short",
         "2",
         "0",
         200,
         R"({"TestStatus":1,"TestTime":119})",
         0,
         1,
         {"老化时长 ：1小时 59分\r\n", "时长不达标：标准值 2小时 0分"},
         {}},
        {"minutes out of range count as 2",
         "0",
         "75",
         200,
         R"({"TestStatus":1,"TestTime":1})",
         0,
         1,
         {"时长不达标：标准值 0小时 2分"},
         {}},
        {"negative hours count as 0",
         "-3",
         "0",
         200,
         R"({"TestStatus":0,"TestTime":0})",
         0,
         0,
         {"\r\n老化状态 ：未老化", "状态: 未老化"},
         {}},
        {"not aged against a standard",
         "1",
         "0",
         200,
         R"({"TestStatus":0,"TestTime":300})",
         0,
         1,
         {"状态: 未老化"},
         {"时长不达标：标准值 1小时 0分"}},
        {"no standard passes any answer",
         nullptr,
         nullptr,
         200,
         R"({"TestStatus":0,"TestTime":3})",
         0,
         0,
         {"状态: 未老化"},
         {}},
        {"failed request", "0", "0", 500, "", 1, 1, {"设备老化检测接口返回失败(错误码500)"}, {}},
        {"not JSON", "0", "0", 200, "aged", 1, 1, {"\r\n老化状态 ：未老化"}, {}},
        {"member missing", "0", "0", 200, R"({"TestStatus":1})", 1, 1, {}, {}},
    };
    for (const AgingCase& c : cases) {
        SCOPED_TRACE(c.name);
        session.statuses.clear();
        // Neither expected verdict is -1, so a check that leaves the field alone fails the row.
        session.upload.items.agingVerdict = -1;
        Camera().ClearRoutes();
        if (c.hour != nullptr) {
            SetIni("AgingTest", "nHour", c.hour);
            SetIni("AgingTest", "nMinute", c.minute);
        } else {
            // Without this the hours and minutes of the preceding rows would still be in force.
            std::remove(IniPath().c_str());
        }
        // Rows with another status than 200 get an empty text reply, so their body column is not
        // sent.
        Answer(kAgingTestPath,
               {c.status == 200 ? camsim::Reply::Json(c.body) : camsim::Reply::Text(c.status, "")});
        EXPECT_EQ(CheckAging(session), c.result);
        EXPECT_EQ(session.upload.items.agingVerdict, c.verdict);
        for (const char* line : c.shown) {
            EXPECT_TRUE(ShowedStatus(line)) << line;
        }
        for (const char* line : c.notShown) {
            EXPECT_FALSE(ShowedStatus(line)) << line;
        }
    }
    // Looked up once after the loop, so it proves that the line was logged in some row, not in
    // which one.
    EXPECT_NE(MainLog().find("老化标准时长为0，默认通过"), std::string::npos);
}

TEST(AgingReply, NeedsBothNumbers) {
    // Values that occur in none of the replies, so an output that was written by mistake shows up.
    int status = 7, minutes = 8;
    // A quoted "1" is a string and is refused, although the time beside it is a number.
    EXPECT_EQ(ReadAgingReply(R"({"TestStatus":"1","TestTime":5})", status, minutes), -1);
    EXPECT_EQ(ReadAgingReply(R"({"TestTime":5})", status, minutes), -1);
    EXPECT_EQ(status, 7);
    // Member names match in any case here, and 0 means both outputs were filled.
    EXPECT_EQ(ReadAgingReply(R"({"teststatus":1,"testtime":90})", status, minutes), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(minutes, 90);
}

}  // namespace

// The ID-collect logs: short IDs, one line per ID and day and group, a new
// file after midnight, CR LF on disk, and what a collect log reads as.
#include "production/idcollect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pl/profile.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "records_fixture.h"

namespace {

using testing::ElementsAre;

TEST(ShortId, NineCharactersWhenTheFifthIsZeroElseTen) {
    struct Case {
        const char* id;
        const char* shortId;
    } cases[] = {
        {"ABCD0123456789", "123456789"},
        {"ABCDX123456789", "X123456789"},
        {"VN0012345678", "0012345678"},
        {"1234056789", "234056789"},
        {"ABCD0", "ABCD0"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShortId(c.id), c.shortId) << c.id;
    }
}

TEST(CollectLogIds, TakesTheTextBeforeTheFirstBlankOfEachLine) {
    EXPECT_THAT(CollectLogIds("123456789 | T9M-2\r\nX123456789 | Q5\r\n"),
                ElementsAre("123456789", "X123456789"));
    EXPECT_THAT(CollectLogIds("no-blank\r\nA B C\nlast | m"), ElementsAre("", "A", "last"));
    EXPECT_THAT(CollectLogIds("\r\n\n"), ElementsAre("", ""));
    EXPECT_THAT(CollectLogIds(""), ElementsAre());
    EXPECT_THAT(CollectLogIds("A\r\r\n"), ElementsAre(""));
}

class IdCollectTest : public records::RecordsTest {
  protected:
    void SetUp() override {
        RecordsTest::SetUp();
        for (auto [key, value] :
             {std::pair{"collectNum", "2"}, std::pair{"collect1", "T9M-2,T9M-3"},
              std::pair{"idLogName1", "GroupA"}, std::pair{"collect2", "Q5"},
              std::pair{"idLogName2", "GroupB"}}) {
            ASSERT_TRUE(pl::WriteProfileString(IniPath(), "IDCollect", key, value));
        }
    }
    std::string Log(const char* name) const {
        return qvtest::ReadFile(Work(std::string("CollectId/") + name)).value_or("<missing>");
    }
};

TEST_F(IdCollectTest, EachShortIdOncePerGroupAndDay) {
    IdCollect collect(Work());
    EXPECT_EQ(collect.WriteIdLog("T9M-3", "ABCD0123456789"), kRecordOk);
    EXPECT_EQ(collect.WriteIdLog("T9M-3", "ABCD0123456789"), kRecordOk);
    EXPECT_EQ(IdCollect(Work()).WriteIdLog("T9M-2", "ZZZZ0123456789"), kRecordOk);  // same short ID
    EXPECT_EQ(IdCollect(Work()).WriteIdLog("Q5", "ABCDX123456789"), kRecordOk);
    EXPECT_EQ(IdCollect(Work()).WriteIdLog("Z1", "ABCDY123456789"), kRecordOk);  // no group
    EXPECT_EQ(IdCollect(Work()).WriteIdLog("", "ABCDY123456789"), kRecordOk);
    EXPECT_EQ(IdCollect(Work()).WriteIdLog("Q5", ""), kRecordOk);
    EXPECT_EQ(Log("GroupA-2024-06-03.log"), "123456789 | T9M-3\r\n");
    EXPECT_EQ(Log("GroupB-2024-06-03.log"), "X123456789 | Q5\r\n");

    // After midnight the same device goes to the new day's log.
    clock_.Advance(15 * 3600 * 1000);
    EXPECT_EQ(collect.WriteIdLog("T9M-3", "ABCD0123456789"), kRecordOk);
    EXPECT_EQ(Log("GroupA-2024-06-04.log"), "123456789 | T9M-3\r\n");
    EXPECT_EQ(Log("GroupA-2024-06-03.log"), "123456789 | T9M-3\r\n");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(IdCollectTest, NothingIsWrittenWithoutGroups) {
    ASSERT_TRUE(
        pl::WritePrivateProfileString("IDCollect", "collectNum", nullptr, IniPath().c_str()));
    EXPECT_EQ(IdCollect(Work()).WriteIdLog("T9M-3", "ABCD0123456789"), kRecordOk);
    EXPECT_FALSE(qvtest::ReadFile(Work("CollectId")).has_value());
}

TEST_F(IdCollectTest, SettingsChooseTheFolderAndRefuseUnsafeNames) {
    ASSERT_TRUE(pl::WriteProfileString(IniPath(), "IDCollect", "sCollectDir", Work("ids\\deep")));
    EXPECT_EQ(IdCollect(Work()).WriteIdLog("Q5", "ABCDX123456789"), kRecordOk);
    EXPECT_EQ(qvtest::ReadFile(Work("ids/deep/GroupB-2024-06-03.log")), "X123456789 | Q5\r\n");

    ASSERT_TRUE(pl::WriteProfileString(IniPath(), "IDCollect", "idLogName2", "..\\GroupB"));
    EXPECT_EQ(IdCollect(Work()).WriteIdLog("Q5", "ABCDX123456780"), kRecordUnsafeName);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_THAT(Boxes()[0].text, testing::HasSubstr("..\\GroupB"));
}

// A camera's ID is one field of one line: a line break would end the line
// early or add a forged one, and a blank in the short ID would never read
// back, so the same camera would be written at every pass.
TEST_F(IdCollectTest, CameraTextsThatWouldBreakTheLineAreNotWritten) {
    for (const char* id : {"ABCDX12\r\nFAKE99", "ABCD01234\t5678", "ABCDX1234 6789"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(IdCollect(Work()).WriteIdLog("T9M-3", id), kRecordUnsafeName);
        EXPECT_EQ(IdCollect(Work()).WriteIdLog("T9M-3", id), kRecordUnsafeName);
    }
    EXPECT_EQ(Log("GroupA-2024-06-03.log"), "<missing>");
    ASSERT_EQ(Boxes().size(), 6u);
    EXPECT_EQ(Boxes()[0].text, "设备ID含有控制字符或空格，未写入ID汇总日志");
    // A blank before the short ID is no trouble.
    EXPECT_EQ(IdCollect(Work()).WriteIdLog("T9M-3", "AB D0123456789"), kRecordOk);
    EXPECT_EQ(Log("GroupA-2024-06-03.log"), "123456789 | T9M-3\r\n");
}

// A line a full disk (here the file-size limit) kept out of the log is told
// and written at the next pass; the log holds no torn line.
TEST_F(IdCollectTest, AnIdTheDiskRefusedIsWrittenAtTheNextPass) {
    IdCollect collect(Work());
    EXPECT_EQ(collect.WriteIdLog("Q5", "ABCDX123456789"), kRecordOk);
    {
        records::FileSizeLimit limit(20);
        EXPECT_EQ(collect.WriteIdLog("Q5", "ABCDX123456780"), kRecordFileError);
    }
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Log("GroupB-2024-06-03.log"), "X123456789 | Q5\r\n");
    EXPECT_EQ(collect.WriteIdLog("Q5", "ABCDX123456780"), kRecordOk);
    EXPECT_EQ(Log("GroupB-2024-06-03.log"), "X123456789 | Q5\r\nX123456780 | Q5\r\n");
}

TEST_F(IdCollectTest, UnopenableLogIsToldWithItsCause) {
    ASSERT_TRUE(qvtest::WriteFile(Work("CollectId"), "a file where the folder goes"));
    EXPECT_EQ(IdCollect(Work()).WriteIdLog("Q5", "ABCDX123456789"), kRecordFileError);
    ASSERT_EQ(Boxes().size(), 2u);  // the read, then the write
    for (const records::Box& b : Boxes()) {
        EXPECT_THAT(b.text, testing::StartsWith("系统找不到指定的路径。"));
    }
}

}  // namespace

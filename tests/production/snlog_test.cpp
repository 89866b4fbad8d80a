// The serial-number log: its digest line, lines that the openssl CLI
// decrypts with the documented key rule, one log per process, and the
// failures (folder, secrets, cipher) the operator is told about.
#include "production/snlog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "pl/cipher.h"
#include "pl/profile.h"
#include "pl/str.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "records_fixture.h"

namespace {

using qvtest::Gbk;
using records::kDummyKey;
using records::kDummyWord;
using testing::HasSubstr;

// The file's lines without their CR LF (every line must end so).
std::vector<std::string> Lines(const std::string& path) {
    std::string text = qvtest::ReadFile(path).value_or("");
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "line without CR LF";
        if (end == std::string::npos) {
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// What any reader of the logs runs: key = SHA-256 of the key text, IV its
// first 16 bytes.
std::string Decrypt(const std::string& line) {
    const std::string k = records::Sha256sum(kDummyKey);
    records::ProgramResult r = records::RunProgram(
        {"openssl", "enc", "-d", "-aes-256-cbc", "-base64", "-A", "-K", k, "-iv", k.substr(0, 32)},
        line);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

class SnLogTest : public records::RecordsTest {
  protected:
    SessionFields Session() {
        SessionFields s;
        s.iniPath = IniPath();
        s.programDir = Work();
        return s;
    }
    std::string Today() const { return Work("log/snlog_20240603.txt"); }
};

TEST_F(SnLogTest, NewFileStartsWithDigestAndEachLineDecrypts) {
    SessionFields s = Session();
    StartSerialNumberLog(s);
    ASSERT_TRUE(s.snLogOn);
    LogSerialNumber(s, "VN0012345678");
    LogSerialNumber(s, "VN0012345678");
    SnLog* log = SnLog::GetInstance({});
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->WriteLine("ABCDE"), kRecordOk);             // 5 bytes: one block
    EXPECT_EQ(log->WriteLine("0123456789ABCDEF"), kRecordOk);  // 16: two blocks
    std::vector<std::string> lines = Lines(Today());
    ASSERT_EQ(lines.size(), 5u);
    const std::string digest =
        records::RunProgram({"md5sum"}, std::string(kDummyWord) + "-" + kDummyKey)
            .out.substr(0, 32);
    EXPECT_EQ(lines[0], pl::str::MakeUpper(digest));
    EXPECT_EQ(Decrypt(lines[1]), "ZEVN0012345678");
    EXPECT_EQ(lines[2], lines[1]);  // one IV for every line
    EXPECT_EQ(lines[3].size(), 24u);
    EXPECT_EQ(lines[4].size(), 44u);
    EXPECT_EQ(Decrypt(lines[3]), "ABCDE");
    EXPECT_EQ(Decrypt(lines[4]), "0123456789ABCDEF");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(SnLogTest, OneLogPerProcessKeepsItsFolderAndDay) {
    RecordError err;
    EXPECT_EQ(SnLog::GetInstance({}, &err), nullptr);  // nothing asked for yet
    EXPECT_EQ(err.code, kRecordOk);
    SnLog* first = SnLog::GetInstance(Work("a"), &err);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SnLog::GetInstance(Work("b")), first);
    EXPECT_EQ(SnLog::GetInstance({}), first);
    clock_.Advance(24 * 3600 * 1000);  // past midnight: still the first day's file
    EXPECT_EQ(first->WriteLine("ZE1"), kRecordOk);
    EXPECT_EQ(Lines(Work("a/snlog_20240603.txt")).size(), 2u);
    EXPECT_FALSE(qvtest::ReadFile(Work("a/snlog_20240604.txt")).has_value());
    EXPECT_FALSE(qvtest::ReadFile(Work("b")).has_value());
}

TEST_F(SnLogTest, RestartAppendsWithoutSecondDigest) {
    SnLog::GetInstance(Work("log"))->WriteLine("ZE1");
    qvproduction::test::ResetSnLog();  // the program starts again
    SnLog::GetInstance(Work("log"))->WriteLine("ZE2");
    std::vector<std::string> lines = Lines(Today());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 32u);
    EXPECT_EQ(Decrypt(lines[1]), "ZE1");
    EXPECT_EQ(Decrypt(lines[2]), "ZE2");
}

// A start killed between making the day's file and writing its digest leaves
// an empty file; the next start must still give it its digest first line.
TEST_F(SnLogTest, EmptyFileLeftByAKilledStartGetsItsDigest) {
    ASSERT_EQ(::mkdir(Work("log").c_str(), 0700), 0);
    ASSERT_TRUE(qvtest::WriteFile(Today(), ""));
    ASSERT_EQ(SnLog::GetInstance(Work("log"))->WriteLine("ZE1"), kRecordOk);
    std::vector<std::string> lines = Lines(Today());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 32u);
    EXPECT_EQ(Decrypt(lines[1]), "ZE1");
}

// Windows keeps the open log from being moved or deleted; here a file taken
// away (collected off the station, the log folder cleaned) would swallow every
// later line while each write reported success. The next line starts the
// day's file again, digest first.
TEST_F(SnLogTest, LogTakenAwayWhileOpenIsStartedAgain) {
    SnLog* log = SnLog::GetInstance(Work("log"));
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(log->WriteLine("ZE1"), kRecordOk);
    ASSERT_EQ(::rename(Today().c_str(), Work("collected.txt").c_str()), 0);
    ASSERT_EQ(log->WriteLine("ZE2"), kRecordOk);
    std::vector<std::string> lines = Lines(Today());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], Lines(Work("collected.txt"))[0]);
    EXPECT_EQ(Decrypt(lines[1]), "ZE2");
    EXPECT_EQ(Lines(Work("collected.txt")).size(), 2u);

    // The whole folder gone: made again as at the start.
    ASSERT_EQ(::unlink(Today().c_str()), 0);
    ASSERT_EQ(::rmdir(Work("log").c_str()), 0);
    ASSERT_EQ(log->WriteLine("ZE3"), kRecordOk);
    lines = Lines(Today());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 32u);
    EXPECT_EQ(Decrypt(lines[1]), "ZE3");

    // A folder that cannot be made again: the line is reported lost.
    ASSERT_EQ(::unlink(Today().c_str()), 0);
    ASSERT_EQ(::rmdir(Work("log").c_str()), 0);
    ASSERT_TRUE(qvtest::WriteFile(Work("log"), "not a folder"));
    EXPECT_EQ(log->WriteLine("ZE4"), kRecordFileError);
    EXPECT_THAT(MainLog(), HasSubstr("写序列号日志失败"));
    ASSERT_EQ(::unlink(Work("log").c_str()), 0);
    ASSERT_EQ(log->WriteLine("ZE5"), kRecordOk);
    lines = Lines(Today());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Decrypt(lines[1]), "ZE5");
}

// A disk that fills up in the middle of a line: the line is reported lost and
// leaves nothing behind, so the next line, once there is room again, is not
// glued to a torn piece that no reader could decrypt.
TEST_F(SnLogTest, LineCutShortByAFullDiskLeavesNoTornPiece) {
    SnLog* log = SnLog::GetInstance(Work("log"));
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(log->WriteLine("ZE1"), kRecordOk);
    const std::string before = qvtest::ReadFile(Today()).value_or("");
    ASSERT_FALSE(before.empty());
    {
        records::FileSizeLimit full(before.size() + 10);
        EXPECT_EQ(log->WriteLine("ZE2"), kRecordFileError);
    }
    EXPECT_EQ(qvtest::ReadFile(Today()), before);
    ASSERT_EQ(log->WriteLine("ZE3"), kRecordOk);
    std::vector<std::string> lines = Lines(Today());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Decrypt(lines[1]), "ZE1");
    EXPECT_EQ(Decrypt(lines[2]), "ZE3");
}

TEST_F(SnLogTest, UnusableFolderGivesCauseAndRetrySucceeds) {
    ASSERT_TRUE(qvtest::WriteFile(Work("log"), "not a folder"));
    SessionFields s = Session();
    StartSerialNumberLog(s);
    EXPECT_FALSE(s.snLogOn);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Gbk(Boxes()[0].text), Gbk("无法创建序列号导入文件，原因是系统找不到指定的路径。"));
    EXPECT_EQ(Gbk(Boxes()[0].caption), Gbk("警告"));
    LogSerialNumber(s, "VN1");  // logging is off: nothing, no box
    EXPECT_EQ(Boxes().size(), 1u);

    ASSERT_EQ(::unlink(Work("log").c_str()), 0);
    RecordError err;
    ASSERT_NE(SnLog::GetInstance(Work("log"), &err), nullptr);
    EXPECT_EQ(Lines(Today()).size(), 1u);
}

TEST_F(SnLogTest, MissingOrWrongSecretsMakeNoFile) {
    struct Case {
        const char* name;
        std::string secrets;
        const char* entry;
    } cases[] = {
        {"no key", std::string("SnLogWord=") + kDummyWord, "SnLogKey"},
        {"short key", std::string("SnLogKey=Short-key\nSnLogWord=") + kDummyWord, "SnLogKey"},
        {"long key", std::string("SnLogKey=") + kDummyKey + "X\nSnLogWord=" + kDummyWord,
         "SnLogKey"},
        {"no word", std::string("SnLogKey=") + kDummyKey, "SnLogWord"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSecrets(c.secrets);
        RecordError err;
        EXPECT_EQ(SnLog::GetInstance(Work("log"), &err), nullptr);
        EXPECT_EQ(err.code, kRecordSecretMissing);
        EXPECT_THAT(err.text, HasSubstr(c.entry));
        EXPECT_THAT(err.text, testing::Not(HasSubstr("Short-key")));
        EXPECT_FALSE(qvtest::ReadFile(Today()).has_value());
    }
    ClearBoxes();
    SessionFields s = Session();
    StartSerialNumberLog(s);
    EXPECT_FALSE(s.snLogOn);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_THAT(Boxes()[0].text, HasSubstr("SnLogWord"));
}

TEST_F(SnLogTest, CustomerFolderAndUnsafeCustomerName) {
    ASSERT_TRUE(pl::WriteProfileString(IniPath(), "CloudStorage", "customerName", "客户A"));
    SessionFields s = Session();
    StartSerialNumberLog(s);
    EXPECT_TRUE(s.snLogOn);
    EXPECT_EQ(SnLog::GetInstance({})->FilePath(), Work() + "\\log\\客户A\\snlog_20240603.txt");
    qvproduction::test::ResetSnLog();

    ASSERT_TRUE(pl::WriteProfileString(IniPath(), "CloudStorage", "customerName", "..\\..\\etc"));
    s.snLogOn = true;
    StartSerialNumberLog(s);
    EXPECT_FALSE(s.snLogOn);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_THAT(Boxes()[0].text, testing::StartsWith("无法创建序列号导入文件，原因是"));
    EXPECT_EQ(SnLog::GetInstance({}), nullptr);
}

// Without a cipher nothing is written, never the plain text; the operator
// hears of it once.
TEST_F(SnLogTest, NoCipherContextWritesNoLineAndTellsOnce) {
    pl::test::FailCipherContexts(1);
    SessionFields s = Session();
    StartSerialNumberLog(s);
    LogSerialNumber(s, "VN0012345678");
    LogSerialNumber(s, "VN0012345679");
    EXPECT_EQ(SnLog::GetInstance({})->WriteLine("ZE3"), kRecordCipherUnavailable);
    EXPECT_EQ(Lines(Today()).size(), 1u);  // the digest line only
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Gbk(Boxes()[0].text), Gbk("云存返点创建失败，请联系技术人员！！！"));
    const std::string log = MainLog();
    EXPECT_THAT(log, HasSubstr("] 云存返点创建失败了,错误码： = 12\r\n"));
    EXPECT_EQ(log.find("云存返点创建失败了"), log.rfind("云存返点创建失败了"));
    size_t skipped = 0;
    for (size_t at = 0; (at = log.find("未写入一条序列号记录", at)) != std::string::npos; ++at) {
        ++skipped;
    }
    EXPECT_EQ(skipped, 3u);
    EXPECT_EQ(log.find("VN00123456"), std::string::npos);
}

}  // namespace

// The record tools' cores without a window: the cloud-ID rule, the merge of
// ID logs, the sheet exporter's two formats, the ownership lines and list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pl/path.h"
#include "production/idbelongexport.h"
#include "production/idbelongquery.h"
#include "production/idbelongsave.h"
#include "production/recordsheetexporter.h"
#include "production/testrecordquery.h"
#include "production/uniquelines.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/programs.h"
#include "recorddialogs_fixture.h"

namespace recorddialogs {
namespace {

using Core = RecordDialogsTest;

TEST(CloudId, FromDevIdByLengthAndBar) {
    const std::string eightyOne(80, 'x');
    struct Case {
        const char* name;
        std::string devId;
        std::string cloudId;
    } cases[] = {
        {"14 with 0 fifth: last 9", "ABCD0123456789", "123456789"},
        {"14 other: last 10", "ABCD1123456789", "1123456789"},
        {"13 none", "ABCD012345678", ""},
        {"20 none", "ABCD0123456789012345", ""},
        {"80 none", eightyOne, ""},
        {"81 with bar: after the last", eightyOne.substr(0, 70) + "|a|b|TAIL123456", "TAIL123456"},
        {"81 starting with bar: none", "|" + eightyOne, ""},
        {"81 without bar: whole", eightyOne + "Z", eightyOne + "Z"},
        // 0x7C as the second byte of a GBK character is no separator.
        {"81 with a GBK trail 0x7C", eightyOne.substr(0, 78) + "|ab\x81|c", "ab\x81|c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CloudIdOf(c.devId), c.cloudId);
    }
}

// A merge must keep the first of every distinct line in order, whatever the
// line ends, and never fold case or drop bytes.
TEST_F(Core, MergeKeepsFirstOccurrenceInOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> lines;
    } cases[] = {
        {"repeats across files", {"A\r\nB\r\nA\r\n", "B\r\nC\r\n"}, {"A", "B", "C"}},
        {"case differs", {"a\nA\na\n"}, {"a", "A"}},
        {"empty lines dropped", {"\r\n\nA\r\n\r\n\nB"}, {"A", "B"}},
        {"LF and CR LF the same", {"X\nY\n", "X\r\nY\r\nZ"}, {"X", "Y", "Z"}},
        {"GBK bytes kept",
         {"\xd6\xd0\xce\xc4\r\n\xd6\xd0\r\n\xd6\xd0\xce\xc4\n"},
         {"\xd6\xd0\xce\xc4", "\xd6\xd0"}},
        {"one CR stripped", {"A\r\r\nA\r\n"}, {"A\r", "A"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UniqueLines lines;
        for (const std::string& bytes : c.files) {
            const std::string path = Work("in" + std::to_string(++n) + ".log");
            ASSERT_TRUE(qvtest::WriteFile(path, bytes));
            EXPECT_EQ(ReadLines(path, lines), kRecordOk);
        }
        std::vector<std::string> kept;
        for (const std::string* line : lines.Lines()) {
            kept.push_back(*line);
        }
        EXPECT_EQ(kept, c.lines);
    }
}

TEST_F(Core, MergeOfAFolderOrMissingFileFailsWithItsCause) {
    UniqueLines lines;
    RecordError err;
    ASSERT_EQ(::mkdir(Work("adir").c_str(), 0755), 0);
    EXPECT_EQ(ReadLines(Work("adir"), lines, &err), kRecordFileError);
    EXPECT_FALSE(err.text.empty());
    err = {};
    EXPECT_EQ(ReadLines(Work("missing.log"), lines, &err), kRecordFileError);
    EXPECT_FALSE(err.text.empty());
    EXPECT_EQ(lines.Size(), 0u);
}

// The text export is the format the line's other tools read: CP936, two tabs
// after each header, one after each cell, CR LF, every cell whole.
TEST_F(Core, TextExportIsByteExact) {
    const std::string longCell(300, 'L');
    const std::string path = Work("out.txt");
    ASSERT_EQ(RecordSheetExporter::Export(path, {"设备类型", "设备ID"},
                                          {{"中文", "A#B:C&&D"}, {"", longCell}}),
              kRecordOk);
    EXPECT_EQ(qvtest::ReadFile(path),
              "设备类型\t\t设备ID\t\t\r\n中文\tA#B:C&&D\t\r\n\t" + longCell + "\t\r\n");
}

// Every cell reaches the workbook whole and as a string cell, also cells
// that a 32-byte column would cut or that look like numbers.
TEST_F(Core, WorkbookCellsAreWholeStrings) {
    const std::string forty = "ID-" + std::string(37, '4');
    std::string threeHundred = std::string(150, 'x') + std::string(76, 'y');
    for (int i = 0; i < 37; ++i) {
        threeHundred += "中文";  // 300 characters in all
    }
    const std::string path = Work("book.xlsx");
    ASSERT_EQ(
        RecordSheetExporter::Export(path, {"设备ID", "值"},
                                    {{forty, "0123"}, {threeHundred, ""}, {"型号#:&&", "1e5"}}),
        kRecordOk);
    const Workbook book = ReadWorkbook(path);
    ASSERT_TRUE(book.ok);
    EXPECT_EQ(book.sheets, std::vector<std::string>{"DSO_DX"});
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"A1", {"s", Utf8("设备ID")}},
        {"B1", {"s", Utf8("值")}},
        {"A2", {"s", forty}},
        {"B2", {"s", "0123"}},
        {"A3", {"s", Utf8(threeHundred)}},
        {"A4", {"s", Utf8("型号#:&&")}},
        {"B4", {"s", "1e5"}},
    };
    EXPECT_EQ(book.cells, expected);
}

// The workbook library opens its output by name: a link planted beside the
// path (under the name a part file once had) is never written through.
TEST_F(Core, WorkbookNeverWritesThroughALinkBesideThePath) {
    const std::string outside = Work("outside.txt");
    ASSERT_TRUE(qvtest::WriteFile(outside, "keep"));
    const std::string path = Work("book.xlsx");
    ASSERT_EQ(::symlink(outside.c_str(), (path + ".part").c_str()), 0);
    ASSERT_EQ(RecordSheetExporter::Export(path, {"h"}, {{"c"}}), kRecordOk);
    EXPECT_EQ(qvtest::ReadFile(outside), "keep");
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadWorkbook(path).sheets, std::vector<std::string>{"DSO_DX"});
}

TEST_F(Core, ExportBelowARegularFileFails) {
    ASSERT_TRUE(qvtest::WriteFile(Work("plain"), "x"));
    for (const char* name : {"plain/out.xlsx", "plain/out.txt"}) {
        SCOPED_TRACE(name);
        RecordError err;
        EXPECT_EQ(RecordSheetExporter::Export(Work(name), {"h"}, {{"c"}}, &err), kRecordFileError);
        EXPECT_FALSE(err.text.empty());
    }
}

// The saved line must be the very line the upload thread's day file holds,
// with a check code the platform computes the same way.
TEST_F(Core, SavedLineEqualsTheDayFileLineAndTheCheckCode) {
    ASSERT_EQ(IdBelongExport::GetInstance().WriteFile(Work("day"), "M01", "D02"), kRecordOk);
    struct Case {
        std::string deviceId, model;
    } cases[] = {{"ABCD0123456789", " IPC-X1 "}, {"ABCD1123456789", ""}, {"Z9", "型号"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceId);
        ASSERT_EQ(IdBelongExport::GetInstance().BuildUploadText(c.deviceId, "M01", "D02", c.model),
                  kRecordOk);
    }
    const std::string day =
        qvtest::ReadFile(pl::NativePath(IdBelongExport::GetInstance().FilePath())).value_or("");
    std::string saved;
    for (const Case& c : cases) {
        SIDBelongRecord r;
        r.MakerCode = "M01";
        r.DealerCode = "D02";
        r.DeviceID = c.deviceId;
        r.DeviceModel = c.model;
        std::string line, error;
        if (c.model.empty()) {
            // A row needs a model; the day file's model-less form is checked
            // through the shared function itself.
            line = IdBelongExport::MakeAttributionLine(c.deviceId, "M01", "D02", "");
        } else {
            ASSERT_TRUE(BuildRowLine(r, line, error));
        }
        saved += line + "\r\n";
    }
    EXPECT_EQ(saved, day);
    // Check code of the first line: characters 9 to 24 of MD5(text + salt).
    const std::string first = day.substr(0, day.find("\r\n"));
    const std::string text = first.substr(0, first.rfind('_'));
    std::string plus = text;
    for (char& ch : plus) {
        ch = ch == '_' ? '+' : ch;
    }
    const qvtest::ProgramResult md5 = qvtest::RunProgram(
        {"python3", "-c",
         "import hashlib,sys; "
         "print(hashlib.md5((sys.argv[1]+sys.argv[2]).encode()).hexdigest()[8:24])",
         plus, kDummySalt});
    EXPECT_EQ(first.substr(first.rfind('_') + 1) + "\n", md5.out);
}

}  // namespace
}  // namespace recorddialogs

// The ID-attribution day file and the ownership check codes, against
// python3's hashlib as the independent reference.
#include "production/idbelongexport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pl/file.h"
#include "production/idbelongquery.h"
#include "production/idbelongsave.h"
#include "production/recordsheetexporter.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "records_fixture.h"

namespace {

using qvtest::Gbk;
using testing::HasSubstr;

// hashlib.md5(text + salt).hexdigest()[8:24], the bytes passed in hex.
std::string PythonCheckCode(const std::string& text) {
    const std::string hex = records::SqlHex(text + records::kDummySalt);
    records::ProgramResult r = records::RunProgram(
        {"python3", "-c",
         "import hashlib,sys;print(hashlib.md5(bytes.fromhex(sys.argv[1])).hexdigest()[8:24])",
         hex});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out.substr(0, 16);
}

class IdBelongExportTest : public records::RecordsTest {
  protected:
    IdBelongExport& Export() { return IdBelongExport::GetInstance(); }
    std::string DayFile() const { return Work("IDBelong/20240603-M001-D002.txt"); }
};

TEST_F(IdBelongExportTest, CheckCodeIsTheMiddleOfTheSaltedMd5InLowerCase) {
    for (std::string text :
         {std::string("M001+D002+VN0012345678+VDlNLTI="), std::string("M001+D002+VN0012345678"),
          std::string(), std::string("装机商+经销商+设备")}) {
        SCOPED_TRACE(text);
        const std::string code = IdBelongExport::MakeCheckCode(text);
        EXPECT_EQ(code.size(), 16u);
        EXPECT_EQ(code, PythonCheckCode(text));
    }
}

TEST_F(IdBelongExportTest, CheckCodeFailsWithoutItsSalt) {
    for (const char* secrets : {"", "CheckCodeSalt=too-short"}) {
        SCOPED_TRACE(secrets);
        WriteSecrets(secrets);
        RecordError err;
        EXPECT_EQ(IdBelongExport::MakeCheckCode("M001+D002+SN1", &err), "");
        EXPECT_EQ(err.code, kRecordSecretMissing);
        EXPECT_THAT(err.text, HasSubstr("CheckCodeSalt"));
    }
    ASSERT_EQ(Export().WriteFile(Work("IDBelong"), "M001", "D002"), kRecordOk);
    EXPECT_EQ(Export().BuildUploadText("SN1", "M001", "D002", "T9M-2"), kRecordSecretMissing);
    EXPECT_EQ(qvtest::ReadFile(DayFile()), "");
}

TEST_F(IdBelongExportTest, AttributionLinesAreByteExact) {
    RecordError err;
    ASSERT_EQ(Export().WriteFile(Work("IDBelong"), "M001", "D002", &err), kRecordOk) << err.text;
    EXPECT_TRUE(Export().IsOpen());
    EXPECT_EQ(Export().BuildUploadText("VN0012345678", "M001", "D002", " T9M-2 "), kRecordOk);
    EXPECT_EQ(Export().BuildUploadText("VN0012345679", "M001", "D002", "  "), kRecordOk);
    const std::string withModel = "M001_D002_VN0012345678_VDlNLTI=_" +
                                  PythonCheckCode("M001+D002+VN0012345678+VDlNLTI=") + "\r\n";
    const std::string withoutModel =
        "M001_D002_VN0012345679_" + PythonCheckCode("M001+D002+VN0012345679") + "\r\n";
    EXPECT_EQ(qvtest::ReadFile(DayFile()), withModel + withoutModel);
    const std::string log = MainLog();
    EXPECT_THAT(log, HasSubstr("] 设备ID归属 (型号加密)：" +
                               withModel.substr(0, withModel.size() - 2) + "\r\n"));
    EXPECT_THAT(log, HasSubstr("] 设备ID归属：M001_D002_VN0012345678_T9M-2\r\n"));
    EXPECT_THAT(log, HasSubstr("] 设备ID归属：M001_D002_VN0012345679\r\n"));
    EXPECT_TRUE(Boxes().empty());
}

// One camera, one line: an ID holding a line break would end its line early
// and put a line of its own making into the file.
TEST_F(IdBelongExportTest, IdThatWouldBreakItsLineIsNotWritten) {
    ASSERT_EQ(Export().WriteFile(Work("IDBelong"), "M001", "D002"), kRecordOk);
    for (const char* id : {"VN001\r\nM001_D002_VN0099", "VN001\n", "VN\t001"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Export().BuildUploadText(id, "M001", "D002", "T9M-2"), kRecordUnsafeName);
    }
    EXPECT_EQ(qvtest::ReadFile(DayFile()), "");
    EXPECT_THAT(MainLog(), HasSubstr("设备ID归属未写入"));
    EXPECT_EQ(Export().BuildUploadText("VN0012345678", "M001", "D002", ""), kRecordOk);
    EXPECT_EQ(qvtest::ReadFile(DayFile()),
              "M001_D002_VN0012345678_" + PythonCheckCode("M001+D002+VN0012345678") + "\r\n");
}

// The rows saved from the database for a later upload obey the same rule:
// an ID stored with a line break (as the camera sent it) is refused with its
// text, the other rows are saved, each on a line of its own.
TEST_F(IdBelongExportTest, SavedRowThatWouldBreakItsLineIsRefused) {
    auto row = [](const std::string& id, const std::string& maker, const std::string& dealer) {
        return SqlRow{{"Id", "1"},
                      {"MakerCode", maker},
                      {"DealerCode", dealer},
                      {"DeviceID", id},
                      {"DeviceModel", "T9M-2"}};
    };
    const std::vector<SqlRow> rows = {
        row("VN001\r\nM001_D002_VN0099", "M001", "D002"), row("VN002", "M0\t01", "D002"),
        row("VN003", "M001", "D0\n02"), row("VN0012345678", "M001", "D002")};
    std::vector<std::string> refused;
    std::string text;
    ASSERT_EQ(
        FormatIdBelongRows(rows, text, [&](const std::string& error) { refused.push_back(error); }),
        kRecordOk);
    EXPECT_EQ(refused.size(), 3u);
    for (const std::string& error : refused) {
        EXPECT_THAT(error, HasSubstr("控制字符"));
    }
    const std::string model = "VDlNLTI=";  // Base64 of the model
    EXPECT_EQ(text, "M001_D002_VN0012345678_" + model + "_" +
                        PythonCheckCode("M001+D002+VN0012345678+" + model));
}

TEST_F(IdBelongExportTest, DayFileKeepsItsFirstDayAndCodes) {
    ASSERT_EQ(Export().WriteFile(Work("IDBelong"), "M001", "D002"), kRecordOk);
    EXPECT_EQ(Export().FilePath(), Work("IDBelong") + "\\20240603-M001-D002.txt");
    EXPECT_THAT(MainLog(), HasSubstr("\\20240603-M001-D002.txt\r\n"));
    clock_.Advance(24 * 3600 * 1000);
    EXPECT_EQ(Export().WriteDayFile(Work("IDBelong"), "M009", "D009"), kRecordOk);
    EXPECT_EQ(Export().BuildUploadText("SN1", "M009", "D009", "Q5"), kRecordOk);
    EXPECT_THAT(qvtest::ReadFile(DayFile()).value_or(""), testing::StartsWith("M009_D009_SN1_"));
    EXPECT_FALSE(qvtest::ReadFile(Work("IDBelong/20240604-M009-D009.txt")).has_value());
}

// Windows keeps the open day file from being moved or deleted; here a file
// taken away (collected for upload, the folder cleaned) would swallow every
// later line while each write reported success. The next line opens the
// same file again.
TEST_F(IdBelongExportTest, DayFileTakenAwayWhileOpenIsStartedAgain) {
    ASSERT_EQ(Export().WriteFile(Work("IDBelong"), "M001", "D002"), kRecordOk);
    ASSERT_EQ(Export().BuildUploadText("SN1", "M001", "D002", "T9"), kRecordOk);
    ASSERT_EQ(::rename(DayFile().c_str(), Work("collected.txt").c_str()), 0);
    ASSERT_EQ(::rmdir(Work("IDBelong").c_str()), 0);
    ASSERT_EQ(Export().BuildUploadText("SN2", "M001", "D002", "T9"), kRecordOk);
    EXPECT_THAT(qvtest::ReadFile(DayFile()).value_or(""), testing::StartsWith("M001_D002_SN2_"));
    EXPECT_EQ(qvtest::ReadFile(DayFile()).value_or("").find("SN1"), std::string::npos);
    EXPECT_EQ(qvtest::ReadFile(Work("collected.txt")).value_or("").find("SN2"), std::string::npos);
    EXPECT_EQ(Export().FilePath(), Work("IDBelong") + "\\20240603-M001-D002.txt");

    // A folder that cannot be made again: the line is reported lost.
    ASSERT_EQ(::unlink(DayFile().c_str()), 0);
    ASSERT_EQ(::rmdir(Work("IDBelong").c_str()), 0);
    ASSERT_TRUE(qvtest::WriteFile(Work("IDBelong"), "not a folder"));
    EXPECT_EQ(Export().BuildUploadText("SN3", "M001", "D002", "T9"), kRecordFileError);
    EXPECT_THAT(MainLog(), HasSubstr("写设备ID归属文件失败"));
    ASSERT_EQ(::unlink(Work("IDBelong").c_str()), 0);
    EXPECT_EQ(Export().BuildUploadText("SN4", "M001", "D002", "T9"), kRecordOk);
    EXPECT_THAT(qvtest::ReadFile(DayFile()).value_or(""), testing::StartsWith("M001_D002_SN4_"));
}

// The day file filling up in the middle of a line: the camera's line is
// reported lost and leaves no torn piece, so the next line, once there is
// room again, stands whole on its own line instead of being glued to it.
TEST_F(IdBelongExportTest, LineCutShortByAFullDiskLeavesNoTornPiece) {
    ASSERT_EQ(Export().WriteFile(Work("IDBelong"), "M001", "D002"), kRecordOk);
    ASSERT_EQ(Export().BuildUploadText("VN0012345678", "M001", "D002", ""), kRecordOk);
    const std::string before = qvtest::ReadFile(DayFile()).value_or("");
    ASSERT_FALSE(before.empty());
    {
        records::FileSizeLimit full(before.size() + 10);
        EXPECT_EQ(Export().BuildUploadText("VN0012345679", "M001", "D002", ""), kRecordFileError);
    }
    EXPECT_EQ(qvtest::ReadFile(DayFile()), before);
    ASSERT_EQ(Export().BuildUploadText("VN0012345680", "M001", "D002", ""), kRecordOk);
    EXPECT_EQ(qvtest::ReadFile(DayFile()), before + "M001_D002_VN0012345680_" +
                                               PythonCheckCode("M001+D002+VN0012345680") + "\r\n");
}

// A saved or exported file that the disk cuts short: the failure is told, the
// file saved there before stays whole, and no half-written file is left in
// the folder; with room again the file is written whole.
TEST_F(IdBelongExportTest, RecordFileCutShortKeepsTheEarlierFile) {
    ASSERT_TRUE(pl::CreateDirectoryTree(Work("saved")));
    const std::string path = Work("saved") + "\\rows.txt";
    ASSERT_EQ(WriteRecordFile(path, "old line\r\n"), kRecordOk);
    const std::string text(8192, 'x');
    {
        records::FileSizeLimit full(1000);
        RecordError err;
        EXPECT_EQ(WriteRecordFile(path, text, &err), kRecordFileError);
        EXPECT_FALSE(err.text.empty());
    }
    EXPECT_EQ(qvtest::AllFilesBelow(Work("saved")), "old line\r\n");
    ASSERT_EQ(WriteRecordFile(path, text), kRecordOk);
    EXPECT_EQ(qvtest::AllFilesBelow(Work("saved")), text);
}

// The same for a workbook export: a cell the format cannot hold fails the
// export without a workbook cut off at that row in place of the earlier one.
TEST_F(IdBelongExportTest, FailedWorkbookExportKeepsTheEarlierFile) {
    ASSERT_TRUE(pl::CreateDirectoryTree(Work("saved")));
    const std::string path = Work("saved") + "\\rows.xlsx";
    ASSERT_TRUE(qvtest::WriteFile(Work("saved/rows.xlsx"), "earlier export"));
    RecordError err;
    EXPECT_EQ(
        RecordSheetExporter::Export(
            path, IdBelongHeaders(),
            {{"T9M-2", "VN0012345678"}, {"T9M-2", "VN0012345679", std::string(40000, 'e')}}, &err),
        kRecordFileError);
    EXPECT_FALSE(err.text.empty());
    EXPECT_EQ(qvtest::AllFilesBelow(Work("saved")), "earlier export");
    ASSERT_EQ(RecordSheetExporter::Export(path, IdBelongHeaders(), {{"T9M-2", "VN0012345678"}}),
              kRecordOk);
    EXPECT_THAT(qvtest::ReadFile(Work("saved/rows.xlsx")).value_or(""), testing::StartsWith("PK"));
}

TEST_F(IdBelongExportTest, FailuresLeaveTheFileClosedAndRetry) {
    // Nothing open yet: the box, nothing written.
    EXPECT_EQ(Export().BuildUploadText("SN1", "M001", "D002", "T9"), kRecordFileError);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Gbk(Boxes()[0].text), Gbk("归属信息没有建立"));
    EXPECT_EQ(Gbk(Boxes()[0].caption), Gbk("警告"));

    for (auto [maker, dealer] :
         {std::pair{"a/b", "D002"}, std::pair{"M001", "..\\x"}, std::pair{"M\\1", "D"}}) {
        SCOPED_TRACE(maker);
        RecordError err;
        EXPECT_EQ(Export().WriteFile(Work("IDBelong"), maker, dealer, &err), kRecordUnsafeName);
        EXPECT_FALSE(err.text.empty());
    }
    ASSERT_TRUE(qvtest::WriteFile(Work("IDBelong"), "a file where the folder goes"));
    RecordError err;
    EXPECT_EQ(Export().WriteFile(Work("IDBelong"), "M001", "D002", &err), kRecordFileError);
    EXPECT_EQ(Gbk(err.text), Gbk("系统找不到指定的路径。"));
    EXPECT_FALSE(Export().IsOpen());

    ASSERT_EQ(::unlink(Work("IDBelong").c_str()), 0);
    EXPECT_EQ(Export().WriteFile(Work("IDBelong"), "M001", "D002"), kRecordOk);
    EXPECT_TRUE(Export().IsOpen());
}

TEST(IdBelongExportFolder, EnsureFolderMakesParentsWithEitherSeparator) {
    qvtest::TempDir tmp;
    EXPECT_TRUE(IdBelongExport::EnsureFolder(tmp.Path("a\\b/c\\d")));
    EXPECT_TRUE(qvtest::WriteFile(tmp.Path("a/b/c/d/x"), "x"));
    EXPECT_TRUE(IdBelongExport::EnsureFolder(tmp.Path("a/b")));
    EXPECT_FALSE(IdBelongExport::EnsureFolder(tmp.Path("a/b/c/d/x/y")));
}

}  // namespace

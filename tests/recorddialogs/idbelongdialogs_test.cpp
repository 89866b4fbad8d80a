// The identity-ownership export (dialog 168) and query (dialog 169) windows
// over a real "Recode_IDBelong.db" in the working folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pl/file.h"
#include "pl/path.h"
#include "pl/utf8.h"
#include "production/ui/idbelongdataexport.h"
#include "production/ui/queryidbelongupload.h"
#include "qvtest/files.h"
#include "qvtest/programs.h"
#include "record_dialogs.h"
#include "recorddialogs_fixture.h"

namespace recorddialogs {
namespace {

using namespace production::res;
using pl::ui::Hwnd;

// Fills the ownership database with rows, opens the export or the query window over it, and
// compares fields, message boxes, logs and written files with values worked out from those rows.
// Waiting and Row build the records that AddOwnerRows inserts; this happens before the window that
// counts them opens. Each fixture's Open stores the window handle in h, which the later clicks and
// reads need. The fixed clock makes the saved file's name known in advance.
constexpr char kNothing[] = "没有可下载的数据";
constexpr char kEmptyKey[] = "设备ID 或 设备型号 或 装机商代码 或 经销商代码 是空的";
// The save at the manual clock's 2025-03-05 10:00:00.
constexpr char kWaitingFile[] = "IDBelong/未上传的ID归属数据-20250305_100000.txt";

// Maker names, dealer names and error texts go into the rows as UTF-8 through this helper, while
// models and expected window texts are plain literals in the program's own code page. A row's
// "装机商甲" must therefore be converted before the list can match the plain literal.
std::string U8(std::u8string_view text) {
    return pl::U8(text);
}

// The values follow the field order of OwnerRow. An empty state makes AddOwnerRows leave out the
// upload columns, and that is what the windows count as waiting; an empty string would not be the
// same.
OwnerRow Waiting(std::string deviceId, std::string model, std::string makerCode = "M01") {
    return {U8(u8"中文装机商"),
            std::move(makerCode),
            U8(u8"经销商"),
            "D02",
            std::move(deviceId),
            std::move(model),
            "P1",
            "2025-03-04 08:00:00",
            std::nullopt,
            "",
            ""};
}

// The platform's check codes of the texts, one per line, as python3 makes them.
std::string Md5Codes(const std::vector<std::string>& texts) {
    // The salt is sys.argv[1] and the texts start at sys.argv[2]. Each code is the 16 characters
    // at positions 8 to 23 of the 32-digit MD5 of text plus salt. Working it out in Python keeps
    // the expected value independent of the code under test.
    std::vector<std::string> argv = {"python3", "-c",
                                     "import hashlib,sys\n"
                                     "for t in sys.argv[2:]:\n"
                                     "    print(hashlib.md5((t+sys.argv[1]).encode())"
                                     ".hexdigest()[8:24])",
                                     kDummySalt};
    argv.insert(argv.end(), texts.begin(), texts.end());
    return qvtest::RunProgram(argv).out;
}

class IdBelongExportTest : public RecordDialogsTest {
  public:
    void Open(CIDBelongDataExport& dlg) {
        OpenModal(dlg);
        h = dlg.GetSafeHwnd();
    }
    std::string Saved() {
        return qvtest::ReadFile(pl::NativePath(Work(kWaitingFile))).value_or("<none>");
    }
    Hwnd h = Hwnd::Null;
};

TEST_F(IdBelongExportTest, CountsShowNumbersOrDashes) {
    {
        CIDBelongDataExport dlg;
        Open(dlg);  // no database yet
        EXPECT_EQ(Windows().back().title, "ID归属数据导出");
        for (int id : {IDC_IE_UPLOADED, IDC_IE_WAITING, IDC_IE_FAILED}) {
            EXPECT_EQ(Text(h, id), "--");
        }
        // The two standard buttons are hidden, yet Escape still ends the window with IDCANCEL
        // below.
        EXPECT_FALSE(Visible(h, pl::IDOK));
        EXPECT_FALSE(Visible(h, pl::IDCANCEL));
        EXPECT_TRUE(pl::IsDirectory(Work("IDBelong")));
        // A "--" reads as 0 and blocks the save.
        Boxes().Expect(kNothing, pl::IDOK);
        Click(h, IDC_IE_SAVE_WAITING);
        Key(h, pl::VK_ESCAPE);
        EXPECT_EQ(ModalResult(dlg), pl::IDCANCEL);
    }
    OwnerRow done = Waiting("ABCD0000000001", "IPC-A");
    done.state = "success";
    OwnerRow failed = Waiting("ABCD0000000002", "IPC-A");
    failed.state = "fail";
    // The same device is added twice as uploaded and counts as 2, so the numbers are rows and not
    // distinct devices.
    AddOwnerRows({done, done, failed, Waiting("ABCD0000000003", "IPC-A")});
    CIDBelongDataExport dlg;
    Open(dlg);
    EXPECT_EQ(Text(h, IDC_IE_UPLOADED), "2");
    EXPECT_EQ(Text(h, IDC_IE_WAITING), "1");
    EXPECT_EQ(Text(h, IDC_IE_FAILED), "1");
    EXPECT_NE(Logs().find("所有未上传的ID归属数量 = 1"), std::string::npos);
}

// Three waiting rows, one without model among them, no failed row.
TEST_F(IdBelongExportTest, SavesTheWaitingRowsAsAttributionLines) {
    AddOwnerRows({Waiting("ABCD0123456789", "IPC-A"), Waiting("ABCD1123456789", ""),
                  Waiting("ABCD2123456789", " IPC-B "),
                  // A code that holds a column name and the old separators.
                  Waiting("ABCD3123456789", "IPC-C", "DeviceID:#x")});
    CIDBelongDataExport dlg;
    Open(dlg);
    EXPECT_EQ(Text(h, IDC_IE_WAITING), "4");
    // The row without a model raises this box first and is left out; the save then goes on with
    // the other three rows and reports success.
    Boxes().Expect(kEmptyKey, pl::IDOK);
    Boxes().Expect(std::string("成功保存 所有未上传的ID归属数据，路径：") + Work() +
                       "\\IDBelong\\未上传的ID归属数据-20250305_100000.txt",
                   pl::IDOK);
    Click(h, IDC_IE_SAVE_WAITING);
    const std::string file = Saved();
    // Each line starts with maker code, dealer code and device ID joined by underscores.
    // ABCD1123456789, the row without a model, is absent, and the code "DeviceID:#x" comes through
    // unchanged.
    const std::string lines[] = {
        "M01_D02_ABCD0123456789_SVBDLUE=",
        "M01_D02_ABCD2123456789_SVBDLUI=",
        "DeviceID:#x_D02_ABCD3123456789_SVBDLUM=",
    };
    std::vector<std::string> texts;
    for (const std::string& line : lines) {
        std::string plus = line;
        for (char& c : plus) {
            // The check code is taken over the line with plus signs for underscores, so
            // "M01_D02_..." is hashed as "M01+D02+...", while the file itself keeps the
            // underscores.
            c = c == '_' ? '+' : c;
        }
        texts.push_back(plus);
    }
    const std::string codes = Md5Codes(texts);
    std::string expected;
    for (size_t i = 0; i < 3; ++i) {
        // Each code takes 17 characters of the output, 16 digits and a newline, so the third one
        // starts at 34. The CRLF goes before the second and third lines only.
        expected += (i > 0 ? "\r\n" : "") + lines[i] + "_" + codes.substr(i * 17, 16);
    }
    EXPECT_EQ(file, expected);  // the last line has no line end
    // The maker name must be missing in both encodings, since a search for one would not find the
    // other.
    EXPECT_EQ(file.find(U8(u8"中文装机商")), std::string::npos);
    EXPECT_EQ(file.find("中文装机商"), std::string::npos);
    EXPECT_NE(Logs().find("第1行：Id:1#MakerName:中文装机商#"), std::string::npos);

    // No failed rows: nothing to save, no file.
    Boxes().Expect(kNothing, pl::IDOK);
    Click(h, IDC_IE_SAVE_FAILED);
    EXPECT_EQ(pl::FindFiles(Work("IDBelong/*")).size(), 1u);
}

TEST_F(IdBelongExportTest, ATargetThatCannotBeWrittenOrAMissingSaltSavesNothing) {
    AddOwnerRows({Waiting("ABCD0123456789", "IPC-A")});
    CIDBelongDataExport dlg;
    Open(dlg);
    // A folder where the file should go.
    ASSERT_TRUE(pl::CreateDirectoryTree(Work(kWaitingFile)));
    // The folder just made has the exact name the save will use, so opening that path for writing
    // fails.
    Boxes().Expect("保存为文本文件失败，可能被占用", pl::IDOK);
    Click(h, IDC_IE_SAVE_WAITING);
    EXPECT_NE(Logs().find("保存为文本文件失败，可能被占用 = "), std::string::npos);

    // Frees the path again, so that the next failure can come from the salt alone.
    ASSERT_EQ(::rmdir(pl::NativePath(Work(kWaitingFile)).c_str()), 0);
    // Leaves the section header without an entry. The window was opened while the salt was still
    // there, so the box below shows that the salt is looked up at save time.
    WriteSecrets("");
    Boxes().Expect("密钥文件 " + Work("secrets/station-secrets.ini") + " 缺少条目 CheckCodeSalt",
                   pl::IDOK);
    Click(h, IDC_IE_SAVE_WAITING);
    EXPECT_TRUE(pl::FindFiles(Work("IDBelong/*")).empty());
}

// --- the ownership query ----------------------------------------------------------------------

class IdBelongQueryTest : public RecordDialogsTest {
  public:
    // Sets the two spans the expected rows depend on: tests from 03-01 to the end of 03-05,
    // uploads on 03-04 only. The pickers exist once the window is open, so this must follow
    // OpenModal.
    void Open(CQueryIDBelongUpload& dlg) {
        OpenModal(dlg);
        h = dlg.GetSafeHwnd();
        SetPicker(h, IDC_IQ_TEST_FIRST_DAY, IDC_IQ_TEST_FIRST_TIME, "2025-03-01 00:00:00");
        SetPicker(h, IDC_IQ_TEST_LAST_DAY, IDC_IQ_TEST_LAST_TIME, "2025-03-05 23:59:59");
        SetPicker(h, IDC_IQ_UPLOAD_FIRST_DAY, IDC_IQ_UPLOAD_FIRST_TIME, "2025-03-04 00:00:00");
        SetPicker(h, IDC_IQ_UPLOAD_LAST_DAY, IDC_IQ_UPLOAD_LAST_TIME, "2025-03-04 23:59:59");
    }
    std::vector<std::string> Column(int col) {
        std::vector<std::string> out;
        for (const auto& row : ListRows(h, IDC_IQ_LIST)) {
            out.push_back(row.at(static_cast<size_t>(col)));
        }
        return out;
    }
    Hwnd h = Hwnd::Null;
};

// Without a state the upload time and error text are not stored, whatever is passed here.
OwnerRow Row(std::string deviceId, std::string model, std::string created,
             std::optional<std::string> state, std::string uploaded = "") {
    return {U8(u8"装机商甲"),
            "M01",
            U8(u8"经销商乙"),
            "D02",
            std::move(deviceId),
            std::move(model),
            "P",
            std::move(created),
            std::move(state),
            std::move(uploaded),
            ""};
}

// Device A: failed twice, then succeeded; B never uploaded (two rows of one
// time); C of another model; D before the span; E with an unknown state.
const std::vector<OwnerRow> kOwnerRows = {
    Row("ABCD0123456789", "IPC-A", "2025-03-02 08:00:00", "fail", "2025-03-02 09:00:00"),
    Row("ABCD0123456789", "IPC-A", "2025-03-03 08:00:00", "fail", "2025-03-04 09:00:00"),
    Row("ABCD0123456789", "IPC-A", "2025-03-04 08:00:00", "success", "2025-03-04 10:00:00"),
    Row("ABCD112345678", "IPC-A", "2025-03-03 07:00:00", std::nullopt),
    Row("ABCD112345678", "IPC-A", "2025-03-03 07:00:00", std::nullopt),
    Row("ABCD2123456789", "测试型号", "2025-03-03 12:00:00", "success", "2025-03-04 11:00:00"),
    Row("ABCD3123456789", "IPC-A", "2025-02-20 08:00:00", "fail", "2025-03-04 12:00:00"),
    Row("ABCD4123456789", "IPC-A", "2025-03-04 13:00:00", "retry", "2025-03-04 13:00:00"),
};

TEST_F(IdBelongQueryTest, AtLeastOneTimeSpanStaysChosen) {
    CQueryIDBelongUpload dlg;
    Open(dlg);
    EXPECT_EQ(Windows().back().title, "查询上传的ID归属详情");
    EXPECT_EQ(ComboItems(h, IDC_IQ_STATE),
              (std::vector<std::string>{"不限制", "上传成功", "上传失败", "未上传"}));
    EXPECT_FALSE(Visible(h, IDC_IQ_EXPORT));
    EXPECT_FALSE(Visible(h, IDC_IQ_CLOUD_ONLY));
    EXPECT_EQ(Check(h, IDC_IQ_TEST_TIME), pl::BST_CHECKED);
    EXPECT_EQ(Check(h, IDC_IQ_UPLOAD_TIME), pl::BST_UNCHECKED);
    Click(h, IDC_IQ_TEST_TIME);  // unchecking the only one checks it again
    EXPECT_EQ(Check(h, IDC_IQ_TEST_TIME), pl::BST_CHECKED);
    Click(h, IDC_IQ_UPLOAD_TIME);
    Click(h, IDC_IQ_TEST_TIME);
    EXPECT_EQ(Check(h, IDC_IQ_TEST_TIME), pl::BST_UNCHECKED);
    // Upload time is now the only span chosen. Unchecking it brings test time back and leaves
    // upload time off, so the fallback is test time whichever box was cleared last.
    Click(h, IDC_IQ_UPLOAD_TIME);
    EXPECT_EQ(Check(h, IDC_IQ_TEST_TIME), pl::BST_CHECKED);
    EXPECT_EQ(Check(h, IDC_IQ_UPLOAD_TIME), pl::BST_UNCHECKED);
}

TEST_F(IdBelongQueryTest, FiltersChooseTheRows) {
    AddOwnerRows(kOwnerRows);
    // The state is an index into the combo box: 0 no limit, 1 uploaded, 2 failed, 3 never
    // uploaded. The IDs are compared in list order, repeats included.
    struct Case {
        const char* name;
        bool latest;
        bool uploadTime;
        const char* model;
        int state;
        std::vector<std::string> ids;
    } cases[] = {
        {"test time only",
         false,
         false,
         "",
         0,
         {"ABCD0123456789", "ABCD0123456789", "ABCD0123456789", "ABCD112345678", "ABCD112345678",
          "ABCD2123456789", "ABCD4123456789"}},
        {"model with test time", false, false, "测试型号", 0, {"ABCD2123456789"}},
        {"uploaded", false, false, "", 1, {"ABCD0123456789", "ABCD2123456789"}},
        {"failed", false, false, "", 2, {"ABCD0123456789", "ABCD0123456789"}},
        {"never uploaded (NULL)", false, false, "", 3, {"ABCD112345678", "ABCD112345678"}},
        {"upload time too",
         false,
         true,
         "",
         0,
         {"ABCD0123456789", "ABCD0123456789", "ABCD2123456789", "ABCD4123456789"}},
        // The later row per device and state; the same time twice shows twice.
        {"latest",
         true,
         false,
         "",
         0,
         {"ABCD0123456789", "ABCD0123456789", "ABCD112345678", "ABCD112345678", "ABCD2123456789",
          "ABCD4123456789"}},
    };
    CQueryIDBelongUpload dlg;
    Open(dlg);
    // With both spans on, a row must lie in both. Device A's first failure was uploaded on 03-02
    // and drops out, B has no upload time, and D was uploaded on 03-04 but tested on 02-20, before
    // the test span.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window is shared by the cases, so each one sets all four filters; otherwise a value
        // from the case before would stay in force.
        dlg.CheckDlgButton(IDC_IQ_LATEST, c.latest ? pl::BST_CHECKED : pl::BST_UNCHECKED);
        dlg.CheckDlgButton(IDC_IQ_UPLOAD_TIME, c.uploadTime ? pl::BST_CHECKED : pl::BST_UNCHECKED);
        dlg.SetDlgItemText(IDC_IQ_MODEL, c.model);
        SelectItem(h, IDC_IQ_STATE, c.state);
        Click(h, IDC_IQ_QUERY);
        EXPECT_EQ(Column(1), c.ids);
    }
    // Latest: device A's later failure (03-03) and its success.
    EXPECT_EQ(Column(5)[0], "2025-03-03 08:00:00");
    // These checks read the list as the last case left it, so "latest" has to stay at the end of
    // the table.
    EXPECT_EQ(Column(6)[0], "上传失败");
    EXPECT_EQ(Column(6)[2], "未上传");
}

TEST_F(IdBelongQueryTest, RowsShowTheirColumnsAndTheSummary) {
    OwnerRow chinese =
        Row("ABCD5123456789", "型号", "2025-03-04 14:00:00", "fail", "2025-03-04 15:00:00");
    chinese.errorDesc = U8(u8"设备已绑定");
    AddOwnerRows(kOwnerRows);
    AddOwnerRows({chinese});
    CQueryIDBelongUpload dlg;
    Open(dlg);
    dlg.CheckDlgButton(IDC_IQ_LATEST, pl::BST_UNCHECKED);
    Click(h, IDC_IQ_QUERY);
    const auto rows = ListRows(h, IDC_IQ_LIST);
    // Seven of the eight shared rows lie in the span, D being too early, and the added row makes
    // eight.
    ASSERT_EQ(rows.size(), 8u);
    // The third column comes from the ten digits after "ABCD" and loses a leading zero: 0123456789
    // shows as 123456789, while 5123456789 below stays whole.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"IPC-A", "ABCD0123456789", "123456789", "装机商甲",
                                                 "经销商乙", "2025-03-02 08:00:00", "上传失败",
                                                 "2025-03-02 09:00:00", ""}));
    EXPECT_EQ(rows[3][2], "") << "a 13-character ID has no short ID";
    EXPECT_EQ(rows[6][6], "") << "an unknown state shows nothing";
    EXPECT_EQ(rows[7], (std::vector<std::string>{"型号", "ABCD5123456789", "5123456789", "装机商甲",
                                                 "经销商乙", "2025-03-04 14:00:00", "上传失败",
                                                 "2025-03-04 15:00:00", "设备已绑定"}));
    // The three counts add up to 7 and not 8, because the row with the state "retry" is in the
    // total but in none of the groups.
    EXPECT_EQ(Text(h, IDC_IQ_SUMMARY),
              "查询结果: 8    上传成功: 2    上传失败: 3    未上传: 2    ");
    EXPECT_EQ(Text(h, IDC_IQ_PROGRESS), "");

    // Nothing in the span.
    SetPicker(h, IDC_IQ_TEST_FIRST_DAY, IDC_IQ_TEST_FIRST_TIME, "2024-01-01 00:00:00");
    SetPicker(h, IDC_IQ_TEST_LAST_DAY, IDC_IQ_TEST_LAST_TIME, "2024-01-01 00:00:00");
    Boxes().Expect("不存在该时间段的测试数据", pl::IDOK);
    Click(h, IDC_IQ_QUERY);
    // An empty result shortens the summary to the total, without the counts per state.
    EXPECT_EQ(Text(h, IDC_IQ_SUMMARY), "查询结果: 0");
    EXPECT_TRUE(ListRows(h, IDC_IQ_LIST).empty());
    EXPECT_NE(Logs().find("该时间段不存在测试数据"), std::string::npos);
}

// The export no window shows still writes the sheet a spreadsheet opens.
TEST_F(IdBelongQueryTest, HiddenExportWritesTheWorkbook) {
    AddOwnerRows(kOwnerRows);
    CQueryIDBelongUpload dlg;
    Open(dlg);
    dlg.SetDlgItemText(IDC_IQ_MODEL, "测试型号");
    ExpectFileDialog(std::vector<std::string>{Work("cloud.xlsx")});
    Boxes().Expect("保存查询结果为Excel文件成功！", pl::IDOK);
    // The export button is hidden, so the handler is called directly. No query was clicked before
    // it.
    dlg.OnBnClickedExport();
    // The suggested name joins the model filter and the test span, with underscores for the colons
    // of the times.
    EXPECT_EQ(FileDialogsShown().at(0).fileName,
              "Tavi云ID 型号测试型号 2025-03-01 00_00_00 - 2025-03-05 23_59_59");
    const Workbook book = ReadWorkbook(Work("cloud.xlsx"));
    EXPECT_EQ(book.sheets, std::vector<std::string>{"DSO_DX"});
    // The cloud-only box has not been touched yet, and with it on the sheet holds one column: the
    // heading and the short ID of the one matching row. The whole map is compared, so an extra
    // cell would fail too.
    const std::map<std::string, std::pair<std::string, std::string>> cells = {
        {"A1", {"s", Utf8("Tavi云ID")}}, {"A2", {"s", "2123456789"}}};
    EXPECT_EQ(book.cells, cells);

    dlg.SetDlgItemText(IDC_IQ_MODEL, "");
    dlg.CheckDlgButton(IDC_IQ_CLOUD_ONLY, pl::BST_UNCHECKED);
    ExpectFileDialog(std::vector<std::string>{Work("all.xlsx")});
    Boxes().Expect("保存查询结果为Excel文件成功！", pl::IDOK);
    dlg.OnBnClickedExport();
    // LibreOffice reads the workbook here, so the check also covers whether another program can
    // open it.
    const std::string csv = LibreOfficeCsv(Work("all.xlsx"), Work("lo"));
    std::string expected =
        Utf8("设备型号,设备ID,Tavi云ID,装机商,经销商,产测时间,上传状态,上传时间,上传失败原因") +
        "\n";
    // The sheet must repeat the list as it stands after the export, in the same order. Cells are
    // joined without quoting, which works because none of these texts holds a comma or a quote.
    for (const auto& row : ListRows(h, IDC_IQ_LIST)) {
        for (size_t c = 0; c < row.size(); ++c) {
            expected += (c > 0 ? "," : "") + Utf8(row[c]);
        }
        expected += "\n";
    }
    EXPECT_EQ(csv, expected);
}

}  // namespace
}  // namespace recorddialogs

// The test-record query and export window (dialog 149) over a real
// "Recode_TestInfo.db" in the working folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "pl/file.h"
#include "production/ui/testdataexport.h"
#include "qvtest/file_size_limit.h"
#include "qvtest/files.h"
#include "record_dialogs.h"
#include "recorddialogs_fixture.h"

namespace recorddialogs {
namespace {

using namespace production::res;
using pl::ui::Hwnd;

// The box text for a query without rows. An export shows it too, because it runs the query first.
constexpr char kNoData[] = "不存在该时间段的测试数据";

// Two cameras passed twice, one failed only, one of another model, one with
// a value that holds the old text format's separators.
const std::vector<TestRow> kRows = {
    {"Wireless_Dev", "IPC-A", "m1", "w1", "1.0", "ABCD0123456789", "E1", "success",
     "2025-03-01 08:00:00"},
    {"Wireless_Dev", "IPC-A", "m1", "w1", "1.1", "ABCD0123456789", "E1", "success",
     "2025-03-02 08:00:00"},
    {"Wireless_Dev", "IPC-A", "m2", "w2", "1.0", "ABCD1123456789", "E2", "fail",
     "2025-03-02 09:00:00"},
    {"Wireless_Dev", "测试型号", "m3", "w3", "1.0", "A#B:C&&D", "E3", "success",
     "2025-03-03 10:00:00"},
    {"Wireless_Dev", "IPC-A", "m4", "w4", "1.0", "ABCD2123456789", "E4", "success",
     "2025-03-04 23:59:59"},
    {"Wireless_Dev", "IPC-A", "m1", "w1", "1.2", "ABCD0123456789", "E1", "success",
     "2025-03-06 08:00:00"},
};

// Holds what the query tests share. Open must come first: Span and DevIds work on h, which is Null
// until then.
class TestDataExportTest : public RecordDialogsTest {
  public:
    void Open(CTestDataExport& dlg) {
        OpenModal(dlg);
        h = dlg.GetSafeHwnd();
    }
    // Sets both ends of the queried time. A test that skips it queries with the pickers as the
    // window opened them.
    void Span(std::string_view from, std::string_view to) {
        SetPicker(h, IDC_TD_FIRST_DAY, IDC_TD_FIRST_TIME, from);
        SetPicker(h, IDC_TD_LAST_DAY, IDC_TD_LAST_TIME, to);
    }
    // The DevID column of the list.
    std::vector<std::string> DevIds() {
        std::vector<std::string> ids;
        for (const auto& row : ListRows(h, IDC_TD_LIST)) {
            // Column 5 holds the device ID. The list has ten columns for the table's nine fields,
            // because a cloud ID derived from the device ID is inserted at index 6. at() throws on
            // a row that is too short.
            ids.push_back(row.at(5));
        }
        return ids;
    }
    Hwnd h = Hwnd::Null;
};

// Span is not called, so the query uses the opening times, which follow the manual clock at
// 2025-03-05 10:00:00. The nearest rows are from 03-04 and 03-06, so none matches.
TEST_F(TestDataExportTest, OpensWithItsTextsAndQueryingAtOnceFindsNothing) {
    AddTestRows(kRows);
    CTestDataExport dlg;
    Open(dlg);
    EXPECT_EQ(Windows().back().title, "查询与导出ID");
    EXPECT_EQ(Check(h, IDC_TD_LAST_PASS), pl::BST_CHECKED);
    EXPECT_EQ(Check(h, IDC_TD_CLOUD_ONLY), pl::BST_CHECKED);
    // The expected answer is registered before the click, since the box comes up while the click
    // is being handled.
    Boxes().Expect(kNoData, pl::IDOK);
    Click(h, IDC_TD_QUERY);
    EXPECT_TRUE(ListRows(h, IDC_TD_LIST).empty());
    EXPECT_NE(Logs().find("该时间段不存在测试数据"), std::string::npos);
    // Escape and Enter never close the window.
    Key(h, pl::VK_ESCAPE);
    Key(h, pl::VK_RETURN);
    // No result yet means that the modal dialog is still running after both keys.
    EXPECT_EQ(ModalResult(dlg), std::nullopt);
    EXPECT_TRUE(pl::ui::IsWindowVisible(h));
}

TEST_F(TestDataExportTest, SpanModelAndLastPassChooseTheRows) {
    AddTestRows(kRows);
    // Each case sets the last-pass box and the model filter, and lists the device IDs in the order
    // the list must show them. An empty model means no filter.
    struct Case {
        const char* name;
        bool lastPass;
        const char* model;
        std::vector<std::string> ids;
    } cases[] = {
        {"every row of the span, ends included",
         false,
         "",
         {"ABCD0123456789", "ABCD0123456789", "ABCD1123456789", "A#B:C&&D", "ABCD2123456789"}},
        {"one model", false, "测试型号", {"A#B:C&&D"}},
        // A camera passed twice shows once, with its later row; fail-only hidden.
        {"last pass", true, "", {"ABCD0123456789", "A#B:C&&D", "ABCD2123456789"}},
        {"last pass of a model", true, "IPC-A", {"ABCD0123456789", "ABCD2123456789"}},
    };
    CTestDataExport dlg;
    Open(dlg);
    // Both ends equal the time of a row, the first and the fifth, so a query that left out either
    // end would lose one. The sixth row, from 03-06, lies outside.
    Span("2025-03-01 08:00:00", "2025-03-04 23:59:59");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both inputs are set for every case, because all cases share one window and would
        // otherwise inherit the previous filter.
        dlg.CheckDlgButton(IDC_TD_LAST_PASS, c.lastPass ? pl::BST_CHECKED : pl::BST_UNCHECKED);
        dlg.SetDlgItemText(IDC_TD_MODEL, c.model);
        Click(h, IDC_TD_QUERY);
        EXPECT_EQ(DevIds(), c.ids);
        EXPECT_EQ(Text(h, IDC_TD_STATUS), "");
    }
    // The later pass of the twice-passed camera, every column in its place.
    const auto rows = ListRows(h, IDC_TD_LIST);
    // The list still holds the result of the last case, the last passes of IPC-A: one row for
    // ABCD0123456789 and one for ABCD2123456789.
    ASSERT_EQ(rows.size(), 2u);
    // Version 1.1 is the later pass inside the span; 1.2 is from 03-06 and must not win. The
    // seventh value is the derived cloud ID: ABCD0123456789 without its first five characters
    // gives 123456789.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Wireless_Dev", "IPC-A", "m1", "w1", "1.1",
                                                 "ABCD0123456789", "123456789", "E1", "success",
                                                 "2025-03-02 08:00:00"}));
}

TEST_F(TestDataExportTest, SeparatorsAndChineseStayInTheirColumns) {
    AddTestRows(kRows);
    CTestDataExport dlg;
    Open(dlg);
    // Only the row from 10:00:00 on this day falls in the span. It passed, so the last-pass box,
    // still checked from opening, does not hide it.
    Span("2025-03-03 00:00:00", "2025-03-03 23:00:00");
    Click(h, IDC_TD_QUERY);
    const auto rows = ListRows(h, IDC_TD_LIST);
    ASSERT_EQ(rows.size(), 1u);
    // The device ID keeps its "#", ":" and "&&" in one cell. It has only eight characters and no
    // "|", and its cloud ID stays empty.
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"Wireless_Dev", "测试型号", "m3", "w3", "1.0", "A#B:C&&D",
                                        "", "E3", "success", "2025-03-03 10:00:00"}));
}

TEST_F(TestDataExportTest, DamagedDatabaseShowsItsBoxThenNoData) {
    // 4096 bytes of "Z" lack the SQLite header, so the file exists but the query on it fails.
    ASSERT_TRUE(qvtest::WriteFile(Work("Recode_TestInfo.db"), std::string(4096, 'Z')));
    CTestDataExport dlg;
    Open(dlg);
    Boxes().Expect("数据库查询失败,错误信息:file is not a database", pl::IDOK);
    Boxes().Expect(kNoData, pl::IDOK);
    Click(h, IDC_TD_QUERY);
    // The order matters: the database error comes first, then the failed query is treated like one
    // without rows.
    const auto shown = Boxes().shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text, kNoData);
}

// Rows for the exports: a 300-character DevID whose cloud ID follows its last
// "|", a 40-character extended ID, a version that looks like a number.
std::vector<TestRow> ExportRows() {
    // 150 + 1 + 139 + 1 + 9 = 300 characters. The first "|" is there to catch a split at the wrong
    // place: the cloud ID must be CLOUD1234, not the text that starts with the Qs.
    const std::string longId = std::string(150, 'P') + "|" + std::string(139, 'Q') + "|CLOUD1234";
    return {
        {"Wireless_Dev", "测试型号", "m1", "w1", "0123", longId, std::string(40, 'E'), "success",
         "2025-03-04 08:00:00"},
        {"Wire_Dev", "测试型号", "m2", "w2", "2.0", "ABCD0123456789", "A#B:C&&D", "fail",
         "2025-03-04 09:00:00"},
    };
}

class TestDataExportFiles : public TestDataExportTest {
  public:
    // The base set-up comes first, as it prepares the working folder in which the database file is
    // created.
    void SetUp() override {
        TestDataExportTest::SetUp();
        AddTestRows(ExportRows());
    }
    // Opens the window on the fixture's day, all rows, the boxes unticked.
    void OpenOnDay(CTestDataExport& dlg) {
        Open(dlg);
        Span("2025-03-04 00:00:00", "2025-03-04 23:59:59");
        // The last-pass box would hide the second row, whose result is "fail". The cloud-only box
        // is not touched and stays checked as the window opened it.
        dlg.CheckDlgButton(IDC_TD_LAST_PASS, pl::BST_UNCHECKED);
    }
    // Registers the file dialog's answer and the closing box, then clicks. The extension of the
    // path selects the format: ".xlsx" gives a workbook, ".txt" a text file. No query click is
    // needed before it.
    void ExportTo(const std::string& path, const char* box = "保存查询结果为Excel文件成功！") {
        ExpectFileDialog(std::vector<std::string>{path});
        Boxes().Expect(box, pl::IDOK);
        Click(h, IDC_TD_EXPORT);
    }
};

TEST_F(TestDataExportFiles, WorkbookHoldsTheListWholeAndOpensInASpreadsheet) {
    CTestDataExport dlg;
    OpenOnDay(dlg);
    // Only the cloud IDs while 1384 is checked.
    ExportTo(Work("cloud.xlsx"));
    EXPECT_EQ(Text(h, IDC_TD_STATUS), "文件导出成功");
    Workbook book = ReadWorkbook(Work("cloud.xlsx"));
    EXPECT_EQ(book.sheets, std::vector<std::string>{"DSO_DX"});
    // One header and one cloud ID per row: the text after the last "|" for the first, the
    // shortened device ID for the second. The whole map is compared, so an extra cell fails the
    // test as well.
    const std::map<std::string, std::pair<std::string, std::string>> cloud = {
        {"A1", {"s", Utf8("Tavi云ID")}}, {"A2", {"s", "CLOUD1234"}}, {"A3", {"s", "123456789"}}};
    EXPECT_EQ(book.cells, cloud);

    // Every column otherwise: each cell the list's text in UTF-8.
    dlg.CheckDlgButton(IDC_TD_CLOUD_ONLY, pl::BST_UNCHECKED);
    ExportTo(Work("all.xlsx"));
    book = ReadWorkbook(Work("all.xlsx"));
    const auto rows = ListRows(h, IDC_TD_LIST);
    ASSERT_EQ(rows.size(), 2u);
    const char* headers[] = {"设备类型", "设备ID"};
    EXPECT_EQ(book.cells["A1"].second, Utf8(headers[0]));
    EXPECT_EQ(book.cells["F1"].second, Utf8(headers[1]));
    EXPECT_EQ(book.cells["J1"].second, Utf8("测试时间"));
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            // The column index becomes a letter and the row index moves down by two, since sheet
            // rows count from 1 and row 1 holds the headers: r = 0, c = 5 gives "F2". One letter
            // is enough for the ten columns.
            const std::string ref =
                std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 2);
            SCOPED_TRACE(ref);
            // The type must be "s" for every cell. Stored as a number, version "0123" would lose
            // its leading zero.
            EXPECT_EQ(book.cells[ref], std::make_pair(std::string("s"), Utf8(rows[r][c])));
        }
    }
    // The long device ID and extended ID arrive uncut.
    EXPECT_EQ(book.cells["F2"].second.size(), 300u);
    EXPECT_EQ(book.cells["H2"].second.size(), 40u);

    // The spreadsheet program opens it and sees the same values.
    const std::string csv = LibreOfficeCsv(Work("all.xlsx"), Work("lo"));
    std::string expected =
        Utf8(
            "设备类型,设备型号,有线MAC,无线MAC,软件版本,设备ID,Tavi云ID,扩展ID,测试结果,测试时间") +
        "\n";
    // Cells are joined without quoting, which holds only as long as no test value contains a
    // comma, a quote or a line break.
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            expected += (c > 0 ? "," : "") + Utf8(row[c]);
        }
        expected += "\n";
    }
    EXPECT_EQ(csv, expected);
}

TEST_F(TestDataExportFiles, TextFileKeepsEveryColumnByteExact) {
    CTestDataExport dlg;
    OpenOnDay(dlg);  // 1384 stays checked: the text file still has every column
    ExportTo(Work("list.txt"));
    // Each header is followed by two tabs, but each cell below by one. Both kinds of line end with
    // a tab before the CR LF.
    std::string golden =
        "设备类型\t\t设备型号\t\t有线MAC\t\t无线MAC\t\t软件版本\t\t设备ID\t\tTavi云ID\t\t"
        "扩展ID\t\t测试结果\t\t测试时间\t\t\r\n";
    for (const auto& row : ListRows(h, IDC_TD_LIST)) {
        for (const std::string& cell : row) {
            golden += cell + "\t";
        }
        golden += "\r\n";
    }
    // The golden text is built from the list itself, so an error in the list would pass unnoticed.
    // This literal row ties it to known values.
    EXPECT_NE(golden.find("Wire_Dev\t测试型号\tm2\tw2\t2.0\tABCD0123456789\t123456789\tA#B:C&&D\t"
                          "fail\t2025-03-04 09:00:00\t\r\n"),
              std::string::npos);
    // No UTF-8 conversion here: the text file holds the same bytes as the list, unlike the
    // workbook.
    EXPECT_EQ(qvtest::ReadFile(Work("list.txt")), golden);
    // The wait text does not outlive the export.
    EXPECT_EQ(Text(h, IDC_TD_STATUS), "文件导出成功");
}

TEST_F(TestDataExportFiles, ReplacesAnOldFileAndReportsWhatCannotBeWritten) {
    CTestDataExport dlg;
    OpenOnDay(dlg);
    ASSERT_TRUE(qvtest::WriteFile(Work("old.xlsx"), "not a workbook"));
    ExportTo(Work("old.xlsx"));
    EXPECT_EQ(ReadWorkbook(Work("old.xlsx")).sheets, std::vector<std::string>{"DSO_DX"});

    // A path below a regular file cannot be created (CI runs as root).
    ASSERT_TRUE(qvtest::WriteFile(Work("plain"), "x"));
    ExportTo(Work("plain/list.xlsx"), "Excel文件保存失败");
    // The box gives no cause for a workbook that cannot be saved; the log line continues after the
    // "=".
    EXPECT_NE(Logs().find("Excel文件保存失败 = "), std::string::npos);
    EXPECT_EQ(Text(h, IDC_TD_STATUS), "");
    // For a text file the box itself names the cause, here that the path was not found.
    ExportTo(Work("plain/list.txt"), "文本文件保存失败：系统找不到指定的路径。");
}

// A failed export (a full disk; here the file-size limit) keeps the file the
// operator chose to replace.
TEST_F(TestDataExportFiles, AFailedExportKeepsTheFileItWouldReplace) {
    CTestDataExport dlg;
    OpenOnDay(dlg);
    // The expected text takes its cause from pl::FileError for EFBIG, the error a write beyond the
    // file-size limit gives.
    const std::string tooLarge =
        "文本文件保存失败：" +
        pl::FileError(pl::FileError::diskFull, EFBIG, Work("old.txt")).CauseText();
    for (const auto& [name, box] : {std::pair<std::string, std::string>{"old.txt", tooLarge},
                                    {"old.xlsx", "Excel文件保存失败"}}) {
        SCOPED_TRACE(name);
        const std::string earlier = "the earlier file, longer than the limit";
        // Written before the limit is in force, as this text is itself longer than the limit of
        // 10.
        ASSERT_TRUE(qvtest::WriteFile(Work(name), earlier));
        {
            // The inner block confines the limit to the export, so that the check and the next
            // case run without it.
            const qvtest::FileSizeLimit full(10);
            ExportTo(Work(name), box.c_str());
        }
        // The old content must be complete, so the export may not truncate the target before the
        // new content is known to be written.
        EXPECT_EQ(qvtest::ReadFile(Work(name)), earlier);
    }
}

TEST_F(TestDataExportFiles, ProposesANameFromTheSpanAndModel) {
    CTestDataExport dlg;
    OpenOnDay(dlg);
    // nullopt answers the file dialog with a cancel. No box is expected after it.
    ExpectFileDialog(std::nullopt);
    Click(h, IDC_TD_EXPORT);
    // Both rows have this model, so the second export still finds rows and gets as far as the file
    // dialog.
    dlg.SetDlgItemText(IDC_TD_MODEL, "测试型号");
    dlg.CheckDlgButton(IDC_TD_CLOUD_ONLY, pl::BST_UNCHECKED);
    ExpectFileDialog(std::nullopt);
    Click(h, IDC_TD_EXPORT);
    const auto shown = FileDialogsShown();
    ASSERT_EQ(shown.size(), 2u);
    // The cloud-only box chooses the first words and an empty model adds nothing. The colons of
    // the times become underscores, because Windows file names cannot contain them.
    EXPECT_EQ(shown[0].fileName, "Tavi云ID 2025-03-04 00_00_00 - 2025-03-04 23_59_59");
    EXPECT_EQ(shown[1].fileName, "测试记录 型号测试型号 2025-03-04 00_00_00 - 2025-03-04 23_59_59");
    EXPECT_FALSE(shown[0].open);
    EXPECT_EQ(shown[0].title, "文件列表另存为");
    EXPECT_EQ(shown[0].defExt, "xlsx");
    EXPECT_TRUE(shown[0].overwritePrompt);
    EXPECT_TRUE(shown[0].hideReadOnly);
}

TEST_F(TestDataExportFiles, AnEmptyListHasNothingToSave) {
    CTestDataExport dlg;
    Open(dlg);  // now to now: no row
    Boxes().Expect(kNoData, pl::IDOK);
    Boxes().Expect("列表中没有记录需要保存！", pl::IDOK);
    Click(h, IDC_TD_EXPORT);
    // The export stops after its two boxes, before it asks for a file name.
    EXPECT_TRUE(FileDialogsShown().empty());
}

}  // namespace
}  // namespace recorddialogs

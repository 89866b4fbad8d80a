// The record dialogs' test fixture: a working folder that is also the program
// folder (the stores' bare file names land there), its log folder, a secrets
// file with a dummy check-code salt, the manual clock at 2025-03-05 10:00:00,
// and helpers that fill the stations' SQLite files with real rows and read
// workbooks back as a spreadsheet reader does.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pl/test/uitest.h"
#include "qvtest/temp_dir.h"

namespace recorddialogs {

inline constexpr char kDummySalt[] = "Sa-dummy-salt-16";  // 16 characters

// One row of the test-record table, in table order (CP936).
struct TestRow {
    std::string devType, devModel, wireMac, wirelessMac, firmware, devId, extendId, result,
        testTime;
};

// One row of the ownership table; names and error text in UTF-8 as stored,
// the rest CP936. A state of nullopt stays NULL.
struct OwnerRow {
    std::string makerName, makerCode, dealerName, dealerCode, deviceId, model, pid, createTime;
    std::optional<std::string> state;
    std::string uploadTime, errorDesc;
};

// A workbook as a reader sees it: sheet names, and per cell "type" and text
// (UTF-8), keyed by reference ("A1").
struct Workbook {
    std::vector<std::string> sheets;
    std::map<std::string, std::pair<std::string, std::string>> cells;
    bool ok = false;
};
Workbook ReadWorkbook(const std::string& path);

// The CSV LibreOffice makes of the file (UTF-8), or "" when it failed.
std::string LibreOfficeCsv(const std::string& path, const std::string& scratch);

// The text in UTF-8, for comparisons with the readers' output.
std::string Utf8(std::string_view gbk);

class RecordDialogsTest : public pl::test::UiTest {
  protected:
    void SetUp() override;
    void TearDown() override;

  public:
    const std::string& Work() const { return tmp_.path(); }
    std::string Work(std::string_view name) const { return tmp_.Path(name); }
    std::string Logs() const;
    void WriteSecrets(std::string_view body);  // "[Secrets]\n" is added

    void AddTestRows(const std::vector<TestRow>& rows);
    void AddOwnerRows(const std::vector<OwnerRow>& rows);

    // The list's rows of a dialog.
    std::vector<std::vector<std::string>> Rows(pl::ui::Hwnd dlg, int listId) {
        return ListRows(dlg, listId);
    }
    // Sets a date and a time picker to "YYYY-MM-DD HH:MM:SS".
    void SetPicker(pl::ui::Hwnd dlg, int dateId, int timeId, std::string_view when);

    qvtest::TempDir tmp_;

  private:
    std::string oldCwd_;
};

}  // namespace recorddialogs

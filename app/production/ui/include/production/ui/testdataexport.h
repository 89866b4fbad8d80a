// production/ui/testdataexport.h - CTestDataExport, the test-record query and
// export window (dialog 149): the line's staff list the test records of a
// time span, of one model and only the last pass of each camera, and save the
// list as a workbook (sheet DSO_DX) or a tab-separated text file.
//
// Opened modally by the settings window (button "查询导出ID") and the operator
// panel; GUI thread only. The list's rows are the dialog's only state; each
// query replaces them. Enter and Escape never close the window (the close box
// does).
#pragma once

#include <vector>

#include "pl/ui/dialog.h"
#include "production/recordsheetexporter.h"

class CTestDataExport : public pl::ui::Dialog {
  public:
    explicit CTestDataExport(pl::ui::Wnd* parent = nullptr);
    ~CTestDataExport() override;

    void OnQuery();   // button 1198 "查询"
    void OnExport();  // button 1194 "导出"
    bool PreTranslateMessage(pl::ui::Msg& msg) override;

  protected:
    bool OnInitDialog() override;

  private:
    std::vector<SheetRow> m_rows;  // what the list shows, for the export
};

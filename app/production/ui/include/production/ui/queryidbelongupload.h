// production/ui/queryidbelongupload.h - CQueryIDBelongUpload, the
// identity-ownership query window (dialog 169): the ownership rows of a
// test-time span, an upload-time span, a model and an upload state,
// optionally only the latest per device and state, with a summary of how many
// were uploaded, failed or wait.
//
// Opened modally by the operator panel ("查询上传详情"); GUI thread only.
// At least one time span is always part of the query: a click that leaves
// both time boxes unchecked checks "测试时间" again. The export (button 1509)
// stays hidden as on the stations; OnBnClickedExport still works.
#pragma once

#include <vector>

#include "pl/ui/dialog.h"
#include "production/recordsheetexporter.h"

class CQueryIDBelongUpload : public pl::ui::Dialog {
  public:
    explicit CQueryIDBelongUpload(pl::ui::Wnd* parent = nullptr);
    ~CQueryIDBelongUpload() override;

    void OnBnClickedQuery();       // 1508
    void OnBnClickedExport();      // 1509 (hidden)
    void OnBnClickedTestTime();    // 1542
    void OnBnClickedUploadTime();  // 1544

  protected:
    bool OnInitDialog() override;

  private:
    void KeepOneTimeSpan();

    std::vector<SheetRow> m_rows;  // what the list shows, for the export
};

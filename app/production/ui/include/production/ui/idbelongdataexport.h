// production/ui/idbelongdataexport.h - CIDBelongDataExport, the
// identity-ownership export window (dialog 168): how many ownership rows were
// uploaded, wait or failed, and the waiting or failed rows saved as an
// attribution file ("<program folder>\IDBelong\<word>-%Y%m%d_%H%M%S.txt")
// for a later upload.
//
// Opened modally by the operator panel ("下载"); GUI thread only. Keeps
// nothing between openings: the counts are read at opening and before every
// save. Escape and the close box close it.
#pragma once

#include <string>

#include "pl/ui/dialog.h"
#include "production/idbelongsave.h"

class CIDBelongDataExport : public pl::ui::Dialog {
  public:
    explicit CIDBelongDataExport(pl::ui::Wnd* parent = nullptr);
    ~CIDBelongDataExport() override;

    void OnBnClickedDownloadUnuploaded();  // 1495
    void OnBnClickedDownloadFailed();      // 1496
    void RefreshCounts();
    const std::string& ExportFolder() const { return m_folder; }

  protected:
    bool OnInitDialog() override;

  private:
    void Save(IdBelongSaveKind kind);

    std::string m_folder;
};

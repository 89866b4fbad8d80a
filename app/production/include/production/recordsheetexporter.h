// production/recordsheetexporter.h - RecordSheetExporter: a list of records
// saved as a workbook or as a tab-separated text file, as the record dialogs
// export their lists (the test records and the ownership rows).
//
// Who calls it: the record dialogs on the GUI thread, after the operator chose
// the path; reentrant, any thread. Cells and headers arrive in CP936.
//
// Promises:
//  (1) The path decides the format: one that contains ".txt" gives the text
//      file, any other a workbook (xlsx through libxlsxwriter).
//  (2) Workbook: one worksheet "DSO_DX"; row 1 the headers, then one row per
//      record; every cell a string cell (so "0123" stays text) holding the
//      whole value, converted CP936 -> UTF-8 as the format wants. An empty
//      cell stays empty. The file name reaches the system through NativePath.
//  (3) Text file: CP936 bytes as given; every header followed by two tabs,
//      CR LF; then per record every cell followed by one tab, CR LF. Cells are
//      written whole.
//  (4) An existing file at the path is replaced, only once the new one is
//      whole: the text file through pl::ReplaceFileWhole, the workbook built
//      in a new private folder beside the path (".export.XXXXXX") and renamed
//      over it. A failed export keeps the earlier file and leaves no partial
//      one, and no link planted beside the path is written through.
//
// Results: kRecordOk; kRecordFileError with the cause in `err` (the
// workbook's: libxlsxwriter's error text; the text file's: the platform's
// cause text).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "production/recorderror.h"

using SheetRow = std::vector<std::string>;

class RecordSheetExporter {
  public:
    static constexpr char kSheetName[] = "DSO_DX";

    static bool IsTextPath(std::string_view path);
    static int Export(std::string_view path, const SheetRow& headers,
                      const std::vector<SheetRow>& rows, RecordError* err = nullptr);
    static int WriteWorkbook(std::string_view path, const SheetRow& headers,
                             const std::vector<SheetRow>& rows, RecordError* err = nullptr);
    static int WriteText(std::string_view path, const SheetRow& headers,
                         const std::vector<SheetRow>& rows, RecordError* err = nullptr);
};

// RecordSheetExporter (see production/recordsheetexporter.h).
#include "production/recordsheetexporter.h"

#include <xlsxwriter.h>

#include "pl/codepage.h"
#include "pl/path.h"

namespace {

int WorkbookError(RecordError* err, lxw_error code) {
    return SetRecordError(err, kRecordFileError, lxw_strerror(code));
}

// Writes one row of string cells; an empty cell is left out (libxlsxwriter
// writes nothing for it anyway).
lxw_error WriteRow(lxw_worksheet* sheet, lxw_row_t row, const SheetRow& cells) {
    lxw_col_t col = 0;
    for (const std::string& cell : cells) {
        if (!cell.empty()) {
            const std::string utf8 = pl::cp::ToUtf8(cell).bytes();
            const lxw_error e = worksheet_write_string(sheet, row, col, utf8.c_str(), nullptr);
            if (e != LXW_NO_ERROR) {
                return e;
            }
        }
        ++col;
    }
    return LXW_NO_ERROR;
}

}  // namespace

bool RecordSheetExporter::IsTextPath(std::string_view path) {
    return path.find(".txt") != std::string_view::npos;
}

int RecordSheetExporter::Export(std::string_view path, const SheetRow& headers,
                                const std::vector<SheetRow>& rows, RecordError* err) {
    return IsTextPath(path) ? WriteText(path, headers, rows, err)
                            : WriteWorkbook(path, headers, rows, err);
}

int RecordSheetExporter::WriteWorkbook(std::string_view path, const SheetRow& headers,
                                       const std::vector<SheetRow>& rows, RecordError* err) {
    const std::string native = pl::NativePath(path);
    lxw_workbook* book = workbook_new(native.c_str());
    if (book == nullptr) {
        return WorkbookError(err, LXW_ERROR_MEMORY_MALLOC_FAILED);
    }
    lxw_error failure = LXW_NO_ERROR;
    lxw_worksheet* sheet = workbook_add_worksheet(book, kSheetName);
    if (sheet == nullptr) {
        failure = LXW_ERROR_MEMORY_MALLOC_FAILED;
    }
    if (failure == LXW_NO_ERROR) {
        failure = WriteRow(sheet, 0, headers);
    }
    for (size_t i = 0; i < rows.size() && failure == LXW_NO_ERROR; ++i) {
        failure = WriteRow(sheet, static_cast<lxw_row_t>(i + 1), rows[i]);
    }
    // Closing writes the file (and frees the workbook) also after a failed
    // cell; a cell error still makes the export fail.
    const lxw_error closed = workbook_close(book);
    if (failure != LXW_NO_ERROR) {
        return WorkbookError(err, failure);
    }
    if (closed != LXW_NO_ERROR) {
        return WorkbookError(err, closed);
    }
    return kRecordOk;
}

int RecordSheetExporter::WriteText(std::string_view path, const SheetRow& headers,
                                   const std::vector<SheetRow>& rows, RecordError* err) {
    std::string text;
    for (const std::string& header : headers) {
        text += header;
        text += "\t\t";
    }
    text += "\r\n";
    for (const SheetRow& row : rows) {
        for (const std::string& cell : row) {
            text += cell;
            text += '\t';
        }
        text += "\r\n";
    }
    return WriteRecordFile(path, text, err);
}

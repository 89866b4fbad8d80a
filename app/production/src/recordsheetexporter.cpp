// RecordSheetExporter (see production/recordsheetexporter.h).
#include "production/recordsheetexporter.h"

#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "pl/codepage.h"
#include "pl/file.h"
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
    // Built beside the target and put in its place only when whole: a failed
    // cell or a full disk leaves the file saved there before untouched and no
    // partial workbook behind. The part file lies in a folder of its own,
    // made new and private, since the workbook library opens it by name: a
    // link planted under a name known beforehand would be written through.
    const std::string native = pl::NativePath(path);
    const size_t slash = native.rfind('/');
    std::string work = (slash == std::string::npos ? std::string() : native.substr(0, slash + 1)) +
                       ".export.XXXXXX";
    if (::mkdtemp(work.data()) == nullptr) {
        const int code = errno;
        return SetRecordError(
            err, kRecordFileError,
            pl::FileError(pl::FileError::CauseFromErrno(code), code, std::string(path))
                .CauseText());
    }
    const std::string part = work + "/book.xlsx";
    auto clear = [&] {
        std::remove(part.c_str());
        ::rmdir(work.c_str());
    };
    lxw_workbook* book = workbook_new(part.c_str());
    if (book == nullptr) {
        clear();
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
    // Closing frees the workbook (and writes the part file) also after a
    // failed cell; a cell error still makes the export fail.
    const lxw_error closed = workbook_close(book);
    if (failure == LXW_NO_ERROR && closed == LXW_NO_ERROR) {
        if (std::rename(part.c_str(), native.c_str()) == 0) {
            ::rmdir(work.c_str());
            return kRecordOk;
        }
        const int code = errno;
        clear();
        return SetRecordError(
            err, kRecordFileError,
            pl::FileError(pl::FileError::CauseFromErrno(code), code, std::string(path))
                .CauseText());
    }
    clear();
    return WorkbookError(err, failure != LXW_NO_ERROR ? failure : closed);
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

// The sheet exporter on any cell bytes (records hold what cameras and
// operators typed, invalid GBK included), into both formats: no crash, no
// leak; the text file holds every cell as given; the workbook is always a
// whole zip (local header first, end-of-directory record last). The fuzz
// build may have no GBK charset, so only results are asserted, never texts.
#include <production/recordsheetexporter.h>
#include <qvtest/temp_dir.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Names the failed check's line before aborting.
void CheckAt(bool condition, int line) {
    if (!condition) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}
#define Check(condition) CheckAt((condition), __LINE__)

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string& Folder() {
    static const qvtest::TempDir folder;
    return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // 0x1E ends a row, 0x1F a cell; the first row is the header.
    std::vector<SheetRow> rows(1);
    std::string cell;
    for (size_t i = 0; i < size && rows.size() < 64; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\x1f' || c == '\x1e') {
            rows.back().push_back(cell);
            cell.clear();
            if (c == '\x1e') {
                rows.emplace_back();
            }
        } else {
            cell += c;
        }
    }
    rows.back().push_back(cell);
    const SheetRow headers = rows.front();
    rows.erase(rows.begin());

    const std::string text = Folder() + "/sheet.txt";
    Check(RecordSheetExporter::Export(text, headers, rows) == kRecordOk);
    std::string expected;
    for (const std::string& h : headers) {
        expected += h + "\t\t";
    }
    expected += "\r\n";
    for (const SheetRow& row : rows) {
        for (const std::string& c : row) {
            expected += c + "\t";
        }
        expected += "\r\n";
    }
    Check(Slurp(text) == expected);

    const std::string book = Folder() + "/sheet.xlsx";
    RecordError err;
    const int result = RecordSheetExporter::Export(book, headers, rows, &err);
    // A cell beyond the format's 32767 characters is refused, with a reason.
    Check(result == kRecordOk || !err.text.empty());
    if (result == kRecordOk) {
        const std::string zip = Slurp(book);
        Check(zip.size() > 22 && zip.compare(0, 4, "PK\x03\x04") == 0);
        // The end record (22 bytes and a comment of at most 0xFFFF) closes the file.
        const size_t end = zip.rfind("PK\x05\x06");
        Check(end != std::string::npos && end + 22 <= zip.size() &&
              zip.size() - end <= 22 + 0xFFFF);
    }
    std::remove(text.c_str());
    std::remove(book.c_str());
    return 0;
}

// The repeated-ID removal core (see production/uniquelines.h).
#include "production/uniquelines.h"

#include "pl/file.h"

namespace {

// Reads in large blocks: a line-by-line read costs a call per line, and the
// tool merges files of a million lines.
constexpr std::size_t kBlockBytes = 1u << 20;

// Drops one trailing carriage return, so "A1" from a file with CRLF endings and "A1" from one with
// LF count as the same line.
void AddLine(std::string_view line, UniqueLines& lines) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    lines.AddUniqueLine(line);
}

}  // namespace

// False for an empty line and for one already seen.
bool UniqueLines::AddUniqueLine(std::string_view line) {
    if (line.empty() || m_seen.find(line) != m_seen.end()) {
        return false;
    }
    auto [it, inserted] = m_seen.emplace(line);
    // The order list points at the strings inside m_seen, so those must neither move nor be erased
    // while it refers to them.
    m_order.push_back(&*it);
    return inserted;
}

void UniqueLines::Clear() {
    // The pointers go before the strings they point to.
    m_order.clear();
    m_seen.clear();
}

// `carry` holds a line cut by a block's end and must be passed on unchanged between calls. Blocks
// "A\nB" and "1\n" give the lines "A" and "B1".
void AddUniqueBytes(std::string_view bytes, std::string& carry, bool last, UniqueLines& lines) {
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) {
            carry.append(bytes.substr(start));
            break;
        }
        if (carry.empty()) {
            AddLine(bytes.substr(start, end - start), lines);
        } else {
            carry.append(bytes.substr(start, end - start));
            AddLine(carry, lines);
            carry.clear();
        }
        start = end + 1;
    }
    // A final line without a newline is still in `carry` and would otherwise be lost.
    if (last && !carry.empty()) {
        AddLine(carry, lines);
        carry.clear();
    }
}

int ReadLines(std::string_view path, UniqueLines& lines, RecordError* err) {
    pl::File file;
    pl::FileError fileError;
    if (!file.Open(path, pl::File::modeRead | pl::File::shareDenyNone, &fileError)) {
        return SetRecordError(err, kRecordFileError, fileError.CauseText());
    }
    std::string block(kBlockBytes, '\0');
    std::string carry;
    try {
        for (;;) {
            const std::size_t n = file.Read(block.data(), block.size());
            // The read that returns nothing is passed on too: it marks the end and flushes
            // `carry`.
            AddUniqueBytes(std::string_view(block.data(), n), carry, n == 0, lines);
            if (n == 0) {
                break;
            }
        }
    } catch (const pl::FileError& e) {
        // Lines added before the read failed stay in `lines`.
        return SetRecordError(err, kRecordFileError, e.CauseText());
    }
    return kRecordOk;
}

int WriteResult(std::string_view folder, const UniqueLines& lines, RecordError* err) {
    std::string text;
    // Lines come out in the order first seen, each ended by CRLF, the last one included.
    for (const std::string* line : lines.Lines()) {
        text += *line;
        text += "\r\n";
    }
    const std::string path = std::string(folder) + "\\" + kDelRepeatFileName;
    return WriteRecordFile(path, text, err);
}

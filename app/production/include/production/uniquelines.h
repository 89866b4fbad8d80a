// production/uniquelines.h - the core of the repeated-ID removal tool: ID log
// files merged into one list of distinct lines, in the order of their first
// appearance, and written out as "DelRepeat.txt".
//
// Who calls it: the tool's worker thread; one UniqueLines belongs to one
// thread at a time.
//
// Promises:
//  (1) AddUniqueLine drops an empty line and a line equal (byte for byte,
//      case-sensitive) to one already kept; every other line is kept once.
//      A hash set beside the ordered list keeps this linear: 35 files of a
//      million lines stay fast.
//  (2) ReadLines reads the file as text: lines end at LF, one CR before it is
//      stripped; other bytes (GBK included) stay as they are. A last line
//      without line end counts.
//  (3) WriteResult creates or empties "<folder>\DelRepeat.txt" and writes
//      every kept line followed by CR LF.
//
// Results: ReadLines and WriteResult give kRecordOk or kRecordFileError with
// the platform's cause text in `err` (a file that cannot be opened or read
// keeps the lines read so far).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "production/recorderror.h"

class UniqueLines {
  public:
    // True when the line was kept.
    bool AddUniqueLine(std::string_view line);
    // The kept lines in order of first appearance.
    const std::vector<const std::string*>& Lines() const { return m_order; }
    std::size_t Size() const { return m_order.size(); }
    void Clear();

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    // Node-based: the addresses in m_order stay valid as the set grows.
    std::unordered_set<std::string, Hash, std::equal_to<>> m_seen;
    std::vector<const std::string*> m_order;
};

inline constexpr char kDelRepeatFileName[] = "DelRepeat.txt";

int ReadLines(std::string_view path, UniqueLines& lines, RecordError* err = nullptr);
// Splits bytes into lines as ReadLines does (the fuzz target's entry);
// `carry` holds an unfinished last line between calls, `last` ends the input.
void AddUniqueBytes(std::string_view bytes, std::string& carry, bool last, UniqueLines& lines);
int WriteResult(std::string_view folder, const UniqueLines& lines, RecordError* err = nullptr);

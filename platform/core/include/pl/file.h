// pl/file.h - file helpers and the CFile/CStdioFile stand-in.
//
// Every path is a CP936 text with either separator; it reaches the system
// through NativePath (pl/path.h), so a name differing only in ASCII case
// from an existing file opens that file, as on Windows.
//
// Promises:
//  (1) Writes are unbuffered write(2) calls: whatever a call wrote is in the
//      file when it returns, and a process ending with _exit loses nothing.
//  (2) Text mode (typeText) writes "\n" as "\r\n" on disk and reads "\r\n"
//      back as "\n" (one CR stripped per line), so files keep the Windows
//      line ends the stations' files have.
//  (3) Share modes are advisory: shareExclusive and shareDenyWrite take a
//      flock that other pl::File users respect (an open that the share mode
//      denies fails with sharingViolation). Linux has no mandatory share
//      modes: other programs are not kept out. The checks of one process
//      run one at a time, so its opens whose share modes deny nothing never
//      refuse each other.
//  (4) AppendTextLine appends one whole line with a single write(2) on a file
//      opened O_APPEND, so lines of concurrent writers never interleave.
// Free functions return false on failure and keep errno; File methods throw
// FileError like CFile (callers catch it inside their module). A File object
// belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pl/win.h"

namespace pl {

bool FileExists(std::string_view path);  // any kind of entry
bool IsDirectory(std::string_view path);
bool CreateDirectory(std::string_view path);      // one level; false when it exists
bool CreateDirectoryTree(std::string_view path);  // all levels; true when it exists
bool DeleteFile(std::string_view path);
bool CopyFile(std::string_view from, std::string_view to, bool failIfExists);
bool MoveFile(std::string_view from, std::string_view to);  // false when `to` exists
// Writes `bytes` to a new temporary file beside `path`, flushes it to the
// disk and renames it over `path`, so readers find the old file or the new
// one whole, never a cut one. Whatever lies in the place of `path` or of the
// temporary file (a link, say) is replaced, never followed; a file replaced
// keeps its permissions. false with errno
// when a step fails; `path` is then untouched and no temporary file is left.
bool ReplaceFileWhole(std::string_view path, std::string_view bytes);

struct FindData {
    std::string name;  // CP936, no folder
    bool isDir = false;
    // The name starts with '.', or the entry carries the DOS hidden attribute
    // on a FAT file system (a card a camera or Windows wrote).
    bool isHidden = false;
    uint64_t size = 0;
};
// "dir\\*.conf": the last component is a pattern in which '*' and '?' match
// any run of characters and one character (a GBK character counts as one),
// letters without regard to ASCII case. "." and "..", and names holding a
// backslash (which the path calls would split), are never listed.
// Sorted by name without regard to case, then byte order.
std::vector<FindData> FindFiles(std::string_view pattern);

// Appends `line` with "\n" written as "\r\n", then "\r\n", in one write(2) on
// a file opened O_APPEND (created 0644 when missing; its folder is not).
// A write that fails part-way (a full disk) cuts the file back to its length
// before the line, unless another writer appended meanwhile, so no torn line
// is left for the next line to run into.
bool AppendTextLine(std::string_view path, std::string_view line);

struct FileError : std::runtime_error {
    // CFileException's causes.
    enum Cause {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };
    FileError(int cause, int osError, std::string fileName);
    FileError() : FileError(none, 0, {}) {}

    int cause;
    int osError;           // errno
    std::string fileName;  // CP936 as given
    // The Windows wording for the common errors ("系统找不到指定的路径。",
    // "拒绝访问。", "磁盘空间不足。" ...), else the system's text; CP936.
    std::string CauseText() const;

    static int CauseFromErrno(int err);
};

class File {
  public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        // Not in CFile: O_APPEND, so every write lands at the end of the file
        // whatever the position (logs that other writers may also grow).
        modeAppend = 0x0400,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // false (with `err` filled when given) when the file cannot be opened.
    bool Open(std::string_view path, UINT flags, FileError* err = nullptr);
    void OpenOrThrow(std::string_view path, UINT flags);
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& GetFilePath() const { return m_path; }

    // Read returns the bytes read (0 at the end). In text mode CR LF pairs
    // come back as LF.
    size_t Read(void* buf, size_t count);
    void Write(const void* buf, size_t count);
    uint64_t Seek(int64_t offset, int from);
    uint64_t SeekToEnd() { return Seek(0, end); }
    void SeekToBegin() { Seek(0, begin); }
    uint64_t GetPosition();
    uint64_t GetLength();
    void SetLength(uint64_t length);
    void Flush();  // fsync
    void Close();

    // Reads one line without its "\n" (and without one "\r" before it);
    // false when the end was reached before any byte.
    bool ReadString(std::string& line);
    void WriteString(std::string_view text);  // text mode: "\n" -> "\r\n"

  private:
    [[noreturn]] void Throw(int err) const;
    bool FillBuffer();
    size_t ReadRaw(void* buf, size_t count);
    void WriteAll(const char* data, size_t count);
    void DropReadBuffer();

    int m_fd = -1;
    UINT m_flags = 0;
    std::string m_path;
    std::string m_readBuf;  // bytes read ahead for ReadString and text reads
    size_t m_readPos = 0;
};

}  // namespace pl

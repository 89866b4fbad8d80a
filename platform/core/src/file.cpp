// File helpers and the CFile stand-in (see pl/file.h).
#include "pl/file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "fdwrite.h"
#include "pl/path.h"

namespace pl {

namespace detail {

bool WriteWhole(int fd, const char* data, size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, data, count);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace detail

using detail::WriteWhole;

namespace {

constexpr UINT kAccessMask = 0x0003;
constexpr UINT kShareMask = 0x0070;

// "\n" -> "\r\n", the translation of a text-mode write.
void AppendTextMode(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
}

// The share checks of this process run one at a time. A check takes short
// flocks of its own (a writer's exclusive probe, a reader's shared one); two
// checks overlapping would each find the other's probe and refuse an open
// that no share mode denies.
std::mutex g_shareCheck;

// Takes the flock that the share mode asks for, after checking that no other
// pl user's share mode denies this open. false with errno EWOULDBLOCK when
// it does.
bool TakeShareLock(int fd, UINT flags) {
    std::lock_guard<std::mutex> checking(g_shareCheck);
    const UINT share = flags & kShareMask;
    const bool writing = (flags & kAccessMask) != File::modeRead;
    auto lock = [fd](int op) {
        int r;
        do {
            r = ::flock(fd, op | LOCK_NB);
        } while (r != 0 && errno == EINTR);
        return r == 0;
    };
    if (share == File::shareExclusive || share == File::shareDenyRead) {
        return lock(LOCK_EX);
    }
    // A writer must find no reader holding shareDenyWrite (a shared lock);
    // a reader only needs the file not to be held exclusively.
    if (!lock(writing ? LOCK_EX : LOCK_SH)) {
        return false;
    }
    if (share == File::shareDenyWrite) {
        return lock(LOCK_SH);
    }
    ::flock(fd, LOCK_UN);
    return true;
}

}  // namespace

// --- free functions ------------------------------------------------------------

bool FileExists(std::string_view path) {
    struct stat st {};
    return !path.empty() && ::stat(NativePath(path).c_str(), &st) == 0;
}

bool IsDirectory(std::string_view path) {
    struct stat st {};
    return !path.empty() && ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectory(std::string_view path) {
    return !path.empty() && ::mkdir(NativePath(path).c_str(), 0755) == 0;
}

bool CreateDirectoryTree(std::string_view path) {
    std::string native = NativePath(path);
    while (native.size() > 1 && native.back() == '/') {
        native.pop_back();
    }
    if (native.empty()) {
        return false;
    }
    struct stat st {};
    if (::stat(native.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return true;
        }
        errno = ENOTDIR;
        return false;
    }
    size_t slash = native.find_last_of('/');
    if (slash != std::string::npos && slash > 0 &&
        !CreateDirectoryTree(FromNativePath(native.substr(0, slash)))) {
        return false;
    }
    return ::mkdir(native.c_str(), 0755) == 0 || errno == EEXIST;
}

bool DeleteFile(std::string_view path) {
    return !path.empty() && ::unlink(NativePath(path).c_str()) == 0;
}

bool CopyFile(std::string_view from, std::string_view to, bool failIfExists) {
    const std::string src = NativePath(from);
    const std::string dst = NativePath(to);
    // Without waiting: a FIFO is refused below (not a regular file) instead
    // of blocking the open until a writer comes.
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        errno = EACCES;
        return false;
    }
    // Copy into a temporary file beside the target, then put it in place in
    // one step, so a failed copy never leaves a cut target behind.
    // Made new: whatever lies under the temporary name (a link, say) goes
    // first and is never written through.
    std::string temp = dst + ".copy." + std::to_string(::getpid());
    ::unlink(temp.c_str());
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     st.st_mode & 0777);
    if (out < 0) {
        int err = errno;
        ::close(in);
        errno = err;
        return false;
    }
    bool ok = true;
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        if (!WriteWhole(out, buf, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    int err = errno;
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok) {
        // link() refuses an existing target; rename() replaces it.
        ok = failIfExists ? ::link(temp.c_str(), dst.c_str()) == 0
                          : ::rename(temp.c_str(), dst.c_str()) == 0;
        err = errno;
    }
    ::unlink(temp.c_str());
    errno = err;
    return ok;
}

bool ReplaceFileWhole(std::string_view path, std::string_view bytes) {
    const std::string native = NativePath(path);
    const std::string temp = native + ".tmp-" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    // The new file keeps the old one's permissions (a file kept private
    // stays so).
    struct stat old {};
    if (::lstat(native.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(fd, old.st_mode & 07777);
    }
    bool ok = WriteWhole(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    int err = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), native.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (ok) {
        return true;
    }
    ::unlink(temp.c_str());
    errno = err;
    return false;
}

bool MoveFile(std::string_view from, std::string_view to) {
    const std::string src = NativePath(from);
    const std::string dst = NativePath(to);
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EINVAL) {
        // The file system cannot refuse to replace; check first instead.
        struct stat st {};
        if (::lstat(dst.c_str(), &st) == 0) {
            errno = EEXIST;
            return false;
        }
        return ::rename(src.c_str(), dst.c_str()) == 0;
    }
    if (errno == EXDEV) {
        return CopyFile(from, to, true) && DeleteFile(from);
    }
    return false;
}

bool AppendTextLine(std::string_view path, std::string_view line) {
    std::string data;
    data.reserve(line.size() + 8);
    AppendTextMode(data, line);
    data += "\r\n";
    int fd = ::open(NativePath(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    // Where the line begins: known after the first write that took bytes.
    off_t start = -1;
    size_t done = 0;
    bool ok = true;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            ok = false;
            break;
        }
        if (start < 0) {
            start = ::lseek(fd, 0, SEEK_CUR) - n;
        }
        done += static_cast<size_t>(n);
    }
    int err = errno;
    if (!ok && done > 0 && start >= 0) {
        // A line cut by a full disk would run into the next one: cut the
        // file back to where the line began, unless another writer has
        // appended since.
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size == start + static_cast<off_t>(done) &&
            ::ftruncate(fd, start) != 0) {
            // The write's failure is the one to report.
        }
    }
    ::close(fd);
    errno = err;
    return ok;
}

// --- FileError ------------------------------------------------------------------

FileError::FileError(int c, int err, std::string name)
    : std::runtime_error("file error " + std::to_string(err) + ": " + name),
      cause(c),
      osError(err),
      fileName(std::move(name)) {}

int FileError::CauseFromErrno(int err) {
    switch (err) {
        case 0:
            return none;
        case ENOENT:
            return fileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return badPath;
        case EMFILE:
        case ENFILE:
            return tooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return accessDenied;
        case EBADF:
            return invalidFile;
        case ESPIPE:
            return badSeek;
        case EIO:
            return hardIO;
        case EWOULDBLOCK:
            return sharingViolation;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return diskFull;
        default:
            return genericException;
    }
}

std::string FileError::CauseText() const {
    switch (osError) {
        case ENOENT:
        case ENOTDIR:
            return "系统找不到指定的路径。";
        case EACCES:
        case EPERM:
        case EISDIR:
            return "拒绝访问。";
        case ENOSPC:
        case EDQUOT:
            return "磁盘空间不足。";
        case EROFS:
            return "介质受写入保护。";
        case EEXIST:
            return "文件存在。";
        case EWOULDBLOCK:
            return "另一个程序正在使用此文件，进程无法访问。";
        case 0:
            return cause == endOfFile ? "已到文件结尾。" : "";
        default: {
            char buf[256];
            // The GNU strerror_r returns the text (maybe not in buf).
            const char* text = ::strerror_r(osError, buf, sizeof buf);
            return text != nullptr ? text : "";
        }
    }
}

// --- File ---------------------------------------------------------------------------

File::~File() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool File::Open(std::string_view path, UINT flags, FileError* err) {
    Close();
    auto fail = [&](int e) {
        if (err != nullptr) {
            *err = FileError(FileError::CauseFromErrno(e), e, std::string(path));
        }
        errno = e;
        return false;
    };
    int oflags = O_CLOEXEC;
    switch (flags & kAccessMask) {
        case modeWrite:
            oflags |= O_WRONLY;
            break;
        case modeReadWrite:
            oflags |= O_RDWR;
            break;
        default:
            oflags |= O_RDONLY;
            break;
    }
    if (flags & modeCreate) {
        oflags |= O_CREAT;
    }
    if ((flags & modeAppend) && (flags & kAccessMask) != modeRead) {
        oflags |= O_APPEND;
    }
    if (path.empty()) {
        return fail(ENOENT);
    }
    int fd = ::open(NativePath(path).c_str(), oflags, 0644);
    if (fd < 0) {
        return fail(errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return fail(e);
    }
    if (!TakeShareLock(fd, flags)) {
        int e = errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
        ::close(fd);
        return fail(e);
    }
    // Truncate only after the share check, so a denied open changes nothing.
    if ((flags & modeCreate) && !(flags & modeNoTruncate) && (flags & kAccessMask) != modeRead &&
        ::ftruncate(fd, 0) != 0) {
        int e = errno;
        ::close(fd);
        return fail(e);
    }
    m_fd = fd;
    m_flags = flags;
    m_path = std::string(path);
    m_readBuf.clear();
    m_readPos = 0;
    return true;
}

void File::OpenOrThrow(std::string_view path, UINT flags) {
    FileError err;
    if (!Open(path, flags, &err)) {
        throw err;
    }
}

void File::Throw(int err) const {
    throw FileError(FileError::CauseFromErrno(err), err, m_path);
}

void File::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);  // also releases the share lock
        m_fd = -1;
    }
    m_readBuf.clear();
    m_readPos = 0;
}

// Gives back read-ahead bytes to the file position, so writes and seeks act
// where the caller believes the position is.
void File::DropReadBuffer() {
    const size_t ahead = m_readBuf.size() - m_readPos;
    if (ahead > 0 && m_fd >= 0) {
        ::lseek(m_fd, -static_cast<off_t>(ahead), SEEK_CUR);
    }
    m_readBuf.clear();
    m_readPos = 0;
}

bool File::FillBuffer() {
    if (m_readPos < m_readBuf.size()) {
        return true;
    }
    m_readBuf.resize(16 * 1024);
    m_readPos = 0;
    for (;;) {
        ssize_t n = ::read(m_fd, m_readBuf.data(), m_readBuf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            int e = errno;
            m_readBuf.clear();
            Throw(e);
        }
        m_readBuf.resize(static_cast<size_t>(n));
        return n > 0;
    }
}

size_t File::ReadRaw(void* buf, size_t count) {
    char* out = static_cast<char*>(buf);
    size_t done = 0;
    while (done < count && m_readPos < m_readBuf.size()) {
        out[done++] = m_readBuf[m_readPos++];
    }
    while (done < count) {
        ssize_t n = ::read(m_fd, out + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            Throw(errno);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t File::Read(void* buf, size_t count) {
    if (m_fd < 0) {
        Throw(EBADF);
    }
    if (!(m_flags & typeText)) {
        return ReadRaw(buf, count);
    }
    char* out = static_cast<char*>(buf);
    size_t done = 0;
    while (done < count && FillBuffer()) {
        char c = m_readBuf[m_readPos++];
        if (c == '\r' && FillBuffer() && m_readBuf[m_readPos] == '\n') {
            continue;  // CR LF reads as LF
        }
        out[done++] = c;
    }
    return done;
}

void File::WriteAll(const char* data, size_t count) {
    if (m_fd < 0) {
        Throw(EBADF);
    }
    DropReadBuffer();
    if (!WriteWhole(m_fd, data, count)) {
        Throw(errno);
    }
}

void File::Write(const void* buf, size_t count) {
    if (!(m_flags & typeText)) {
        WriteAll(static_cast<const char*>(buf), count);
        return;
    }
    std::string data;
    AppendTextMode(data, std::string_view(static_cast<const char*>(buf), count));
    WriteAll(data.data(), data.size());
}

void File::WriteString(std::string_view text) {
    if (!(m_flags & typeText)) {
        WriteAll(text.data(), text.size());
        return;
    }
    std::string data;
    AppendTextMode(data, text);
    WriteAll(data.data(), data.size());
}

bool File::ReadString(std::string& line) {
    if (m_fd < 0) {
        Throw(EBADF);
    }
    line.clear();
    bool any = false;
    while (FillBuffer()) {
        any = true;
        const char* start = m_readBuf.data() + m_readPos;
        const size_t avail = m_readBuf.size() - m_readPos;
        const void* nl = std::memchr(start, '\n', avail);
        if (nl == nullptr) {
            line.append(start, avail);
            m_readPos = m_readBuf.size();
            continue;
        }
        size_t len = static_cast<const char*>(nl) - start;
        line.append(start, len);
        m_readPos += len + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return true;
    }
    return any;
}

uint64_t File::Seek(int64_t offset, int from) {
    if (m_fd < 0) {
        Throw(EBADF);
    }
    DropReadBuffer();
    int whence = from == current ? SEEK_CUR : from == end ? SEEK_END : SEEK_SET;
    off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (pos < 0) {
        Throw(errno);
    }
    return static_cast<uint64_t>(pos);
}

uint64_t File::GetPosition() {
    if (m_fd < 0) {
        Throw(EBADF);
    }
    off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0) {
        Throw(errno);
    }
    return static_cast<uint64_t>(pos) - (m_readBuf.size() - m_readPos);
}

uint64_t File::GetLength() {
    if (m_fd < 0) {
        Throw(EBADF);
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        Throw(errno);
    }
    return static_cast<uint64_t>(st.st_size);
}

void File::SetLength(uint64_t length) {
    if (m_fd < 0) {
        Throw(EBADF);
    }
    DropReadBuffer();
    if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) {
        Throw(errno);
    }
}

void File::Flush() {
    if (m_fd < 0) {
        Throw(EBADF);
    }
    if (::fsync(m_fd) != 0 && errno != EINVAL) {
        Throw(errno);
    }
}

}  // namespace pl

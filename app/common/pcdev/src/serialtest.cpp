// The serial-port test (see pcdev/serialtest.h).
#include "pcdev/serialtest.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pcdev/serialtext.h"
#include "pl/time.h"

namespace pcdev {
namespace {

constexpr pl::DWORD kAfterOpenMs = 100;
constexpr pl::DWORD kBeforeReadMs = 1000;
constexpr pl::DWORD kWritePerByteMs = 100;
constexpr pl::DWORD kWriteConstantMs = 500;
constexpr pl::DWORD kWriteRetryMs = 10;
constexpr std::size_t kReadBytes = 1024;
// The test line: braces, CR, LF and the terminating NUL the camera expects.
constexpr char kTestLine[] = {'{', '}', '\r', '\n', '\0'};

std::string Format(const char* fmt, long value) {
    char text[128];
    std::snprintf(text, sizeof text, fmt, value);
    return text;
}

void Log(const SerialTestIo& io, std::string_view text) {
    if (io.log) {
        io.log(text);
    }
}

void Box(const SerialTestIo& io, std::string_view text) {
    if (io.box) {
        io.box(text);
    }
}

// The open port: exclusive while we hold it, released on every path.
class Port {
  public:
    ~Port() { Close(); }
    // 0 or the errno of the failing step.
    int Open(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            return errno;
        }
        // Root opens a port in exclusive mode anyway: ask for the mode.
        int exclusive = 0;
        if (::ioctl(fd_, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
            Close();
            return EBUSY;
        }
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            Close();
            return err;
        }
        if (::ioctl(fd_, TIOCEXCL) == 0) {
            exclusive_ = true;
        }
        haveCounts_ = ::ioctl(fd_, TIOCGICOUNT, &counts_) == 0;
        return 0;
    }
    void Close() {
        if (fd_ >= 0) {
            if (exclusive_) {
                ::ioctl(fd_, TIOCNXCL);
            }
            ::close(fd_);
            fd_ = -1;
            exclusive_ = false;
        }
    }
    int fd() const { return fd_; }
    // True when the driver counted new line errors since the last call.
    bool NewLineErrors() {
        if (!haveCounts_) {
            return false;  // ptys and some USB adapters keep no counts
        }
        serial_icounter_struct now{};
        if (::ioctl(fd_, TIOCGICOUNT, &now) != 0) {
            return false;
        }
        bool grew = now.frame != counts_.frame || now.parity != counts_.parity ||
                    now.overrun != counts_.overrun || now.buf_overrun != counts_.buf_overrun;
        counts_ = now;
        return grew;
    }

  private:
    int fd_ = -1;
    bool exclusive_ = false;
    bool haveCounts_ = false;
    serial_icounter_struct counts_{};
};

// Raw 8N1 with reads that return at once with what has arrived.
bool SetRawImmediate(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// 0 or the errno; gives up after the write budget (ETIMEDOUT).
int WriteAll(int fd, const char* data, std::size_t size) {
    const pl::DWORD budget = static_cast<pl::DWORD>(size) * kWritePerByteMs + kWriteConstantMs;
    const pl::DWORD start = pl::GetTickCount();
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return errno;
        }
        if (pl::GetTickCount() - start >= budget) {
            return ETIMEDOUT;
        }
        pl::Sleep(kWriteRetryMs);
    }
    return 0;
}

}  // namespace

int RunSerialPortTest(std::string_view listText, const SerialTestIo& io) {
    std::string name;
    const int parsed = PortNameFromListText(listText, name);
    if (parsed == kListTextNoName) {
        return kSerialNoPort;
    }
    if (parsed == kListTextBadName) {
        // The list text comes from the system's device names; only a plain
        // name may become a path below the device folder.
        Log(io, "串口名称含有非法字符，不打开串口");
        return kSerialBadPortName;
    }
    Log(io, "开始打开串口" + name);
    Port port;
    const int openErr = port.Open(io.deviceFolder + name);
    pl::Sleep(kAfterOpenMs);
    if (openErr != 0) {
        Box(io, Format("打开串口失败,错误码：%ld", openErr));
        return kSerialOpenFailed;
    }
    Log(io, "开始设置串口读写常量");
    if (!SetRawImmediate(port.fd())) {
        Box(io, "超时设置失败");
        return kSerialSetupFailed;
    }
    if (port.NewLineErrors()) {
        ::tcflush(port.fd(), TCOFLUSH);
    }
    Log(io, "串口开始写入数据");
    if (int err = WriteAll(port.fd(), kTestLine, sizeof kTestLine); err != 0) {
        Log(io, Format("往串口写数据失败,错误码：%ld", err));
        return kSerialWriteFailed;
    }
    if (port.NewLineErrors()) {
        ::tcflush(port.fd(), TCIFLUSH);
    }
    pl::Sleep(kBeforeReadMs);
    Log(io, "串口开始读取数据");
    char reply[kReadBytes + 1] = {};
    ssize_t got = ::read(port.fd(), reply, kReadBytes);
    if (got < 0) {
        if (errno != EAGAIN) {
            Log(io, Format("从串口读数据失败,错误码：%ld", errno));
            return kSerialReadFailed;
        }
        got = 0;
    }
    if (got == 0) {
        Log(io, "从串口没有读取到数据，请尝试重新虚拟串口");
        return kSerialNoReply;
    }
    if (std::strstr(reply, "id") != nullptr) {
        Log(io, "收发数据成功");
        return kSerialReplyWithId;
    }
    return kSerialOtherReply;
}

}  // namespace pcdev

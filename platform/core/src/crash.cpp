// Fatal-signal handler that leaves one crash report (see pl/crash.h).
//
// Everything the handler touches is prepared at installation: the folder
// path, the program path and the UTC offset sit in static buffers, and
// backtrace() has been called once so that its lazy loading of libgcc does
// not happen inside the handler. The handler itself calls only
// async-signal-safe functions (clock_gettime, mkdir, open, write, read,
// close, sigaction, raise) plus backtrace/backtrace_symbols_fd, which glibc
// documents as usable there once preloaded.
#include "pl/crash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "pl/path.h"

namespace pl {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

char g_folder[4096];      // native (UTF-8) folder of the reports, NUL-terminated
char g_program[4096];     // the program's own path, for the report's first lines
long g_utcOffsetSeconds;  // local time minus UTC, taken at installation
std::atomic<int> g_crashing{0};

// Appends text and numbers to a caller's fixed buffer; when `fd` is valid
// a full buffer is written out, otherwise further text is dropped.
class Out {
  public:
    Out(int fd, char* buf, size_t size) : m_fd(fd), m_buf(buf), m_size(size) {}

    size_t Used() const { return m_used; }
    void Flush() {
        size_t off = 0;
        while (m_fd >= 0 && off < m_used) {
            ssize_t n = ::write(m_fd, m_buf + off, m_used - off);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            off += static_cast<size_t>(n);
        }
        m_used = 0;
    }
    void Put(const char* s, size_t n) {
        while (n > 0) {
            if (m_used == m_size) {
                if (m_fd < 0) {
                    return;
                }
                Flush();
            }
            size_t k = m_size - m_used < n ? m_size - m_used : n;
            std::memcpy(m_buf + m_used, s, k);
            m_used += k;
            s += k;
            n -= k;
        }
    }
    void Str(const char* s) { Put(s, std::strlen(s)); }
    void Dec(uint64_t v, int minWidth = 1) {
        char tmp[24];
        int i = 0;
        do {
            tmp[i++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0 || i < minWidth);
        while (i > 0) {
            Put(&tmp[--i], 1);
        }
    }
    void Hex(uintptr_t v) {
        static const char digits[] = "0123456789abcdef";
        char tmp[2 + 2 * sizeof v];
        tmp[0] = '0';
        tmp[1] = 'x';
        for (size_t i = 0; i < 2 * sizeof v; ++i) {
            tmp[2 + i] = digits[(v >> (4 * (2 * sizeof v - 1 - i))) & 0xF];
        }
        Put(tmp, sizeof tmp);
    }

  private:
    int m_fd;
    char* m_buf;
    size_t m_size;
    size_t m_used = 0;
};

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "?";
    }
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian), without any
// library call.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2 ? 1 : 0;
}

// Builds "<folder>/YYYY-MM-DD-hh-mm-ss_Crash.dmp" into `path`.
void ReportPath(char* path, size_t size) {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    int64_t local = static_cast<int64_t>(ts.tv_sec) + g_utcOffsetSeconds;
    int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    int64_t secs = local - days * 86400;
    int64_t year;
    unsigned month, day;
    CivilFromDays(days, year, month, day);

    Out o(-1, path, size - 1);
    o.Str(g_folder);
    o.Str("/");
    o.Dec(static_cast<uint64_t>(year), 4);
    o.Str("-");
    o.Dec(month, 2);
    o.Str("-");
    o.Dec(day, 2);
    o.Str("-");
    o.Dec(static_cast<uint64_t>(secs / 3600), 2);
    o.Str("-");
    o.Dec(static_cast<uint64_t>(secs / 60 % 60), 2);
    o.Str("-");
    o.Dec(static_cast<uint64_t>(secs % 60), 2);
    o.Str("_Crash.dmp");
    path[o.Used()] = '\0';
}

void CopyFileTo(Out& o, const char* from) {
    int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        o.Str("(cannot open)\n");
        return;
    }
    char chunk[1024];
    for (;;) {
        ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        o.Put(chunk, static_cast<size_t>(n));
    }
    ::close(in);
}

void WriteReport(int sig, siginfo_t* info) {
    if (::mkdir(g_folder, 0755) != 0 && errno != EEXIST) {
        return;
    }
    char path[sizeof g_folder + 64];
    ReportPath(path, sizeof path);
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    char buf[512];
    Out o(fd, buf, sizeof buf);
    o.Str("crash report\nprogram: ");
    o.Str(g_program);
    o.Str("\npid: ");
    o.Dec(static_cast<uint64_t>(::getpid()));
    o.Str("\nthread: ");
    o.Dec(static_cast<uint64_t>(::syscall(SYS_gettid)));
    o.Str("\nsignal: ");
    o.Dec(static_cast<uint64_t>(sig));
    o.Str(" (");
    o.Str(SignalName(sig));
    o.Str(")\ncode: ");
    int code = info != nullptr ? info->si_code : 0;
    if (code < 0) {
        o.Str("-");
        o.Dec(static_cast<uint64_t>(-static_cast<int64_t>(code)));
    } else {
        o.Dec(static_cast<uint64_t>(code));
    }
    o.Str("\naddress: ");
    o.Hex(info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
    o.Str("\n\nframes:\n");
    o.Flush();
    void* frames[64];
    int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    o.Str("\nmaps:\n");
    CopyFileTo(o, "/proc/self/maps");
    o.Flush();
    ::fsync(fd);
    ::close(fd);
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
    int expected = 0;
    if (!g_crashing.compare_exchange_strong(expected, 1)) {
        // Another thread is writing the report and will end the process.
        for (;;) {
            ::pause();
        }
    }
    int savedErrno = errno;
    WriteReport(sig, info);
    errno = savedErrno;

    // End the process with the signal's default action. The signal is
    // blocked while its handler runs, so unblock it before raising it.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

struct AltStack {
    void* memory = nullptr;
    size_t size = 0;
    ~AltStack() {
        if (memory == nullptr) {
            return;
        }
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        std::free(memory);
    }
};

}  // namespace

bool InstallCrashAltStack() {
    thread_local AltStack stack;
    if (stack.memory != nullptr) {
        return true;
    }
    long minimum = ::sysconf(_SC_SIGSTKSZ);
    size_t size = 64 * 1024;
    if (minimum > 0 && static_cast<size_t>(minimum) > size) {
        size = static_cast<size_t>(minimum);
    }
    void* memory = std::malloc(size);
    if (memory == nullptr) {
        return false;
    }
    stack_t ss{};
    ss.ss_sp = memory;
    ss.ss_size = size;
    ss.ss_flags = 0;
    if (::sigaltstack(&ss, nullptr) != 0) {
        std::free(memory);
        return false;
    }
    stack.memory = memory;
    stack.size = size;
    return true;
}

bool InstallCrashHandler(std::string_view folder) {
    std::string native = NativePath(folder);
    while (native.size() > 1 && native.back() == '/') {
        native.pop_back();
    }
    if (native.empty() || native.size() >= sizeof g_folder) {
        return false;
    }
    std::memcpy(g_folder, native.data(), native.size());
    g_folder[native.size()] = '\0';

    ssize_t n = ::readlink("/proc/self/exe", g_program, sizeof g_program - 1);
    g_program[n > 0 ? n : 0] = '\0';

    time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    g_utcOffsetSeconds = local.tm_gmtoff;

    // Load the unwinder now: its first use allocates and opens libgcc_s.
    void* warm[4];
    (void)::backtrace(warm, 4);

    InstallCrashAltStack();
    for (int sig : kFatalSignals) {
        struct sigaction sa {};
        sa.sa_sigaction = OnFatalSignal;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        for (int other : kFatalSignals) {
            sigaddset(&sa.sa_mask, other);
        }
        if (::sigaction(sig, &sa, nullptr) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace pl

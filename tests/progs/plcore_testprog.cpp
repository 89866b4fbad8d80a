// plcore_testprog: one helper program with named modes for the process,
// crash and launch tests.
//
//   argv <file> [args...]     writes the working folder and each argument,
//                             one per line, to <file>
//   wait                      blocks until killed
//   find-self <file>          writes the pid of another process running an
//                             executable of its own file name (0: none)
//   version <file>            writes its registered version
//   crash segv|abort|terminate|fpe|two-threads
//                             installs the crash handler for ".\Dump" and
//                             dies in the named way
//   exit-with-threads         installs the crash handler, starts four
//                             threads that block, and calls ExitProcess(0)
//
// Argument recorder: started under another name (a link "<dir>/nmcli" to
// this program) beside a file "<that path>.recorder" holding four lines
// (record file, exit status, standard-error line, standard-output line), it
// appends its arguments, one per line and then "--", to the record file,
// prints the two lines and exits with the status.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "pl/crash.h"
#include "pl/process.h"
#include "pl/sync.h"
#include "pl/thread.h"
#include "pl/version.h"

namespace {

bool WriteText(const char* path, const std::string& text) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// A real memory fault at a low address: not a null pointer, so the
// sanitizers' null checks stay quiet and the hardware fault reaches the
// crash handler.
volatile uintptr_t g_lowAddress = 16;
volatile int g_zero = 0;
volatile int g_seven = 7;  // gcc turns 1 / x into a compare

__attribute__((noinline, no_sanitize("address", "undefined"))) void Fault() {
    *reinterpret_cast<volatile int*>(g_lowAddress) = 1;
}

__attribute__((noinline, no_sanitize("undefined"))) int DivideByZero() {
    return g_seven / g_zero;
}

int Crash(const std::string& how) {
    if (!pl::InstallCrashHandler(".\\Dump")) {
        return 3;
    }
    if (how == "segv") {
        Fault();
    } else if (how == "abort") {
        std::abort();
    } else if (how == "terminate") {
        std::terminate();
    } else if (how == "fpe") {
        return DivideByZero();
    } else if (how == "two-threads") {
        // Both threads fault at nearly the same moment.
        std::atomic<int> ready{0};
        auto body = [&ready] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            Fault();
        };
        pl::StartWorker("crash-a", body);
        pl::StartWorker("crash-b", body);
        for (;;) {
            ::pause();
        }
    }
    return 4;
}

int ExitWithThreads() {
    if (!pl::InstallCrashHandler(".\\Dump")) {
        return 3;
    }
    // Threads that still run (and own objects) when the process ends, as
    // the session and stream threads do at the station's exit.
    static pl::Event never(true, false);
    std::atomic<int> started{0};
    for (int i = 0; i < 4; ++i) {
        pl::StartWorker("blocked", [&started] {
            std::vector<std::string> owned(100, "data");
            started.fetch_add(1);
            never.Wait(pl::INFINITE);
        });
    }
    while (started.load() < 4) {
        std::this_thread::yield();
    }
    pl::ExitProcess(0);
}

}  // namespace

namespace {

bool RunRecorder(int argc, char** argv, int& exitCode) {
    std::FILE* script = std::fopen((std::string(argv[0]) + ".recorder").c_str(), "r");
    if (script == nullptr) {
        return false;
    }
    std::string lines[4];
    char buf[4096];
    for (std::string& line : lines) {
        if (std::fgets(buf, sizeof buf, script) != nullptr) {
            line = buf;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                line.pop_back();
            }
        }
    }
    std::fclose(script);
    std::string text;
    for (int i = 1; i < argc; ++i) {
        text += argv[i];
        text += '\n';
    }
    text += "--\n";
    if (std::FILE* record = std::fopen(lines[0].c_str(), "a")) {
        std::fputs(text.c_str(), record);
        std::fclose(record);
    }
    if (!lines[2].empty()) {
        std::fprintf(stderr, "%s\n", lines[2].c_str());
    }
    if (!lines[3].empty()) {
        std::fprintf(stdout, "%s\n", lines[3].c_str());
    }
    exitCode = std::atoi(lines[1].c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int recorderExit = 0;
    if (RunRecorder(argc, argv, recorderExit)) {
        return recorderExit;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s mode [args]\n", argv[0]);
        return 2;
    }
    std::string mode = argv[1];
    if (mode == "argv" && argc >= 3) {
        char cwd[4096];
        std::string text = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?";
        text += '\n';
        for (int i = 3; i < argc; ++i) {
            text += argv[i];
            text += '\n';
        }
        return WriteText(argv[2], text) ? 0 : 1;
    }
    if (mode == "wait") {
        for (;;) {
            ::pause();
        }
    }
    if (mode == "find-self" && argc >= 3) {
        pid_t other = pl::FindOtherProcessByExeName(pl::GetExeFileName());
        return WriteText(argv[2], std::to_string(other)) ? 0 : 1;
    }
    if (mode == "version" && argc >= 3) {
        std::string version;
        pl::GetModuleProductVersion(version);
        return WriteText(argv[2], version) ? 0 : 1;
    }
    if (mode == "crash" && argc >= 3) {
        return Crash(argv[2]);
    }
    if (mode == "exit-with-threads") {
        return ExitWithThreads();
    }
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}

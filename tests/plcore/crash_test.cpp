// Crash reports: a crashing program must leave exactly one report in
// ".\Dump" named after the local time of the crash, and still die of its
// signal; a program that ends itself with live threads must leave none.
#include "pl/crash.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <ctime>
#include <string>
#include <vector>

#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "testprog.h"

namespace {

// The sanitizers' own fatal-signal handlers would run instead of ours.
const std::vector<std::string> kEnv = {
    "ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigfpe=0:"
    "handle_sigill=0:handle_sigbus=0:detect_leaks=0"};

// Read from the same clock as the report's name: time() reads a coarser
// clock that can still show the last second when the handler's shows the next.
std::string LocalStamp() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    ::localtime_r(&ts.tv_sec, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d-%H-%M-%S", &tm);
    return buf;
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") {
                names.push_back(n);
            }
        }
        ::closedir(d);
    }
    return names;
}

TEST(CrashHandler, OneReportPerCrashNamedByLocalTime) {
    struct Case {
        const char* mode;
        int signal;
    };
    const Case cases[] = {
        {"segv", SIGSEGV}, {"abort", SIGABRT},       {"terminate", SIGABRT},
        {"fpe", SIGFPE},   {"two-threads", SIGSEGV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        qvtest::TempDir tmp;
        std::string before = LocalStamp();
        int status = qvtest::RunTestProg({"crash", c.mode}, tmp.path(), kEnv);
        std::string after = LocalStamp();

        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        std::vector<std::string> files = ListFolder(tmp.Path("Dump"));
        ASSERT_EQ(files.size(), 1u);
        const std::string& name = files[0];
        const std::string suffix = "_Crash.dmp";
        ASSERT_EQ(name.size(), 19 + suffix.size()) << name;
        EXPECT_EQ(name.substr(19), suffix);
        std::string stamp = name.substr(0, 19);
        EXPECT_LE(before, stamp);
        EXPECT_LE(stamp, after);

        auto report = qvtest::ReadFile(tmp.Path("Dump/" + name));
        ASSERT_TRUE(report);
        EXPECT_NE(report->find("signal: " + std::to_string(c.signal)), std::string::npos);
        EXPECT_NE(report->find("frames:"), std::string::npos);
        EXPECT_NE(report->find("plcore_testprog"), std::string::npos);  // from the maps
    }
}

TEST(CrashHandler, ExitProcessWithLiveThreadsLeavesNoReport) {
    qvtest::TempDir tmp;
    int status = qvtest::RunTestProg({"exit-with-threads"}, tmp.path(), kEnv);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(ListFolder(tmp.Path("Dump")).empty());
}

}  // namespace

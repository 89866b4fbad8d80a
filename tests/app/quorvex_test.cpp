// The station program's start-up as the operator meets it, in child
// processes: one copy per station whatever folder a copy runs from, the
// running copy brought to the front, exactly one copy out of two started
// together, a crash report during the settings step, a failed camera login
// ending the start with exit code 1, and "--version" touching nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "child.h"
#include "pl/path.h"
#include "pl/process.h"
#include "pl/utf8.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using apptest::IndexOf;
using apptest::Lines;
using apptest::WaitForLine;

const std::string kBusy = pl::U8(u8"当前程序即将退出：已有同类工具正在运行。");
// The driver has no version resource: version 0.0.0.0 in the title.
const char* const kMainRaised = "raised Quorvex-Mult \xE5\xA4\x96\xE5\x8F\x91 Version 0.0.0.0 ";

std::string BuildDir() {
    const char* bin = std::getenv("QV_BINARY_DIR");
    return bin != nullptr ? bin : pl::NativePath(pl::GetModuleDir()) + "/..";
}

class StartupChild : public ::testing::Test {
  protected:
    void SetUp() override {
        run_ = tmp_.Path("run");
        fs::create_directories(run_);
        ::chmod(run_.c_str(), 0700);
        record_ = tmp_.Path("record");
    }
    void TearDown() override {
        for (pid_t pid : children_) {
            apptest::Kill(pid);
        }
    }

    // A copy of `program` named `name` in the folder `folder` of the test.
    std::string CopyAs(const std::string& folder, const std::string& name,
                       const std::string& program = BuildDir() + "/tests/startup_driver") {
        fs::create_directories(tmp_.Path(folder));
        const std::string to = tmp_.Path(folder + "/" + name);
        fs::copy_file(program, to);
        // A station folder holds its secrets file: the main window's
        // sessions open their serial-number log with it.
        const std::string secrets = tmp_.Path(folder + "/station-secrets.ini");
        if (!fs::exists(secrets)) {
            fs::copy_file(
                std::string(std::getenv("QV_SOURCE_DIR") != nullptr ? std::getenv("QV_SOURCE_DIR")
                                                                    : "../..") +
                    "/config/station-secrets.ini",
                secrets);
            ::chmod(secrets.c_str(), 0600);
        }
        return to;
    }

    pid_t Start(const std::string& program, const std::string& settings,
                const std::string& record = {}) {
        std::vector<std::string> env;
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("XDG_RUNTIME_DIR=" + run_);
        // Our crash handler writes the report, not the sanitizer's.
        env.push_back("ASAN_OPTIONS=handle_segv=0:handle_abort=0:detect_leaks=0");
        const std::string workDir = fs::path(program).parent_path();
        pid_t pid =
            apptest::Spawn(program, {record.empty() ? record_ : record, settings}, workDir, env);
        children_.push_back(pid);
        return pid;
    }

    // A name no other test run uses.
    static std::string Name(const std::string& base) {
        return base + "_" + std::to_string(::getpid());
    }

    qvtest::TempDir tmp_;
    std::string run_;
    std::string record_;
    std::vector<pid_t> children_;
};

struct RaiseCase {
    const char* name;
    const char* settings;  // the first copy's settings step
    const char* ready;     // its line once it runs
    const char* raised;    // what its knock raises
};

void PrintTo(const RaiseCase& c, std::ostream* os) {
    *os << c.name;
}

class SecondCopy : public StartupChild, public ::testing::WithParamInterface<RaiseCase> {};

TEST_P(SecondCopy, FromAnotherFolderIsRefusedAfterTheBoxTheFirstIsRaised) {
    const RaiseCase& c = GetParam();
    const std::string name = Name("Quorvex");
    pid_t first = Start(CopyAs("a", name), c.settings);
    ASSERT_TRUE(WaitForLine(record_, c.ready));

    pid_t second = Start(CopyAs("b", name), "ok");
    const int status = apptest::WaitExit(second, 20000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(WaitForLine(record_, c.raised));

    const auto lines = Lines(record_);
    const int box = IndexOf(lines, "box " + name + "|" + kBusy);
    ASSERT_GE(box, 0) << "the caption is the program's file name";
    EXPECT_LT(box, IndexOf(lines, c.raised)) << "raised before the operator answered the box";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(c.ready)), 1)
        << "the second copy ran its settings step";
    EXPECT_EQ(apptest::WaitExit(first, 0), -1) << "the first copy still runs";
}

INSTANTIATE_TEST_SUITE_P(Startup, SecondCopy,
                         ::testing::Values(RaiseCase{"MainWindow", "ok", "main", kMainRaised},
                                           RaiseCase{"SettingsStep", "wait", "settings",
                                                     "raised settings"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupChild, AnotherNameOrLetterCaseIsAnotherProgram) {
    const std::string name = Name("Quorvex");
    std::string lower = name;
    lower[0] = 'q';
    // Each copy is judged while the ones before it still run.
    for (const std::string& n : {name, lower, name + "2"}) {
        SCOPED_TRACE(n);
        const std::string record = tmp_.Path(n + ".record");
        pid_t pid = Start(CopyAs(n + "-dir", n), "ok", record);
        ASSERT_TRUE(WaitForLine(record, "main"));
        EXPECT_EQ(apptest::WaitExit(pid, 0), -1);
        for (const std::string& line : Lines(record)) {
            EXPECT_EQ(line.rfind("box ", 0), std::string::npos) << line;
        }
    }
}

TEST_F(StartupChild, TwoCopiesStartedTogetherLeaveExactlyOneRunning) {
    // A walk of /proc alone lets two copies started together see each other
    // and both quit; the lock decides. Each round's runner is then killed,
    // and the next round must start as if it never ran.
    const std::string name = Name("Quorvex");
    const std::string one = CopyAs("one", name), two = CopyAs("two", name);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ::unlink(record_.c_str());
        pid_t a = Start(one, "ok");
        pid_t b = Start(two, "ok");
        ASSERT_TRUE(WaitForLine(record_, "box " + name + "|" + kBusy));
        ASSERT_TRUE(WaitForLine(record_, "main"));
        // The copy that lost quits once its box is answered: a loaded machine
        // may take more than 5 s for that, so only a minute counts as a hang.
        int statusA = -1, statusB = -1;
        for (int waited = 0; statusA == -1 && statusB == -1 && waited < 60000; waited += 10) {
            statusA = apptest::WaitExit(a, 0);
            statusB = apptest::WaitExit(b, 0);
            if (statusA == -1 && statusB == -1) {
                ::usleep(10 * 1000);
            }
        }
        const bool aRuns = statusA == -1, bRuns = statusB == -1;
        EXPECT_NE(aRuns, bRuns) << "exactly one copy runs";
        const int ended = aRuns ? statusB : statusA;
        EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
        auto lines = Lines(record_);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("settings")), 1);
        apptest::Kill(aRuns ? a : b);
    }
}

TEST_F(StartupChild, CrashInTheSettingsStepLeavesExactlyOneReport) {
    pid_t pid = Start(CopyAs("station", Name("Quorvex")), "segv");
    const int status = apptest::WaitExit(pid, 20000);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    ASSERT_TRUE(fs::is_directory(tmp_.Path("station/Dump")));
    std::vector<std::string> reports;
    for (const auto& entry : fs::directory_iterator(tmp_.Path("station/Dump"))) {
        reports.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].size(), std::string("2026-01-01-00-00-00_Crash.dmp").size()) << reports[0];
    EXPECT_NE(reports[0].find("_Crash.dmp"), std::string::npos);
}

TEST_F(StartupChild, ProgramFolderGbkCannotHoldIsRefused) {
    // Every path of the station is built in GBK; a folder whose name GBK
    // cannot write would give paths with "?" in them.
    const std::string folder = "station-\xF0\x9F\x98\x80";  // an emoji
    pid_t pid = Start(CopyAs(folder, Name("Quorvex")), "ok");
    const int status = apptest::WaitExit(pid, 20000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const auto lines = Lines(record_);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("GBK"), std::string::npos) << lines[0];
    EXPECT_FALSE(fs::exists(tmp_.Path(folder + "/Pelmora_log")));
}

TEST_F(StartupChild, VersionPrintsAndTouchesNothing) {
    // No display at all: a window would end the program with an error.
    const std::string program = CopyAs("station", Name("Quorvex"), BuildDir() + "/bin/Quorvex");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        ::setenv("XDG_RUNTIME_DIR", run_.c_str(), 1);
        if (::chdir(tmp_.path().c_str()) != 0) {
            ::_exit(126);
        }
        ::execl(program.c_str(), program.c_str(), "--version", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string output;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) {
        output.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_EQ(output, "Quorvex 1.0.0.1\n" + pl::U8(u8"程序目录: ") + tmp_.Path("station") + "\n");
    EXPECT_FALSE(fs::exists(tmp_.Path("station/Pelmora_log")));
    EXPECT_FALSE(fs::exists(tmp_.Path("Dump")));
    EXPECT_TRUE(fs::is_empty(run_)) << "no lock file";
}

}  // namespace

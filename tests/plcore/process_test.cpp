// Single-instance detection, the instance beacon and launching programs.
#include "pl/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "pl/path.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "testprog.h"

namespace {

namespace fs = std::filesystem;

std::string CopyTestProg(const qvtest::TempDir& tmp, const std::string& folder,
                         const std::string& name) {
    fs::create_directories(tmp.Path(folder));
    std::string to = tmp.Path(folder + "/" + name);
    fs::copy_file(qvtest::TestProgPath(), to);
    return to;
}

// A running copy of the helper, killed at the end of the test.
struct Running {
    pid_t pid = -1;
    explicit Running(const std::string& program) { pid = pl::Launch(program, {"wait"}); }
    ~Running() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
        }
    }
};

TEST(FindOtherProcess, SameFileNameInAnotherFolderOnly) {
    // The station refuses to start when a program of the same file name
    // runs, from whatever folder; another name or another letter case is
    // another program.
    qvtest::TempDir tmp;
    const std::string name = "qvprobe" + std::to_string(::getpid());
    std::string upper = name;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    Running first(CopyTestProg(tmp, "a", name));
    ASSERT_GT(first.pid, 0);

    EXPECT_EQ(pl::FindOtherProcessByExeName(name), first.pid);
    EXPECT_EQ(pl::FindOtherProcessByExeName(upper), 0);

    struct Case {
        const char* folder;
        std::string file;
        pid_t expected;
    };
    const Case cases[] = {
        {"b", name, first.pid},  // the same name in another folder
        {"c", upper, 0},         // another letter case
        {"d", "other" + name, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string program = CopyTestProg(tmp, c.folder, c.file);
        std::string out = tmp.Path(std::string(c.folder) + ".out");
        int status = qvtest::RunProgram(program, {"find-self", out}, tmp.path());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(qvtest::ReadFile(out).value_or("?"), std::to_string(c.expected));
    }
    // A copy alone finds nobody: it never reports itself.
    ::kill(first.pid, SIGKILL);
    first.pid = -1;
    std::string out = tmp.Path("alone.out");
    qvtest::RunProgram(tmp.Path("b/" + name), {"find-self", out}, tmp.path());
    // The killed copy may linger as a zombie of the reaper for a moment; a
    // zombie has no executable left and does not count.
    EXPECT_EQ(qvtest::ReadFile(out).value_or("?"), "0");
}

TEST(InstanceBeacon, OtherUserIsRefused) {
    // Anyone may connect to an abstract socket: the beacon must ignore a
    // peer of another user id.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to another user";
    }
    int knocks = 0;
    std::mutex m;
    pl::InstanceBeacon beacon;
    ASSERT_TRUE(beacon.Start([&] {
        std::lock_guard<std::mutex> lock(m);
        ++knocks;
    }));
    const pid_t self = ::getpid();
    const std::string exe = pl::GetExeFileName();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        ::_exit(pl::InstanceBeacon::Knock(self, exe) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the other user was heard";
    // The refused connection was handled before this one (one serving
    // thread, in order), so the count is final once we are heard.
    EXPECT_TRUE(pl::InstanceBeacon::Knock(self, exe));
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(knocks, 1);
}

TEST(Launch, MissingProgramFails) {
    EXPECT_LT(pl::Launch("no-such-program.exe", {}), 0);
    EXPECT_LT(pl::Launch("", {}), 0);
}

}  // namespace

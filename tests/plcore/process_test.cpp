// Single-instance detection, the instance beacon and launching programs.
#include "pl/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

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

// True once the process has let go of its executable (exited, or a zombie),
// within ten seconds.
bool ExecutableReleased(pid_t pid) {
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        char target[16];
        if (::readlink(exe.c_str(), target, sizeof target) < 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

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
    const pid_t killed = first.pid;
    ::kill(killed, SIGKILL);
    first.pid = -1;
    // The kill takes effect when the copy next runs, which on a loaded
    // machine can be after the search; it may then linger as a zombie of the
    // reaper for a moment, and a zombie has no executable left and does not
    // count.
    ASSERT_TRUE(ExecutableReleased(killed));
    std::string out = tmp.Path("alone.out");
    qvtest::RunProgram(tmp.Path("b/" + name), {"find-self", out}, tmp.path());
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

// Two copies started in the same moment each see the other in /proc; the
// lock must let exactly one of them run. Children are forked together,
// released at once through one pipe and keep what they got until all tried.
TEST(InstanceLock, CopiesStartedTogetherLeaveExactlyOneRunning) {
    qvtest::TempDir tmp;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        int go[2], hold[2], tried[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(hold), 0);
        ASSERT_EQ(::pipe(tried), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < 6; ++i) {
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(go[1]);
                ::close(hold[1]);
                char c;
                (void)!::read(go[0], &c, 1);  // returns when the parent closes
                pl::InstanceLock lock;
                auto result = lock.Acquire("qvcopy", tmp.path());
                (void)!::write(tried[1], "t", 1);
                (void)!::read(hold[0], &c, 1);
                ::_exit(static_cast<int>(result));
            }
            children.push_back(pid);
        }
        ::close(go[0]);
        ::close(hold[0]);
        ::close(tried[1]);
        ::close(go[1]);
        for (size_t n = 0; n < children.size(); ++n) {  // every child has tried
            char c;
            ASSERT_EQ(::read(tried[0], &c, 1), 1);
        }
        ::close(tried[0]);
        ::close(hold[1]);
        int acquired = 0, held = 0;
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            int code = WEXITSTATUS(status);
            acquired += code == static_cast<int>(pl::InstanceLock::Result::Acquired);
            held += code == static_cast<int>(pl::InstanceLock::Result::Held);
        }
        EXPECT_EQ(acquired, 1);
        EXPECT_EQ(held, 5);
    }
}

TEST(InstanceLock, NameDecidesAndAKilledHolderBlocksNothing) {
    qvtest::TempDir tmp;
    // A holder in another process, killed later without any clean-up.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        pl::InstanceLock lock;
        char c = static_cast<char>(lock.Acquire("Quorvex", tmp.path()));
        (void)!::write(ready[1], &c, 1);
        for (;;) {
            ::pause();
        }
    }
    char got = -1;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    ASSERT_EQ(got, static_cast<char>(pl::InstanceLock::Result::Acquired));

    struct Case {
        const char* name;
        pl::InstanceLock::Result expected;
    };
    const Case cases[] = {
        {"Quorvex", pl::InstanceLock::Result::Held},
        {"quorvex", pl::InstanceLock::Result::Acquired},  // another letter case
        {"Quorvex2", pl::InstanceLock::Result::Acquired},
        {"", pl::InstanceLock::Result::Unavailable},
        {"../Quorvex", pl::InstanceLock::Result::Unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pl::InstanceLock lock;
        EXPECT_EQ(lock.Acquire(c.name, tmp.path()), c.expected);
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    pl::InstanceLock after;
    EXPECT_EQ(after.Acquire("Quorvex", tmp.path()), pl::InstanceLock::Result::Acquired);
    // Within one process a second lock object is a second copy as well.
    pl::InstanceLock again;
    EXPECT_EQ(again.Acquire("Quorvex", tmp.path()), pl::InstanceLock::Result::Held);
    after.Release();
    EXPECT_EQ(again.Acquire("Quorvex", tmp.path()), pl::InstanceLock::Result::Acquired);
}

TEST(InstanceLock, PlantedLinkOrFifoIsNeverOpened) {
    // Someone who can write the folder must not make us open (and create or
    // lock) another file through a link, nor hang us on a FIFO.
    qvtest::TempDir tmp;
    const std::string target = tmp.Path("victim");
    ASSERT_EQ(::symlink(target.c_str(), tmp.Path("linked.instance").c_str()), 0);
    ASSERT_EQ(::mkfifo(tmp.Path("fifo.instance").c_str(), 0600), 0);
    for (const char* name : {"linked", "fifo"}) {
        SCOPED_TRACE(name);
        pl::InstanceLock lock;
        std::string why;
        EXPECT_EQ(lock.Acquire(name, tmp.path(), &why), pl::InstanceLock::Result::Unavailable);
        EXPECT_FALSE(why.empty());
    }
    EXPECT_FALSE(fs::exists(target));
}

TEST(InstanceLock, RuntimeFolderFromTheEnvironmentOnlyWhenPrivate) {
    qvtest::TempDir tmp;
    const std::string good = tmp.Path("good"), open = tmp.Path("open");
    fs::create_directories(good);
    fs::create_directories(open);
    ::chmod(good.c_str(), 0700);
    ::chmod(open.c_str(), 0777);
    const std::string fallback = "/tmp/quorvex-" + std::to_string(::getuid());
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedText = saved != nullptr ? saved : "";
    struct Case {
        const char* name;
        std::string value;
        std::string expected;
    };
    const Case cases[] = {
        {"private folder", good, good},
        {"world-writable folder", open, fallback},
        {"relative path", "run/user", fallback},
        {"missing folder", tmp.Path("none"), fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("XDG_RUNTIME_DIR", c.value.c_str(), 1);
        EXPECT_EQ(pl::GetUserRuntimeDir(), c.expected);
    }
    if (saved != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", savedText.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    struct stat st {};
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(Launch, MissingProgramFails) {
    EXPECT_LT(pl::Launch("no-such-program.exe", {}), 0);
    EXPECT_LT(pl::Launch("", {}), 0);
}

}  // namespace

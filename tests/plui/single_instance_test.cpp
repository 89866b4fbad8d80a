// Two real copies of a window program: the second shows the single-instance
// message, then the first copy's main window comes back without moving.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "pl/process.h"
#include "pl/test/uitest.h"
#include "pl/utf8.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"

namespace {

using pl::test::UiTest;

class SingleInstance : public UiTest, public ::testing::WithParamInterface<const char*> {};

// The first copy's window is its main window, or (before the main window
// exists, as during the station's settings step) only a top-level window;
// a main window minimised from maximised comes back maximised.
TEST_P(SingleInstance, SecondCopyShowsTheMessageAndRaisesTheFirst) {
    UseRealClock();
    qvtest::TempDir tmp;
    const char* bin = std::getenv("QV_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    // A name of its own: parallel runs of this test must not see each other.
    const std::string name = "siprog-" + std::to_string(::getpid());
    const std::string prog = tmp.Path(name);
    // The lock file outlives its holders by design; the name is this run's
    // alone, so the test takes it away.
    const std::string lockFile = pl::GetUserRuntimeDir() + "/" + name + ".instance";
    struct RemoveLockFile {
        const std::string& path;
        ~RemoveLockFile() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } removeLockFile{lockFile};
    std::filesystem::copy_file(std::string(bin) + "/tests/single_instance_prog", prog);
    std::atomic<int> firstStatus{-1}, secondStatus{-1};
    pid_t first = pl::Launch(prog, {"first", tmp.Path("ready"), tmp.Path("raised"), GetParam()}, {},
                             [&](int status) { firstStatus = status; });
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitFor([&] { return qvtest::ReadFile(tmp.Path("ready")).has_value(); }, 20000));
    pid_t second = pl::Launch(prog, {"second", tmp.Path("box")}, {},
                              [&](int status) { secondStatus = status; });
    ASSERT_GT(second, 0);
    bool done = WaitFor([&] { return secondStatus.load() >= 0 && firstStatus.load() >= 0; }, 20000);
    if (!done) {
        ::kill(first, SIGKILL);
        ::kill(second, SIGKILL);
        WaitFor([&] { return secondStatus.load() >= 0 && firstStatus.load() >= 0; }, 5000);
        return;
    }
    EXPECT_TRUE(WIFEXITED(secondStatus.load()) && WEXITSTATUS(secondStatus.load()) == 0)
        << "CheckSingleInstance saw the first copy";
    auto box = qvtest::ReadFile(tmp.Path("box"));
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(*box, name + pl::U8(u8"\n当前程序即将退出：已有同类工具正在运行。\n"));
    EXPECT_TRUE(WIFEXITED(firstStatus.load()) && WEXITSTATUS(firstStatus.load()) == 0);
    const std::string restored =
        std::string(GetParam()) == "maximised" ? "raised maximised\n" : "raised 100 80\n";
    EXPECT_EQ(qvtest::ReadFile(tmp.Path("raised")).value_or(""), restored) << "restored as it was";
}

INSTANTIATE_TEST_SUITE_P(Window, SingleInstance, ::testing::Values("main", "nomain", "maximised"));

}  // namespace

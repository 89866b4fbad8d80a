// LaunchCaptured: a real child's exit status and its first output bytes,
// through the argument recorder of plcore_testprog started under another
// name.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <future>
#include <memory>

#include "pl/process.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "testprog.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class LaunchCaptureTest : public ::testing::Test {
  protected:
    // A link "<tmp>/tool" to the helper, scripted to exit with `status`.
    std::string Recorder(int status, const std::string& errLine, const std::string& outLine) {
        const std::string link = tmp_.Path("tool");
        ::unlink(link.c_str());
        EXPECT_EQ(::symlink(qvtest::TestProgPath().c_str(), link.c_str()), 0);
        EXPECT_TRUE(qvtest::WriteFile(link + ".recorder", tmp_.Path("record") + "\n" +
                                                              std::to_string(status) + "\n" +
                                                              errLine + "\n" + outLine + "\n"));
        return link;
    }
    pl::LaunchOutput Run(const std::string& program, const std::vector<std::string>& args,
                         std::size_t maxBytes) {
        std::promise<pl::LaunchOutput> done;
        const pid_t pid = pl::LaunchCaptured(program, args, maxBytes,
                                             [&](const pl::LaunchOutput& o) { done.set_value(o); });
        EXPECT_GT(pid, 0);
        return done.get_future().get();
    }
    qvtest::TempDir tmp_;
};

TEST_F(LaunchCaptureTest, StatusOutputAndArgumentsEachWhole) {
    const std::string tool = Recorder(10, "Error: unknown connection 'x'.", "out line");
    const pl::LaunchOutput o = Run(tool, {"a b", "$(touch pwned)", ""}, 4096);
    ASSERT_TRUE(WIFEXITED(o.status));
    EXPECT_EQ(WEXITSTATUS(o.status), 10);
    EXPECT_EQ(o.err, "Error: unknown connection 'x'.\n");
    EXPECT_EQ(pl::FirstLine(o.err), "Error: unknown connection 'x'.");
    EXPECT_EQ(o.out, "out line\n");
    EXPECT_EQ(qvtest::ReadFile(tmp_.Path("record")), "a b\n$(touch pwned)\n\n--\n");
    EXPECT_FALSE(qvtest::ReadFile(tmp_.Path("pwned")).has_value());
}

TEST_F(LaunchCaptureTest, OutputBeyondTheBoundIsDropped) {
    const std::string tool = Recorder(0, std::string(3000, 'e'), std::string(3000, 'o'));
    const pl::LaunchOutput o = Run(tool, {}, 100);
    EXPECT_EQ(o.err, std::string(100, 'e'));
    EXPECT_EQ(o.out, std::string(100, 'o'));
    EXPECT_EQ(WEXITSTATUS(o.status), 0);
}

// A descriptor opened without O_CLOEXEC (as some libraries do) stays with
// the station: the started program sees only its standard three.
TEST_F(LaunchCaptureTest, AProgramGetsNoDescriptorBeyondTheStandardOnes) {
    const int open = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(open, 0);
    const int inherited = ::fcntl(open, F_DUPFD, 200);
    ::close(open);
    ASSERT_GE(inherited, 200);
    const pl::LaunchOutput o = Run("/bin/ls", {"/proc/self/fd"}, 4096);
    ::close(inherited);
    ASSERT_TRUE(WIFEXITED(o.status));
    EXPECT_EQ(WEXITSTATUS(o.status), 0);
    EXPECT_THAT(o.out, HasSubstr("0\n1\n2\n"));
    EXPECT_THAT(o.out, Not(HasSubstr(std::to_string(inherited))));
}

// A program that leaves a helper holding its output (or is killed at a
// time-out while one does) is still reported once it has ended, with what
// it wrote, and reaped.
TEST_F(LaunchCaptureTest, AHelperLeftHoldingTheOutputDoesNotHoldTheResult) {
    auto done = std::make_shared<std::promise<pl::LaunchOutput>>();
    const pid_t pid =
        pl::LaunchCaptured("/bin/sh", {"-c", "sleep 600 & echo started; exit 3"}, 4096,
                           [done](const pl::LaunchOutput& o) { done->set_value(o); });
    ASSERT_GT(pid, 0);
    std::future<pl::LaunchOutput> result = done->get_future();
    const bool reported = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    ::kill(-pid, SIGKILL);  // the helper shares the program's process group
    ASSERT_TRUE(reported) << "the result waited for the helper";
    const pl::LaunchOutput o = result.get();
    ASSERT_TRUE(WIFEXITED(o.status));
    EXPECT_EQ(WEXITSTATUS(o.status), 3);
    EXPECT_EQ(o.out, "started\n");
    EXPECT_EQ(::kill(pid, 0), -1);  // reaped, not left a zombie
}

TEST_F(LaunchCaptureTest, MissingProgramIsRefusedAtOnce) {
    EXPECT_LT(pl::LaunchCaptured(tmp_.Path("none"), {}, 10, [](const pl::LaunchOutput&) {}), 0);
    EXPECT_EQ(pl::FirstLine("one\r\ntwo"), "one");
    EXPECT_EQ(pl::FirstLine(""), "");
}

}  // namespace

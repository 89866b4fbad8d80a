// LaunchCaptured: a real child's exit status and its first output bytes,
// through the argument recorder of plcore_testprog started under another
// name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

#include "pl/process.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "testprog.h"

namespace {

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

TEST_F(LaunchCaptureTest, MissingProgramIsRefusedAtOnce) {
    EXPECT_LT(pl::LaunchCaptured(tmp_.Path("none"), {}, 10, [](const pl::LaunchOutput&) {}), 0);
    EXPECT_EQ(pl::FirstLine("one\r\ntwo"), "one");
    EXPECT_EQ(pl::FirstLine(""), "");
}

}  // namespace

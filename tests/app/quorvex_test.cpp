// The station program as the start command runs it: it prints its version
// and program folder, leaves one line in the day's main log and exits 0.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "pl/path.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs `program` in `workDir`; stdout and stderr go to `output`.
int RunProgram(const std::string& program, const std::string& workDir, std::string& output) {
    int out[2];
    if (::pipe(out) != 0) {
        return -1;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        if (::chdir(workDir.c_str()) != 0) {
            ::_exit(126);
        }
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) {
        output.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Copies run under a name of their own: two copies named Quorvex running at
// once (tests in parallel) would stop the second one as a second instance.
std::string UniqueName() {
    return "Quorvex-" + std::to_string(::getpid());
}

std::string Today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

TEST(Quorvex, StartsPrintsVersionAndFolderAndLogsOneLine) {
    // A copy in a folder of its own: that folder is its program folder.
    qvtest::TempDir tmp;
    fs::create_directories(tmp.Path("station"));
    const std::string program = tmp.Path("station/" + UniqueName());
    fs::copy_file(pl::NativePath(pl::GetModuleDir()) + "/../bin/Quorvex", program);

    const std::string before = Today();
    std::string output;
    int status = RunProgram(program, tmp.path(), output);
    const std::string after = Today();
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("Quorvex 1.0.0.1\n"), std::string::npos) << output;
    EXPECT_NE(output.find(tmp.Path("station") + "\n"), std::string::npos) << output;

    std::string log =
        qvtest::ReadFile(tmp.Path("station/Pelmora_log/" + before + ".log"))
            .value_or(
                qvtest::ReadFile(tmp.Path("station/Pelmora_log/" + after + ".log")).value_or(""));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.find("\r\n"), log.size() - 2) << qvtest::DescribeGbk(log);  // one line
    EXPECT_NE(log.find("Quorvex 启动 = 版本 1.0.0.1"), std::string::npos)
        << qvtest::DescribeGbk(log);
    EXPECT_FALSE(fs::exists(tmp.Path("Dump")));  // no crash at a normal exit
}

TEST(Quorvex, RefusesAFolderNameGbkCannotHold) {
    // Every path of the station is built in GBK; a folder whose name GBK
    // cannot write would give paths with "?" in them.
    qvtest::TempDir tmp;
    const std::string folder = tmp.Path("station-\xF0\x9F\x98\x80");  // an emoji
    fs::create_directories(folder);
    const std::string program = folder + "/" + UniqueName();
    fs::copy_file(pl::NativePath(pl::GetModuleDir()) + "/../bin/Quorvex", program);
    std::string output;
    int status = RunProgram(program, tmp.path(), output);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(output.find("GBK"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(folder + "/Pelmora_log"));
}

}  // namespace

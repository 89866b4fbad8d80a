// Closing the station program by its close box, in a child process: the
// close banner, the device search stopped through the panel, every preview
// window stopped and then its player, [NewParam] deviceSonType "0", the last
// log line, and the process ending with exit code 0 without a crash report
// while the device manager's search thread still runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qvtest/files.h"
#include "qvtest/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Splits text on eol and returns just the terminated lines: "a\nb" gives {"a"}, because the loop
// stops once no further eol is found. Two terminators in a row give an empty string between them,
// and start moves on by the whole length of eol, so "\r\n" leaves no stray character.
std::vector<std::string> Lines(const std::string& text, const char* eol) {
    std::vector<std::string> lines;
    const std::size_t n = std::strlen(eol);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(eol, start)) != std::string::npos; start = end + n) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

TEST(ProgramClose, CloseBoxEndsTheProcessInTheStationsExitOrder) {
    qvtest::TempDir tmp;
    // The fallback directories are relative, so they are used for copying here, before the child
    // changes its directory.
    const std::string bin =
        std::getenv("QV_BINARY_DIR") != nullptr ? std::getenv("QV_BINARY_DIR") : "build/default";
    const std::string src =
        std::getenv("QV_SOURCE_DIR") != nullptr ? std::getenv("QV_SOURCE_DIR") : ".";
    const std::string station = tmp.Path("station");
    fs::create_directories(station);
    const std::string program = station + "/Quorvex_close_" + std::to_string(::getpid());
    fs::copy_file(bin + "/tests/close_driver", program);
    fs::copy_file(src + "/config/station-secrets.ini", station + "/station-secrets.ini");
    ::chmod((station + "/station-secrets.ini").c_str(), 0600);
    // deviceSonType starts at 4, so the 0 read back at the end must have been written by the run.
    // ShowUserCtrl=1 gives the window the panel whose stop is expected first.
    ASSERT_TRUE(qvtest::WriteFile(station + "/Quorvex.ini",
                                  "[MultChannelSettings]\r\nShowUserCtrl=1\r\n"
                                  "[NewParam]\r\ndeviceSonType=4\r\n"));
    const std::string run = tmp.Path("run");
    fs::create_directories(run);
    ::chmod(run.c_str(), 0700);
    const std::string record = tmp.Path("record");

    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        ::setenv("ASAN_OPTIONS", "handle_segv=0:handle_abort=0:detect_leaks=0", 1);
        // Exit codes 126 and 127 tell a failed chdir from a failed exec, and both fail the exit
        // code check below. _exit leaves without running the exit handlers the child inherited
        // from the test program.
        if (::chdir(station.c_str()) != 0) {
            ::_exit(126);
        }
        ::execl(program.c_str(), program.c_str(), record.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // Up to 6000 polls of 10 ms, about a minute. WNOHANG returns 0 while the child runs; pid set
    // to 0 marks it as already reaped.
    for (int waited = 0; waited < 60000; waited += 10) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = 0;
            break;
        }
        ::usleep(10 * 1000);
    }
    // A child still running is killed and then waited for without WNOHANG, so neither a process
    // nor a zombie outlives the test.
    if (pid != 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        FAIL() << "the program did not end";
    }
    // The exit code means something only after a normal exit; death by a signal stops the test
    // here with the raw status.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(station + "/Dump")) << "a crash report";

    // The layout's calls aside: the stops, in order.
    std::vector<std::string> want = {"panel StopDeviceThreads"};
    // Two separate loops, because all four refreshes stop before the first player does.
    for (int i = 0; i < 4; ++i) {
        want.push_back("cell " + std::to_string(i) + " StopRefresh");
    }
    for (int i = 0; i < 4; ++i) {
        want.push_back("cell " + std::to_string(i) + " StopPlayer");
    }
    std::vector<std::string> trace = Lines(qvtest::ReadFile(record).value_or(""), "\n");
    // The driver writes "main" just before it posts WM_CLOSE. An unreadable record becomes empty
    // text and fails here.
    ASSERT_NE(std::find(trace.begin(), trace.end(), "main"), trace.end());
    std::vector<std::string> stops;
    for (const std::string& line : trace) {
        if (line.find("Stop") != std::string::npos) {
            stops.push_back(line);
        }
    }
    EXPECT_EQ(stops, want);

    const std::string ini = qvtest::ReadFile(station + "/Quorvex.ini").value_or("");
    EXPECT_NE(ini.find("deviceSonType=0"), std::string::npos) << ini;

    std::vector<std::string> log;
    for (const auto& entry : fs::directory_iterator(station + "/Pelmora_log")) {
        if (entry.is_regular_file()) {
            for (std::string& line : Lines(qvtest::ReadFile(entry.path()).value_or(""), "\r\n")) {
                // Cuts the 22 bytes before the message text; a shorter line is kept whole.
                log.push_back(line.size() >= 22 ? line.substr(22) : line);
            }
        }
    }
    const std::string amps(51, '&');
    const auto first = std::find(log.begin(), log.end(), amps);
    ASSERT_NE(first, log.end());
    // Four entries from the first banner line on are needed before first + 1 to first + 3 may be
    // read.
    ASSERT_GE(log.end() - first, 4);
    EXPECT_EQ(*(first + 1), "&& Quorvex-Mult Close");
    EXPECT_EQ(*(first + 2), amps);
    // Escaped bytes keep the comparison independent of this source file's own encoding.
    EXPECT_EQ(
        *(first + 3),
        "\xCD\xCB\xB3\xF6\xB9\xA4\xBE\xDF = \xBF\xAA\xCA\xBC\xBF\xAA\xB1\xD5\xB9\xA4\xBE\xDF");
    EXPECT_EQ(log.back(), "\xC7\xBF\xD6\xC6\xCD\xCB\xB3\xF6\xB9\xA4\xBE\xDF...");
}

}  // namespace

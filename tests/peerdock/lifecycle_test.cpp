// Start and stop any number of times without leaking a thread or a byte
// (ASan checks the bytes at exit), failures at every start step undone, and
// a host that loads, starts, stops and unloads the shared library in a loop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "local_tcp.h"
#include "ltcp_client.h"
#include "media_fixture.h"
#include "p2pinfo.h"
#include "pd_alloc.h"
#include "pd_test_util.h"
#include "peerdock.h"
#include "soup.h"

namespace {

P2PDeviceRecord MakeRecord() {
    P2PDeviceRecord record;
    std::memset(&record, 0, sizeof(record));
    std::snprintf(record.SerialNo, sizeof(record.SerialNo), "LIFE0001");
    record.MaxCh = 2;
    return record;
}

class LifecycleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PdLocalTcpSetPortForTest(0);
        P2PInfoResetForTest();
        P2PInfoSetDirForTest(dir_.path().c_str());
        P2PSDKSetLogLevel(0);
    }
    void TearDown() override {
        PdAllocFailNth(0);
        PdTestFailSoupInitStep(0);
        P2PSDKDeinit();
        P2PSDKSetLogLevel(6);
        P2PInfoSetDirForTest(nullptr);
        P2PInfoResetForTest();
    }
    pdtest::TempDir dir_;
};

TEST_F(LifecycleTest, HundredStartStopCyclesLeaveNoThread) {
    int threads = pdtest::BaselineThreads();
    P2PDeviceRecord record = MakeRecord();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(P2PSDKInit(&record), 0) << "cycle " << i;
        ASSERT_EQ(P2PSDKSetCamDes(1, "cam"), 0);
        ASSERT_EQ(P2PSDKDeinit(), 0) << "cycle " << i;
        ASSERT_EQ(pdtest::SettledThreads(threads), threads) << "cycle " << i;
    }
    EXPECT_EQ(P2PSDKDeinit(), -1);
}

// The start used to leave the listener and the cloud session running on a
// freed object when a later step failed; each step now undoes the earlier
// ones, and the next start works.
TEST_F(LifecycleTest, FailureAtEachStartStepIsUndone) {
    int threads = pdtest::BaselineThreads();
    P2PDeviceRecord record = MakeRecord();
    for (int step : {2, 5, 6}) {
        SCOPED_TRACE("step " + std::to_string(step));
        PdTestFailSoupInitStep(step);
        P2PSDKSetLogLevel(3);
        {
            pdtest::LogCapture log;
            EXPECT_EQ(P2PSDKInit(&record), -1);
            auto lines = log.Lines();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), "[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] P2PSDK--->Soup init err");
        }
        P2PSDKSetLogLevel(0);
        EXPECT_EQ(pdtest::SettledThreads(threads), threads);
        EXPECT_EQ(P2PSDKSetCamDes(0, "x"), -1) << "not started after a failed start";
        EXPECT_EQ(P2PSDKDeinit(), -1);
        ASSERT_EQ(P2PSDKInit(&record), 0);
        ASSERT_EQ(P2PSDKDeinit(), 0);
    }
}

// Every allocation of a start fails in turn: the start either works or
// fails cleanly, and the library starts again afterwards (leaks would show
// under ASan at exit).
TEST_F(LifecycleTest, AllocationFailureAnywhereInTheStartIsSurvived) {
    P2PDeviceRecord record = MakeRecord();
    int failed = 0;
    for (long nth = 1; nth < 200; ++nth) {
        PdAllocFailNth(nth);
        int32_t result = P2PSDKInit(&record);
        bool fault_hit = PdAllocFailNthLeft() == 0;
        PdAllocFailNth(0);
        if (result == 0) {
            ASSERT_EQ(P2PSDKDeinit(), 0);
        } else {
            ++failed;
        }
        ASSERT_EQ(P2PSDKInit(&record), 0) << "after failing allocation " << nth;
        ASSERT_EQ(P2PSDKDeinit(), 0);
        if (!fault_hit) {
            break;  // the start needs fewer allocations than nth
        }
    }
    EXPECT_GT(failed, 0);
}

// A host program loads the shared library by absolute path, starts, stops
// and unloads it 20 times; it exits 0 only when no thread is left and the
// library is unmapped.
TEST_F(LifecycleTest, HostProgramCyclesLoadStartStopUnload) {
    std::string host = PD_PDHOST_PATH;
    std::string record_file = dir_.Path("calls.txt");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(dir_.path().c_str()) != 0) {
            _exit(126);
        }
        setenv("P2PSDK_LOCALTCP_PORT", "0", 1);  // never the real port in a test
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        execl(host.c_str(), host.c_str(), "--cycles", "20", "--loglevel", "7", "--record",
              record_file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(pdtest::ReadFile(dir_.Path("p2p.info")).find("\"SDK_VERSION\":\"0.6.4\""),
              std::string::npos);
}

// The host program's record file holds one line per callback whatever a
// peer writes: a user name or pan/tilt text with line ends (character
// references in the XML) used to add lines of the peer's making, a forged
// accepted login among them.
TEST_F(LifecycleTest, HostProgramRecordLinesCannotBeForgedByPeers) {
    std::string host = PD_PDHOST_PATH;
    {
        std::FILE* settings = std::fopen(dir_.Path("host.conf").c_str(), "w");
        ASSERT_NE(settings, nullptr);
        std::fputs("AuthUser=admin\n", settings);
        std::fclose(settings);
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(dir_.path().c_str()) != 0) {
            _exit(126);
        }
        setenv("P2PSDK_LOCALTCP_PORT", "0", 1);
        setenv("PDHOST_AUTH_PASSWORD", "secret", 1);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        execl(host.c_str(), host.c_str(), "--settings", "host.conf", "--record", "calls.txt",
              "--loglevel", "0", "--run-ms", "-1", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The local service's port, from the host's status file.
    const std::string key = "\"LocalTcpListenPort\":\"";
    uint16_t port = 0;
    pdtest::WaitUntil(
        [&] {
            std::string info = pdtest::ReadFile(dir_.Path("p2p.info"));
            size_t at = info.find(key);
            port = at == std::string::npos
                       ? 0
                       : static_cast<uint16_t>(std::atoi(info.c_str() + at + key.size()));
            return port != 0;
        },
        10000);
    pdclient::LtcpClient client;
    bool connected = port != 0 && client.Connect("127.0.0.1", port);
    std::string refused;
    std::string accepted;
    std::string ptz;
    if (connected) {
        refused = client.Call(
            "<SOUP version=\"1.0\"><auth usr=\"x&#10;OnAuth usr=admin result=0\" "
            "psw=\"wrong\"/></SOUP>");
        accepted = client.Call(pdclient::AuthRequest("admin", "secret"));
        ptz = client.Call(
            "<SOUP version=\"1.0\"><ptz chl=\"0&#13;&#10;OnPtzCtrl chl=9\" act=\"up\" "
            "param1=\"1\" param2=\"2\" ticket=\"t\"/></SOUP>");
        client.Close();
    }
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(connected) << "the host's local service never came up";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(refused.find("error=\"2\""), std::string::npos) << refused;
    EXPECT_NE(accepted.find("error=\"0\""), std::string::npos) << accepted;
    EXPECT_NE(ptz.find("<ptz error=\"0\" ticket=\"t\"/>"), std::string::npos) << ptz;

    std::vector<std::string> lines;
    std::string text = pdtest::ReadFile(dir_.Path("calls.txt"));
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        if (line.rfind("OnAuth", 0) == 0 || line.rfind("OnPtzCtrl", 0) == 0) {
            lines.push_back(line);
        }
        start = end == std::string::npos ? text.size() : end + 1;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "OnAuth usr=x\\x0AOnAuth usr=admin result=0 result=-1",
                         "OnAuth usr=admin result=0",
                         "OnPtzCtrl chl=0\\x0D\\x0AOnPtzCtrl chl=9 act=up param1=1 param2=2",
                     }));
}

// Runs the host program in the test's folder with its output thrown away:
// its exit status, or -1.
int RunHostProgram(const std::string& dir, const std::vector<std::string>& args) {
    std::string host = PD_PDHOST_PATH;
    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        setenv("P2PSDK_LOCALTCP_PORT", "0", 1);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        std::vector<char*> argv = {host.data()};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(host.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// The host program's options are read strictly, before the library starts:
// a cloud port past 65535 (the library took it modulo 65536), a --talk
// answer of another word, a count that is no whole number or beyond its
// bound, and a password file that cannot be read (which left every login
// refused while the run "went well") are usage errors.
TEST_F(LifecycleTest, HostProgramRefusesBadOptions) {
    const std::string settings = dir_.Path("host.conf");
    {
        std::FILE* f = std::fopen(settings.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "AuthUser=admin\nAuthPasswordFile=%s\n", dir_.Path("missing").c_str());
        std::fclose(f);
    }
    const std::vector<std::vector<std::string>> cases = {
        {"--server", "127.0.0.1:99999"},
        {"--server", "127.0.0.1:0"},
        {"--talk", "okay"},
        {"--rec-search", "10x"},
        {"--rec-search", "2000000000"},
        {"--cycles", "2x"},
        {"--run-ms", "-5"},
        {"--settings", settings},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        EXPECT_EQ(RunHostProgram(dir_.path(), args), 2);
    }
    // The good forms still run.
    EXPECT_EQ(RunHostProgram(dir_.path(), {"--server", "127.0.0.1:9", "--talk", "failed",
                                           "--rec-search", "3", "--run-ms", "0"}),
              0);
}

// The stop on the host's thread ends a session with a live stream and an
// open talk: each context is closed once before P2PSDKDeinit returns, and
// no callback comes after it, whatever the peer still sends.
class StopCallbacksTest : public pdtest::MediaFixture {};

TEST_F(StopCallbacksTest, StopClosesLiveAndTalkOnceAndNothingComesAfter) {
    pdhost::MediaScript endless;
    endless.frames.push_back(pdtest::VideoFrame(1000, std::string(512, 'v')));
    endless.loop = true;
    endless.interval_ms = 2;
    host_.SetScript(0, 0, endless);
    host_.SetTalkAnswer(0, true);
    Start();
    auto client = Connect();
    ASSERT_TRUE(client->SendFrame(pdtest::StreamReq(0, 0)));
    ASSERT_TRUE(client->SendFrame(
        "<SOUP version=\"1.1\"><VoP2P cmd=\"call\" ticket=\"1\" talkChn=\"0\"/></SOUP>"));
    ASSERT_TRUE(host_.WaitEvent("open 0 0"));
    ASSERT_TRUE(host_.WaitEvent("talk open 0 status 0"));

    Stop();
    EXPECT_EQ(host_.CountEvents("close 0 0"), 1);
    EXPECT_EQ(host_.TalkCloses(), 1);
    EXPECT_EQ(host_.DoubleCloses(), 0);
    const size_t events = host_.Events().size();
    client->SendFrame(pdclient::AuthRequest("admin", "secret"));
    client->WaitClosed(200);
    EXPECT_EQ(host_.Events().size(), events) << "a callback after the stop";
    EXPECT_EQ(pdtest::SettledThreads(threads_), threads_);
}

}  // namespace

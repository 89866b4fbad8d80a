// Callbacks, item results, step threads and the DOV picture test of a real
// session in the harness, against the camera and shell simulators.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "camsim/factory.h"
#include "common/httpauth.h"
#include "common/localaddr.h"
#include "common/telnetclient.h"
#include "pl/thread.h"
#include "pl/time.h"
#include "qvtest/files.h"
#include "runfixture.h"
#include "settings/stationini.h"
#include "telnetsim/shell.h"

namespace {

class Callbacks : public runtest::RunTest {
  protected:
    CDevTestSession& Attached(int window = 0) {
        CDevTestSession& s = Session(window);
        s.SetDeviceAddress(Camera(window).Address(), Camera(window).PortText());
        return s;
    }
    // Lines of the day's log that end with `text` (the "\r\n" of a line cut).
    int LinesEndingWith(const std::string& text) const {
        int n = 0;
        const std::string log = MainLog();
        size_t begin = 0;
        while (begin < log.size()) {
            size_t end = log.find('\n', begin);
            if (end == std::string::npos) {
                end = log.size();
            }
            std::string line = log.substr(begin, end - begin);
            while (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            n += line.size() >= text.size() &&
                 line.compare(line.size() - text.size(), text.size(), text) == 0;
            begin = end + 1;
        }
        return n;
    }
    int Puts(int window, const std::string& path) {
        int n = 0;
        for (const camsim::Request& r : Camera(window).Log().Snapshot()) {
            n += r.method == "PUT" && r.target == path;
        }
        return n;
    }
};

TEST_F(Callbacks, IrCutVerdict) {
    const struct {
        const char* name;
        int verdict;
        int promptLeft;
        bool putFails;
        int result;  // m_nIrCutResult afterwards
        int cameraFailed;
        std::vector<std::string> status;
        std::vector<std::string> passed, failed;
    } cases[] = {
        {"passed", 1, 0, false, 0, 0, {"设置白天成功", "IRCUT检测成功！"}, {"IRCUT检测成功！"}, {}},
        {"failed", 0, 0, false, 1, 1, {"设置白天成功", "IRCUT检测失败！"}, {}, {"IRCUT检测失败！"}},
        {"filter not reset fails a pass",
         1,
         0,
         true,
         1,
         1,
         {"设置白天失败", "IRCUT检测失败！"},
         {},
         {"IRCUT检测失败！"}},
        {"timed out, then its verdict",
         1,
         -1,
         false,
         0,
         0,
         {"设置白天成功", "IRCUT检测超时！", "IRCUT检测成功！"},
         {"IRCUT检测成功！"},
         {}},
        {"other verdict", 7, 0, false, -1, 0, {"设置白天成功"}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh camera document each time: night mode, as the prompt left it.
        Camera(0).AddJsonResource(camsim::kIrCutPath, "{\"irCutMode\":\"night\"}",
                                  c.putFails ? "{\"Result\":\"Failed\"}" : "{\"statusCode\":0}");
        if (c.putFails) {
            Camera(0).AddRoute(
                camsim::Route::Scripted("PUT", camsim::kIrCutPath, {camsim::Reply::Text(500, "")}));
        }
        Camera(0).Log().Clear();
        Cell(0).ClearEvents();
        CDevTestSession& s = Attached();
        s.m_nIrCutResult = -1;
        s.m_nLastResult = 0;
        s.m_bRetestFailed = 0;
        s.m_bIrCutDone = 0;
        s.m_nIrCutPromptLeft = c.promptLeft;
        EXPECT_EQ(s.OnIrCutVerdict(c.verdict), 0);
        EXPECT_EQ(s.m_bIrCutDone.load(), 1);
        EXPECT_EQ(s.m_nIrCutResult.load(), c.result);
        EXPECT_EQ(s.m_nLastResult.load(), c.cameraFailed);
        EXPECT_EQ(s.m_bRetestFailed.load(), c.cameraFailed);
        EXPECT_EQ(Cell(0).Results(1), c.status);
        EXPECT_EQ(Cell(0).Texts(1), c.passed);
        EXPECT_EQ(Cell(0).Texts(0), c.failed);
        EXPECT_EQ(Puts(0, camsim::kIrCutPath), 1);
    }
    EXPECT_EQ(LogCount("IRCUT设置自动模式失败,返回非0值"), 1);
    EXPECT_EQ(LogCount("IRCUT检测超时!"), 1);
    // The filter goes back to automatic.
    Camera(0).AddJsonResource(camsim::kIrCutPath, "{\"irCutMode\":\"night\"}");
    Attached().OnIrCutVerdict(1);
    std::string reply;
    ASSERT_EQ(Attached().HttpGet(camsim::kIrCutPath, GetHttpAuthorization(), "", reply), 0);
    EXPECT_NE(reply.find("\"auto\""), std::string::npos) << reply;
}

TEST_F(Callbacks, ItemResultsDropTheMarkInTheRetestsFirstLogLine) {
    EXPECT_EQ(CDevTestSession::WithoutClosingMark("设备ID检测合格!"), "设备ID检测合格");
    EXPECT_EQ(CDevTestSession::WithoutClosingMark("IRCUT检测成功！"), "IRCUT检测成功");
    EXPECT_EQ(CDevTestSession::WithoutClosingMark("固件发布日期检测合格"), "固件发布日期检测合格");
    EXPECT_EQ(CDevTestSession::WithoutClosingMark("!!"), "!");
    EXPECT_EQ(CDevTestSession::WithoutClosingMark(""), "");

    CDevTestSession& s = Attached();
    s.m_nLastResult = 0;
    s.m_bRetestFailed = 0;
    // The main run: the text as shown, three times in the log.
    s.ReportItem("设备ID检测合格!", true, s.m_nDevIDResult);
    EXPECT_EQ(s.m_nDevIDResult.load(), 0);
    EXPECT_EQ(LinesEndingWith("设备ID检测合格!"), 3);
    EXPECT_EQ(LinesEndingWith("设备ID检测合格"), 0);
    s.ReportItem("设备版本检测失败!", false, s.m_nDevVersionResult);
    EXPECT_EQ(s.m_nDevVersionResult.load(), 1);
    EXPECT_EQ(s.m_nLastResult.load(), 1);
    EXPECT_EQ(s.m_bRetestFailed.load(), 0);

    // The retest: the first channel-log line without its "!", the failure
    // in the retest's flag.
    s.m_nLastResult = 0;
    s.m_bRetesting = 1;
    s.ReportItem("授权校验失败!", false, s.m_nEncryptionChipResult);
    s.ReportItem("网卡检测合格!", true, s.m_nNetworkResult);
    s.m_bRetesting = 0;
    EXPECT_EQ(s.m_bRetestFailed.load(), 1);
    EXPECT_EQ(s.m_nLastResult.load(), 0);
    EXPECT_EQ(LinesEndingWith("授权校验失败!"), 2);
    EXPECT_EQ(LinesEndingWith("授权校验失败"), 1);
    EXPECT_EQ(LinesEndingWith("网卡检测合格"), 1);
    EXPECT_EQ(Cell(0).Texts(1), (std::vector<std::string>{"设备ID检测合格!", "网卡检测合格!"}));
    EXPECT_EQ(Cell(0).Texts(0), (std::vector<std::string>{"设备版本检测失败!", "授权校验失败!"}));
}

TEST_F(Callbacks, StepThreadsStartOnlyWhatIsBuilt) {
    CDevTestSession& s = Attached();
    // The module thread runs its body on a thread of its own.
    ASSERT_TRUE(s.StartStepThread(StepThread::NetWifiModule));
    ASSERT_TRUE(RunUntil(
        [&] {
            const auto calls = modules_.Calls();
            return std::count(calls.begin(), calls.end(), "TestNetWifiModuleSignal") == 1;
        },
        5000));
    // A thread that cannot be created.
    pl::test::FailNextThreadCreation(1);
    EXPECT_FALSE(s.StartStepThread(StepThread::WifiModule));
    EXPECT_EQ(s.StartDovPictureTest(), 1);  // the next start works (switch off: a text)
    ASSERT_TRUE(RunUntil(
        [&] {
            const auto lines = Cell(0).Results(1);
            return std::find(lines.begin(), lines.end(), "请在配置中开启该功能！！！\r\n") !=
                   lines.end();
        },
        5000));
}

class DovPicture : public Callbacks {
  protected:
    static constexpr char kTfCommand[] = "cd /media/tf;chmod 777 test_2135.2135;./test_2135.2135;";

    void SetUp() override {
        Callbacks::SetUp();
        script_.password = "Tr1aaaaa";  // the harness's first root password
        script_.outputs = {{kTfCommand, "test 2135 ok\r\n*** picture normal ***\r\n"}};
    }
    void TearDown() override {
        shell_.Stop();
        Callbacks::TearDown();
    }
    CDevTestSession& Ready(bool on = true) {
        WriteIni({"[NewParam]", std::string("dovPicTest=") + (on ? "1" : "0")});
        CDevTestSession& s = Attached();
        shell_.SetScript(script_);
        EXPECT_EQ(shell_.Start(Camera(0).Address()), 0);
        TelnetLimits limits;
        limits.connectMs = 500;
        limits.receiveWaitMs = 300;
        limits.roundPauseMs = 10;
        s.SetDovTelnetTarget(shell_.Port(), limits);
        return s;
    }
    bool Sent(const std::string& line) const {
        const auto lines = shell_.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The shell reads in real time, apart from the session's clock.
    bool SentWithin(const std::string& line, int realMs) const {
        for (int waited = 0; !Sent(line); waited += 10) {
            if (waited >= realMs) {
                return false;
            }
            ::usleep(10000);
        }
        return true;
    }
    bool Showed(const std::string& text) {
        const auto lines = Cell(0).Results(1);
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    telnetsim::Script script_;
    telnetsim::Shell shell_;
};

TEST_F(DovPicture, RunsTheCardProgramAndUnmounts) {
    // Whole replies, so the logged reply holds the marker line whole.
    script_.minPiece = script_.maxPiece = 4096;
    CDevTestSession& s = Ready();
    ASSERT_EQ(s.StartDovPictureTest(), 1);
    ASSERT_TRUE(RunUntil([&] { return Showed("命令执行成功,文件已卸载！！！\r\n"); }, 30000));
    EXPECT_TRUE(Showed("\r\n开始测试图像异常\r\n"));
    EXPECT_TRUE(Sent(kTfCommand));
    // The session sent the last line before it showed its result; the shell
    // may read it later.
    EXPECT_TRUE(SentWithin("cd /;umount -l /root/nfs;", 10000));
    EXPECT_EQ(LogCount("*** picture normal ***"), 1);
    EXPECT_EQ(qvtest::AllFilesBelow(Work("logs")).find("Tr1aaaaa"), std::string::npos);
}

TEST_F(DovPicture, NoMarkerIsATimeOut) {
    script_.outputs = {{kTfCommand, "Segmentation fault\r\n"}};
    CDevTestSession& s = Ready();
    EXPECT_EQ(s.RunDovPictureTest(), 1);
    EXPECT_TRUE(Showed("命令执行超时或失败！！！\r\n"));
    EXPECT_TRUE(Sent(kTfCommand));
    EXPECT_FALSE(Sent("cd /;umount -l /root/nfs;"));
}

// A telnet server sends a bare carriage return as CR NUL: the marker after
// it in the same read still counts, and the logged reply holds no NUL.
TEST_F(DovPicture, MarkerAfterANulByteInTheSameReadCounts) {
    script_.minPiece = script_.maxPiece = 4096;
    script_.outputs = {{kTfCommand, std::string("checking 50%\r\0*** picture normal ***\r\n", 38)}};
    CDevTestSession& s = Ready();
    EXPECT_EQ(s.RunDovPictureTest(), 1);
    EXPECT_TRUE(Showed("命令执行成功,文件已卸载！！！\r\n"));
    EXPECT_EQ(LogCount("*** picture normal ***"), 1);
    EXPECT_EQ(MainLog().find('\0'), std::string::npos);
}

TEST_F(DovPicture, OffOrUnreachableSendsNothing) {
    CDevTestSession& s = Ready(false);
    EXPECT_EQ(s.RunDovPictureTest(), 0);
    EXPECT_TRUE(Showed("请在配置中开启该功能！！！\r\n"));
    EXPECT_EQ(shell_.Connections(), 0);

    ASSERT_TRUE(cfg::WriteInt(cfg::NewParam::dovPicTest, 1));
    shell_.Stop();  // nobody listens: the login fails
    EXPECT_EQ(s.RunDovPictureTest(), 0);
    EXPECT_TRUE(Showed("登录失败，发送命令失败！！！\r\n"));
}

TEST_F(DovPicture, NfsMountTakesOnlyTheStationsOwnAddress) {
    const std::string nfs =
        "umount -l /root/nfs;mount -o nolock 127.0.0.1:/nfs /root/nfs;cd "
        "/root/nfs;chmod 777 test_2135.2135;./test_2135.2135;";
    script_.outputs = {{nfs, "***\r\n"}};
    CDevTestSession& s = Ready();
    s.deviceSonType = 3;
    auto entry = [](const char* address) {
        LocalAddressEntry e{};
        std::strncpy(e.szAddress, address, sizeof e.szAddress - 1);
        std::strncpy(e.szNetmask, "255.0.0.0", sizeof e.szNetmask - 1);
        return e;
    };
    // No address of the station on the camera's network: nothing is sent.
    client_.SetAddresses({entry("10.1.2.3")});
    EXPECT_EQ(s.RunDovPictureTest(), 0);
    for (const std::string& line : shell_.Lines()) {
        EXPECT_EQ(line.find("mount"), std::string::npos) << line;
    }
    client_.SetAddresses({entry("10.1.2.3"), entry("127.0.0.1")});
    EXPECT_EQ(s.RunDovPictureTest(), 1);
    EXPECT_TRUE(Sent(nfs));
    EXPECT_EQ(LogCount("挂载使用IP：127.0.0.1"), 1);
    EXPECT_TRUE(Showed("命令执行成功,文件已卸载！！！\r\n"));
}

// RunUntil lets a thread that polls the simulator without a pause go on,
// but never moves the clock past a thread in a socket wait: it names it.
class HarnessClock : public runtest::RunTest {};

TEST_F(HarnessClock, PollersGoOnSocketWaitsAreNamed) {
    CDevTestSession& s = Session(0);
    // A key-style loop: requests without a pause until its countdown runs out.
    std::atomic<int> polls{0};
    s.SetStepBody(1, [&](CDevTestSession& session) {
        session.StartCountdown(1, 3);
        std::string reply;
        while (session.m_nCountdown.load() >= 0 && session.m_bTestRunning.load() != 0) {
            session.HttpGet("/NetSDK/System/deviceInfo", GetHttpAuthorization(), "", reply);
            polls.fetch_add(1);
        }
        session.StopCountdown(1);
        session.m_nDevIDResult = 1;
        session.MarkItemFailed();
        return StepEnd::Done;
    });
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 60000));
    EXPECT_GT(polls.load(), 1);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    ASSERT_TRUE(RunUntilIdle(0));

    // A step stuck in one real-time socket wait holds the clock.
    int pair[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    s.SetStepBody(1, [&](CDevTestSession&) {
        char byte = 0;
        (void)::recv(pair[0], &byte, 1, 0);
        return StepEnd::Done;
    });
    Connect(0);
    SetRunUntilRealCap(300);
    const std::uint64_t before = Clock().NowMs();
    EXPECT_NONFATAL_FAILURE(RunUntil([&] { return Finishes(0) == 2; }, 60000), "busy: SessionTest");
    EXPECT_LT(Clock().NowMs() - before, 5000u) << "the clock waited for the socket";
    ASSERT_EQ(::send(pair[1], "x", 1, 0), 1);
    SetRunUntilRealCap(30000);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 2; }, 60000));
    ::close(pair[0]);
    ::close(pair[1]);
}

}  // namespace

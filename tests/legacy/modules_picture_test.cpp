// The main window's picture test: its session in main-window mode runs the
// storage card's (or the station's NFS share's) test program on the camera
// through the loopback shell (telnetsim) and judges its output.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/telnetclient.h"
#include "custom_fixture.h"
#include "qvtest/files.h"
#include "telnetsim/shell.h"

namespace customtest {
namespace {

constexpr char kCardCommand[] = "cd /media/tf;chmod 777 test_2135.2135;./test_2135.2135;";
constexpr char kNfsCommand[] =
    "umount -l /root/nfs;mount -o nolock 127.0.0.1:/nfs /root/nfs;cd /root/nfs;"
    "chmod 777 test_2135.2135;./test_2135.2135;";
constexpr char kUnmountLine[] = "cd /;umount -l /root/nfs;";

class MainWindowPicture : public CustomTest {
  protected:
    void SetUp() override {
        CustomTest::SetUp();
        WriteSecrets(
            "TelnetRootPassword1=Tr1aaaaa\nTelnetRootPassword2=Tr2bbbbb\n"
            "TelnetRootPassword3=Tr3ccccc\n");
        WriteIni({"[NewParam]", "dovPicTest=1"});
        main_ = std::make_unique<CDevTestSession>(SessionMode::MainWindow);
        main_->SetDevMnger(manager_.get());
        main_->SetDeviceAddress("127.0.0.1", "80");
        main_->SetOutput(&out_);
        script_.password = "Tr1aaaaa";
        script_.pieceDelayMs = 2;  // the output trickles in over many reads
    }
    void TearDown() override {
        shell_.reset();
        main_.reset();
        CustomTest::TearDown();
    }
    // A fresh shell with the script.
    void StartShell() {
        shell_ = std::make_unique<telnetsim::Shell>();
        shell_->SetScript(script_);
        ASSERT_EQ(shell_->Start("127.0.0.1"), 0);
        TelnetLimits limits;
        limits.connectMs = 1000;
        limits.receiveWaitMs = 300;
        limits.roundPauseMs = 0;
        limits.loginMs = 5000;
        main_->SetDovTelnetTarget(shell_->Port(), limits);
    }
    // Runs the test on its own thread, as button 1164 does; the clock moves
    // only while the test sleeps, so every telnet wait is the injected one.
    // `asleep` runs once when the test first sleeps, before the clock moves.
    int Run(const std::function<void()>& asleep = {}) {
        bool first = true;
        std::atomic<bool> done{false};
        int rc = -1;
        std::thread test([&] {
            rc = main_->RunDovPictureTest();
            done = true;
        });
        while (!done.load()) {
            if (clock_->SleeperCount() > 0) {
                if (first && asleep) {
                    asleep();
                }
                first = false;
                clock_->Advance(100);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        test.join();
        return rc;
    }
    // Waits in real time until the shell has read `bytes`.
    bool ShellReceived(const std::string& bytes) {
        for (int i = 0; i < 500; ++i) {
            if (shell_->Received().find(bytes) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool Has(const std::string& line) { return out_.Count(line) > 0; }

    RecordingOutput out_;
    std::unique_ptr<CDevTestSession> main_;
    telnetsim::Script script_;
    std::unique_ptr<telnetsim::Shell> shell_;
};

LocalAddressEntry Address(const char* address) {
    LocalAddressEntry e{};
    std::strncpy(e.szAddress, address, sizeof e.szAddress - 1);
    std::strncpy(e.szNetmask, "255.0.0.0", sizeof e.szNetmask - 1);
    return e;
}

TEST_F(MainWindowPicture, CommandAndVerdictBySubTypeAndOutput) {
    const struct {
        const char* name;
        int subType;
        const char* command;
        const char* output;
        bool unmounts;
    } cases[] = {
        {"card program passes", 0, kCardCommand, "test 2135\r\n*** picture normal ***\r\n", true},
        {"card program without the marker", 0, kCardCommand, "Segmentation fault\r\n", false},
        {"NFS share passes", 3, kNfsCommand, "***\r\n", true},
        {"doorbell takes the card", 5, kCardCommand, "*\r\n**\r\n", false},
    };
    client_.SetAddresses({Address("10.1.2.3"), Address("127.0.0.1")});
    int nfsRuns = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script_.outputs = {{c.command, c.output}};
        StartShell();
        out_.lines.clear();
        main_->deviceSonType = c.subType;
        // The unmount goes out whole (28 bytes with its NUL) before the
        // test's pause and the end of the connection.
        bool unmounted = false;
        EXPECT_EQ(
            Run([&] { unmounted = ShellReceived(std::string(kUnmountLine) + "\r\n" + '\0'); }), 1);
        EXPECT_EQ(unmounted, c.unmounts);
        // Each line goes with CR LF and one NUL, byte for byte.
        EXPECT_TRUE(ShellReceived(std::string(c.command) + "\r\n" + '\0'));
        EXPECT_TRUE(Has("status:\r\n开始测试图像异常\r\n"));
        EXPECT_TRUE(Has(c.unmounts ? "status:命令执行成功,文件已卸载！！！\r\n"
                                   : "status:命令执行超时或失败！！！\r\n"));
        shell_->Stop();
        const std::vector<std::string> lines = shell_->Lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kUnmountLine), c.unmounts ? 1 : 0);
        nfsRuns += c.subType == 3 ? 1 : 0;
        EXPECT_EQ(LogCount("挂载使用IP：127.0.0.1"), nfsRuns);
    }
    // The root password is never logged.
    EXPECT_EQ(qvtest::AllFilesBelow(Work()).find("Tr1aaaaa"), std::string::npos);
    for (const std::string& l : out_.lines) {
        EXPECT_EQ(l.find("Tr1aaaaa"), std::string::npos) << l;
    }
}

TEST_F(MainWindowPicture, RefusedConnectionOrSwitchedOff) {
    StartShell();
    shell_->Stop();  // nobody listens
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Has("status:登录失败，发送命令失败！！！\r\n"));

    WriteIni({"[NewParam]", "dovPicTest=0"});
    out_.lines.clear();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(out_.lines, std::vector<std::string>{"status:请在配置中开启该功能！！！\r\n"});
}

}  // namespace
}  // namespace customtest

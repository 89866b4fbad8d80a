// The serial test of the Bluetooth tool over a pseudo-terminal: the exact
// test line, the three reply outcomes, refused names, a failed open, and
// its two waits on the station's clock. The test runs on a worker so the
// test thread drives the manual clock between its steps.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <mutex>

#include "pcdev/serialtest.h"
#include "pl/thread.h"
#include "pty_pair.h"
#include "qvtest/manual_clock.h"
#include "qvtest/temp_dir.h"

namespace {

class SerialTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty_.ok());
        ASSERT_TRUE(pty_.LinkAs(tmp_.path(), "ttyQV0"));
        io_.deviceFolder = tmp_.path() + "/";
        io_.log = [this](std::string_view line) {
            std::lock_guard<std::mutex> lock(mu_);
            lines_.emplace_back(line);
        };
        io_.box = [this](std::string_view text) {
            std::lock_guard<std::mutex> lock(mu_);
            boxes_.emplace_back(text);
        };
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mu_);
        return lines_;
    }
    std::vector<std::string> Boxes() {
        std::lock_guard<std::mutex> lock(mu_);
        return boxes_;
    }

    // Runs the test on a pl thread: opens and parks in its 100 ms wait; the
    // test answers (or not) between the two waits.
    int RunWithPeer(const std::string* reply, std::string* request) {
        int result = 99;
        auto worker = pl::Thread::Begin(
            [&] {
                result =
                    pcdev::RunSerialPortTest("Standard Serial over Bluetooth link (ttyQV0)", io_);
                return 0u;
            },
            false, "SerialTest");
        EXPECT_TRUE(clock_->WaitForSleepers(1));
        EXPECT_EQ(pty_.ReadFromPort(1, 50), "") << "nothing is written before the 100 ms";
        clock_->Advance(100);  // the worker writes and parks in its 1000 ms
        *request = pty_.ReadFromPort(5);
        if (reply != nullptr) {
            EXPECT_TRUE(pty_.Answer(*reply));
        }
        clock_->Advance(1000);
        EXPECT_TRUE(worker->Join(pl::INFINITE));
        return result;
    }

    qvtest::ScopedManualClock clock_;
    qvtest::TempDir tmp_;
    engtest::PtyPair pty_;
    pcdev::SerialTestIo io_;
    std::mutex mu_;
    std::vector<std::string> lines_;
    std::vector<std::string> boxes_;
};

TEST_F(SerialTest, ReplyOutcomes) {
    struct Case {
        const char* name;
        std::optional<std::string> reply;
        int result;
        const char* last;  // the last log line
    };
    const Case cases[] = {
        {"a reply with id passes", std::string("{\"id\":1}\r\n"), pcdev::kSerialReplyWithId,
         "收发数据成功"},
        {"no reply", std::nullopt, pcdev::kSerialNoReply,
         "从串口没有读取到数据，请尝试重新虚拟串口"},
        {"a reply without id gives no line", std::string("{\"ok\":1}"), pcdev::kSerialOtherReply,
         "串口开始读取数据"},
        {"id behind a NUL does not count", std::string("ok\0id", 5), pcdev::kSerialOtherReply,
         "串口开始读取数据"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(mu_);
            lines_.clear();
        }
        std::string request;
        const int result = RunWithPeer(c.reply ? &*c.reply : nullptr, &request);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(request, std::string("{}\r\n\0", 5)) << "7b 7d 0d 0a 00";
        const std::vector<std::string> expected = {"开始打开串口ttyQV0", "开始设置串口读写常量",
                                                   "串口开始写入数据", "串口开始读取数据"};
        std::vector<std::string> lines = Lines();
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), expected);
        EXPECT_EQ(lines.back(), c.last);
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(pty_.ReadFromPort(1, 20), "") << "nothing more was sent";
    }
}

TEST_F(SerialTest, TheWaitsRunOnTheClock) {
    const std::uint64_t before = clock_->NowMs();
    std::string request;
    std::string reply = "{\"id\":7}";
    RunWithPeer(&reply, &request);
    EXPECT_EQ(clock_->NowMs() - before, 1100u);
}

TEST_F(SerialTest, NamesThatAreNotPlainOpenNothing) {
    const std::uint64_t before = clock_->NowMs();
    EXPECT_EQ(pcdev::RunSerialPortTest("Port (../x)", io_), pcdev::kSerialBadPortName);
    EXPECT_EQ(Lines(), std::vector<std::string>{"串口名称含有非法字符，不打开串口"});
    EXPECT_EQ(pcdev::RunSerialPortTest("Port without a name", io_), pcdev::kSerialNoPort);
    EXPECT_EQ(Lines().size(), 1u) << "without both parentheses nothing happens at all";
    EXPECT_EQ(clock_->NowMs(), before);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(SerialTest, OpenFailuresShowTheErrno) {
    EXPECT_EQ(pcdev::RunSerialPortTest("x (ttyMissing0)", io_), pcdev::kSerialOpenFailed);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"打开串口失败,错误码：2"});
    // Another program's lock on the port refuses it (EWOULDBLOCK).
    int holder = ::open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(pcdev::RunSerialPortTest("x (ttyQV0)", io_), pcdev::kSerialOpenFailed);
    EXPECT_EQ(Boxes().back(), "打开串口失败,错误码：11");
    ::close(holder);
    // A port in exclusive mode is busy even for root.
    ASSERT_EQ(::ioctl(pty_.slave(), TIOCEXCL), 0);
    EXPECT_EQ(pcdev::RunSerialPortTest("x (ttyQV0)", io_), pcdev::kSerialOpenFailed);
    EXPECT_EQ(Boxes().back(), "打开串口失败,错误码：16");
    ::ioctl(pty_.slave(), TIOCNXCL);
    EXPECT_EQ(pty_.ReadFromPort(1, 20), "") << "a refused port gets no bytes";
}

}  // namespace

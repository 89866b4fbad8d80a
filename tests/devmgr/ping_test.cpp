// The link check that decides whether a window's camera is reachable: its
// grade from four echoes, the single echo, real echoes on loopback and a
// process that may not send ICMP at all.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <functional>
#include <mutex>

#include "common/icmpping.h"
#include "common/logfile.h"
#include "pl/path.h"
#include "qvtest/files.h"
#include "qvtest/manual_clock.h"
#include "qvtest/temp_dir.h"

namespace {

// Answers echoes from a script: a round-trip time, or -1 for a lost echo.
class ScriptedSender : public IEchoSender {
  public:
    // The script is played from the front, one value per echo. Once it is used up every further
    // echo counts as lost, so a check that sends more echoes than planned gets no answer for them.
    explicit ScriptedSender(std::deque<int> script, bool ready = true)
        : script_(std::move(script)), ready_(ready) {}
    bool Ready() const override { return ready_; }
    // The target and timeout are recorded before the script is read, so a lost echo leaves its
    // trace too. The result is the number of replies: 1 with the scripted time, or 0 with a
    // time-out status.
    int SendEcho(std::uint32_t destination, pl::DWORD timeoutMs, EchoReply& reply) override {
        std::lock_guard<std::mutex> lock(mutex_);
        sent.push_back(destination);
        timeouts.push_back(timeoutMs);
        const int rtt = script_.empty() ? -1 : script_.front();
        if (!script_.empty()) {
            script_.pop_front();
        }
        if (rtt < 0) {
            reply.status = kIpReqTimedOut;
            reply.rttMs = 0;
            return 0;
        }
        reply.status = kIpSuccess;
        reply.rttMs = static_cast<std::uint32_t>(rtt);
        return 1;
    }
    std::vector<std::uint32_t> sent;
    std::vector<pl::DWORD> timeouts;

  private:
    std::mutex mutex_;
    std::deque<int> script_;
    bool ready_;
};

// A lost last echo gives -1 whatever the others did. Otherwise the sum is divided by four, lost
// echoes included: {-1, 10, 10, 10} has a mean of 7, not 10. Grade 1 needs both a mean below 100
// and four answers, which is why that case gets 2.
TEST(LinkCheck, GradeTable) {
    const struct {
        const char* name;
        std::deque<int> rtts;
        int grade;
    } cases[] = {
        {"fast answers", {20, 30, 10, 40}, 1},
        {"mean 99 with all answered", {99, 99, 99, 99}, 1},
        {"mean exactly 100", {100, 100, 100, 100}, 2},
        {"150 ms", {150, 150, 150, 150}, 2},
        {"350 ms", {350, 350, 350, 350}, 3},
        {"500 ms", {500, 500, 500, 500}, 4},
        {"lost first, three fast: mean 7 but not all answered", {-1, 10, 10, 10}, 2},
        {"lost last: -1 whatever came before", {10, 10, 10, -1}, -1},
        {"all lost", {-1, -1, -1, -1}, -1},
        {"lost third, slow answers", {400, 400, -1, 400}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::ScopedManualClock clock;
        auto sender = std::make_shared<ScriptedSender>(c.rtts);
        CIcmpPing ping(sender);
        // Nothing here advances the clock, so the 400 ms measured below come from the pauses
        // inside Ping; the scripted round-trip times take no clock time.
        const std::uint64_t start = clock->NowMs();
        EXPECT_EQ(ping.Ping("10.1.2.3", 1000), c.grade);
        EXPECT_EQ(clock->NowMs() - start, 400u) << "a 100 ms pause before each echo";
        // The address reaches the sender as a number with the first octet highest: 10, 1, 2, 3
        // become 0A, 01, 02, 03.
        EXPECT_EQ(sender->sent, std::vector<std::uint32_t>(4, 0x0A010203u));
        EXPECT_EQ(sender->timeouts, std::vector<pl::DWORD>(4, 1000u));
    }
}

TEST(LinkCheck, SingleEchoHasNoPause) {
    qvtest::ScopedManualClock clock;
    auto sender = std::make_shared<ScriptedSender>(std::deque<int>{5, -1});
    CIcmpPing ping(sender);
    const std::uint64_t start = clock->NowMs();
    // One answered echo is enough for 1 and one lost echo gives -1; no mean is graded here.
    EXPECT_EQ(ping.PingOnce("10.1.2.3", 500), 1);
    EXPECT_EQ(ping.PingOnce("10.1.2.3", 500), -1);
    EXPECT_EQ(clock->NowMs(), start);
}

// Runs `check` in a child process (the not-ready line is written once per
// process, so each such test needs a fresh one) and returns its verdict.
bool InChild(const std::function<bool()>& check) {
    // The child gets a copy of the parent's memory, so what the check changes there is lost to the
    // parent. Only the exit code and files on disk come back.
    const pid_t child = fork();
    if (child == 0) {
        // _exit skips the exit handlers and stdio flushing, so the child neither repeats output
        // buffered by the parent nor goes on with the remaining tests.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    // A failed fork, a failed wait and a child killed by a signal all count as a failed check.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Counts occurrences of the text, which equals the number of lines as long as a line holds it
// once. A log that cannot be read counts as 0.
size_t CountLines(const std::string& logs, const std::string& part) {
    // The parent must point the log at the child's directory first, because GetLogFilePath is
    // asked for the current file.
    SetLogDir(logs);
    const std::string log = qvtest::ReadFile(pl::NativePath(GetLogFilePath())).value_or("");
    size_t lines = 0;
    for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) {
        ++lines;
    }
    return lines;
}

TEST(LinkCheck, NotReadyOrNoAddressSendsNothing) {
    qvtest::TempDir tmp;
    const std::string logs = tmp.Path("logs");
    EXPECT_TRUE(InChild([&] {
        SetLogDir(logs);
        // The script would answer all four echoes, so the -1 results can come only from the sender
        // not being ready. Two checks share it to show that the log line is not written once per
        // object.
        auto dead = std::make_shared<ScriptedSender>(std::deque<int>{1, 1, 1, 1}, false);
        CIcmpPing first(dead);
        CIcmpPing second(dead);
        return !first.IsReady() && first.Ping("10.1.2.3", 100) == -1 &&
               second.PingOnce("10.1.2.3", 100) == -1 && dead->sent.empty();
    }));
    EXPECT_EQ(CountLines(logs, "CAP_NET_RAW"), 1u) << "one line for the process, naming the remedy";
    EXPECT_EQ(CountLines(logs, "ping_group_range"), 1u);

    // This sender is ready and would answer, so each -1 below comes from the address: a host name,
    // an empty string and a null pointer.
    auto live = std::make_shared<ScriptedSender>(std::deque<int>{1});
    CIcmpPing ping(live);
    EXPECT_EQ(ping.PingOnce("camera.local", 100), -1);
    EXPECT_EQ(ping.PingOnce("", 100), -1);
    EXPECT_EQ(ping.Ping(nullptr, 100), -1);
    EXPECT_TRUE(live->sent.empty());
}

TEST(LinkCheck, RealEchoOnLoopback) {
    // Asked of the sender, so that a skip leaves the process's one
    // not-ready line unwritten for the tests that look for it.
    if (!MakeSystemEchoSender()->Ready()) {
        GTEST_SKIP() << "this process may open no ICMP socket (neither CAP_NET_RAW nor "
                        "net.ipv4.ping_group_range)";
    }
    CIcmpPing ping;
    EXPECT_EQ(ping.PingOnce("127.0.0.1", 1000), 1);
    EXPECT_EQ(ping.Ping("127.0.0.1", 1000), 1);
}

// Whether net.ipv4.ping_group_range admits this process's group.
bool PingGroupAdmits(gid_t gid) {
    std::ifstream in("/proc/sys/net/ipv4/ping_group_range");
    // The starting values form an empty range, since no group is both at least 1 and at most 0. An
    // unreadable file also gives false through the stream state.
    long low = 1, high = 0;
    in >> low >> high;
    return in && static_cast<long>(gid) >= low && static_cast<long>(gid) <= high;
}

bool DropNetRaw() {
    // Version 3 of the capability call uses two 32-bit data blocks, hence the array of two; pid 0
    // means the caller itself.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    // The sets were read first so that the other capabilities stay as they are. The bit must leave
    // both sets: the kernel rejects an effective capability that is not permitted, and a permitted
    // one could be raised again.
    data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
    data[CAP_NET_RAW / 32].permitted &= ~(1u << (CAP_NET_RAW % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

TEST(LinkCheck, ProcessWithoutIcmpPermissionFailsEveryCheckWithOneLogLine) {
    if (PingGroupAdmits(getgid())) {
        GTEST_SKIP() << "net.ipv4.ping_group_range lets this group ping without CAP_NET_RAW";
    }
    qvtest::TempDir tmp;
    const std::string logs = tmp.Path("logs");
    EXPECT_TRUE(InChild([&] {
        // The drop cannot be taken back, so it happens in the child and leaves the other tests
        // their permission.
        if (!DropNetRaw()) {
            return false;
        }
        SetLogDir(logs);
        CIcmpPing a;
        CIcmpPing b;
        return !a.IsReady() && a.PingOnce("127.0.0.1", 200) == -1 && b.Ping("127.0.0.1", 200) == -1;
    }));
    EXPECT_EQ(CountLines(logs, "CAP_NET_RAW"), 1u);
}

}  // namespace

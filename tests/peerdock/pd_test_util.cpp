// pd_test_util.cpp - see pd_test_util.h.
#include "pd_test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "adns.h"
#include "dns_responder.h"
#include "pd_log.h"
#include "pd_tunables.h"
#include "stun.h"

namespace pdtest {

namespace {

// Keeps a test process to local servers and provides the helpers for logs, files, threads and
// waits. An environment registered before main empties the server lists and starts the DNS
// responder ahead of the first test, and takes the responder down after the last. CloudScope
// changes the same process-wide settings for one test and puts them back to the isolation's
// values. LogCapture drains the library's log through a pipe on a thread of its own, while the
// wait helpers poll or sleep on a condition, each with a time limit.
pddns::DnsResponder* g_dns = nullptr;

class IsolationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        setenv("P2PSDK_TAVISVRS", "", 1);
        setenv("P2PSDK_STUNSVR", "", 1);
        // No test binds the well-known discovery port of the machine.
        PdSetDiscoverPortForTest(0);
        // Every peer of these tests lives on loopback, punch and relay
        // targets included; the test of the refusal turns this off.
        PdSetLoopbackPeersForTest(true);
        g_dns = new pddns::DnsResponder();
        ASSERT_EQ(g_dns->Start("127.0.0.1"), 0) << "the isolation's DNS responder";
        AdnsSetServersForTest(g_dns->ServerCsv().c_str());
    }
    void TearDown() override {
        // The name cache lets go of the responder's address before the responder is deleted.
        AdnsSetServersForTest(nullptr);
        delete g_dns;
        g_dns = nullptr;
    }
};

// GoogleTest owns the registered environment and deletes it, so nothing here does.
[[maybe_unused]] ::testing::Environment* const g_isolation =
    ::testing::AddGlobalTestEnvironment(new IsolationEnvironment);

}  // namespace

// Valid only between the environment's SetUp and TearDown, so call it from a running test and not
// from a static initializer.
pddns::DnsResponder& IsolationDns() {
    return *g_dns;
}

CloudScope::CloudScope() = default;

// Goes back to fixed values, not to those found at construction, so an inner scope that ends also
// undoes the settings of an outer one. The translation probe has no setter here but is cleared as
// well.
CloudScope::~CloudScope() {
    setenv("P2PSDK_TAVISVRS", "", 1);
    setenv("P2PSDK_STUNSVR", "", 1);
    PdSetTimeScaleForTest(1);
    PdSetCloudDefaultPortForTest(0);
    PdSetStunDefaultPortForTest(0);
    PdSetSvrListPortForTest(0);
    StunSetTranslationProbeForTest(nullptr);
}

void CloudScope::SetLists(const std::string& tavi, const std::string& stun) {
    setenv("P2PSDK_TAVISVRS", tavi.c_str(), 1);
    setenv("P2PSDK_STUNSVR", stun.c_str(), 1);
}

void CloudScope::SetTimeScale(int32_t divisor) {
    PdSetTimeScaleForTest(divisor);
}

void CloudScope::SetCloudPort(uint16_t port) {
    PdSetCloudDefaultPortForTest(port);
}

void CloudScope::SetStunPort(uint16_t port) {
    PdSetStunDefaultPortForTest(port);
}

void CloudScope::SetListPort(uint16_t port) {
    PdSetSvrListPortForTest(port);
}

LogCapture::LogCapture() {
    int fds[2];
    // Close-on-exec keeps the write end out of started programs; one that held it would keep the
    // reader from seeing the end of the pipe. If no pipe can be made, the capture stays empty.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    reader_ = std::thread([this] {
        char buf[4096];
        ssize_t n;
        while ((n = read(read_fd_, buf, sizeof(buf))) > 0) {
            text_.append(buf, static_cast<size_t>(n));
        }
    });
    PdLogSetFdForTest(write_fd_);
}

LogCapture::~LogCapture() {
    Text();
}

const std::string& LogCapture::Text() {
    if (!stopped_) {
        stopped_ = true;
        // The order matters: the log leaves the pipe first, closing the write end then ends the
        // reader's loop, and only after the join is text_ complete and the read end free to close.
        PdLogSetFdForTest(-1);
        if (write_fd_ >= 0) {
            close(write_fd_);
        }
        if (reader_.joinable()) {
            reader_.join();
        }
        if (read_fd_ >= 0) {
            close(read_fd_);
        }
    }
    return text_;
}

std::vector<std::string> LogCapture::Lines() {
    // The level is six characters, padded on the left as in "[  INFO]". A message with a line
    // break inside yields its later parts as PLAIN lines.
    static const std::regex prefix(
        R"(^\[([ A-Z]{6})\]\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d \[DUD2UZ\] (.*)$)");
    std::vector<std::string> lines;
    std::istringstream in(Text());
    std::string line;
    while (std::getline(in, line)) {
        std::smatch match;
        if (std::regex_match(line, match, prefix)) {
            lines.push_back("[" + match[1].str() + "]MM-DD hh:mm:ss.mmm [DUD2UZ] " +
                            match[2].str());
        } else {
            lines.push_back("PLAIN: " + line);
        }
    }
    return lines;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A missing file inserts nothing, so it reads as an empty string just like an empty file.
    out << in.rdbuf();
    return out.str();
}

int CountThreads() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(dir);
    }
    return count;
}

int BaselineThreads() {
    int before = CountThreads();
    std::thread([] {}).join();
    // The joined thread can stay listed for a moment while the kernel
    // releases it (longer on a busy machine); a sanitizer's helper thread,
    // started with the process's first thread, stays. So: the count once it
    // is back to where it was, else the lowest seen within a short while.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    int lowest = CountThreads();
    // Starting from 1 thread, the result is 1 as soon as the joined thread is gone; with a helper
    // thread that stays, it is 2 after the full 300 ms.
    while (lowest > before && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
        lowest = std::min(lowest, CountThreads());
    }
    return lowest;
}

int SettledThreads(int expected, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int count = CountThreads();
    while (count != expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
        count = CountThreads();
    }
    return count;
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is checked at least once, even with ms at 0. The time is looked at only
    // between checks, so a slow done() can overrun the limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

bool Waitable::WaitFor(const std::function<bool()>& done, int ms) {
    std::unique_lock<std::mutex> guard(lock_);
    // done runs with lock_ held, the same lock Update takes, so it must not lock it again or call
    // Update.
    return cv_.wait_for(guard, std::chrono::milliseconds(ms), done);
}

}  // namespace pdtest

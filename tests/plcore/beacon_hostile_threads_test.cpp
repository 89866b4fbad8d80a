// The instance beacon against peers that do not behave: a client that
// connects and stays silent, one that writes and never reads, one that
// hangs up at once, and a crowd of knocks while the beacon stops. After each
// the beacon must still answer a real knock, and Stop must return.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "pl/codepage.h"
#include "pl/path.h"
#include "pl/process.h"

namespace {

// The beacon address of process `pid`, as Knock computes it.
socklen_t BeaconAddressOf(pid_t pid, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::string name = pl::cp::Convert(pl::GetExeFileName(), pl::cp::ACP, pl::cp::UTF8);
    if (name.size() > 64) {
        name.resize(64);
    }
    const std::string text = "quorvex-beacon/" + name + "/" + std::to_string(pid);
    std::memcpy(addr.sun_path + 1, text.data(), text.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
}

// A raw connection to this process's beacon, made the way Knock makes it.
int ConnectRaw(int flags = 0) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_un addr{};
    const socklen_t len = BeaconAddressOf(::getpid(), addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct PeerCase {
    const char* name;
    // Does its misdeed; returns descriptors to keep open until the check ran.
    std::function<std::vector<int>()> act;
};

TEST(InstanceBeaconHostile, OddPeersNeitherStallNorStopTheBeacon) {
    const PeerCase cases[] = {
        {"silent clients that never read nor close",
         [] {
             std::vector<int> held;
             for (int i = 0; i < 8; ++i) {
                 held.push_back(ConnectRaw());
             }
             return held;
         }},
        {"a client that writes 256 KB and never reads",
         [] {
             const int fd = ConnectRaw();
             timeval tv{0, 200 * 1000};
             ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
             const std::string junk(4096, '\xff');
             for (int i = 0; i < 64; ++i) {
                 if (::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL) <= 0) {
                     break;
                 }
             }
             return std::vector<int>{fd};
         }},
        {"clients that hang up before the answer",
         [] {
             for (int i = 0; i < 200; ++i) {
                 const int fd = ConnectRaw();
                 if (fd >= 0) {
                     linger off{1, 0};  // reset, not an orderly close
                     ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
                     ::close(fd);
                 }
             }
             return std::vector<int>{};
         }},
    };
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> knocks{0};
        pl::InstanceBeacon beacon;
        ASSERT_TRUE(beacon.Start([&] { ++knocks; }));
        const std::vector<int> held = c.act();
        EXPECT_TRUE(pl::InstanceBeacon::Knock(::getpid(), pl::GetExeFileName(), 5000))
            << "a real knock is still heard";
        beacon.Stop();
        for (int fd : held) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        EXPECT_GE(knocks.load(), 1);
    }
}

// Knocks from several threads while the beacon is stopped and started
// again: no knock hangs beyond its wait, and the last start answers.
TEST(InstanceBeaconHostile, StopAndRestartUnderAKnockingCrowd) {
    std::atomic<bool> done{false};
    std::vector<std::thread> crowd;
    for (int t = 0; t < 4; ++t) {
        crowd.emplace_back([&] {
            while (!done.load()) {
                (void)pl::InstanceBeacon::Knock(::getpid(), pl::GetExeFileName(), 50);
                const int fd = ConnectRaw();
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        });
    }
    pl::InstanceBeacon beacon;
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(beacon.Start([] {}));
        usleep(2000);
        beacon.Stop();
    }
    ASSERT_TRUE(beacon.Start([] {}));
    done = true;
    for (std::thread& t : crowd) {
        t.join();
    }
    EXPECT_TRUE(pl::InstanceBeacon::Knock(::getpid(), pl::GetExeFileName(), 5000));
}

// A copy of the program that is hung (stopped in a debugger, frozen) still
// holds its beacon's name but accepts nothing; once its queue is full, a
// knock must still give up within its wait instead of blocking for good.
TEST(InstanceBeaconHostile, KnockOnABeaconThatAcceptsNothingEndsWithinItsWait) {
    // A pid no process of this test holds: the name is this test's own.
    const pid_t frozen = ::getpid() + 400000;
    sockaddr_un addr{};
    const socklen_t len = BeaconAddressOf(frozen, addr);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> queued;
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
            ::close(fd);
            break;
        }
        queued.push_back(fd);
    }
    ASSERT_FALSE(queued.empty());

    auto knock = std::async(std::launch::async, [&] {
        return pl::InstanceBeacon::Knock(frozen, pl::GetExeFileName(), 300);
    });
    const bool ended = knock.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Closing the listener lets a blocked knock go, so the test never hangs.
    ::close(listener);
    for (int fd : queued) {
        ::close(fd);
    }
    EXPECT_TRUE(ended) << "the knock is still waiting to connect";
    EXPECT_FALSE(knock.get());
}

}  // namespace

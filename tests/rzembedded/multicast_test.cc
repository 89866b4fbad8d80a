// Multicast through the socket object on loopback: a group joined on the
// default interface (a null interface text) receives a looped-back
// datagram. The exchange runs in a child process inside a network
// namespace of its own whose only interface is the loopback, so that no
// datagram can leave the machine.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "rz/socket.h"

namespace {

bool WriteFile(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// Enters a new network namespace (through a user namespace when not
// privileged), brings the loopback up and routes multicast through it.
// Empty on success, else why not.
std::string EnterLoopbackOnlyNetwork() {
    if (unshare(CLONE_NEWNET) != 0) {
        uid_t uid = getuid();
        gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            return "no network namespace: " + std::string(strerror(errno));
        }
        WriteFile("/proc/self/setgroups", "deny");
        if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return "no identity mapping in the user namespace";
        }
    }
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strcpy(ifr.ifr_name, "lo");
    if (ioctl(s, SIOCGIFFLAGS, &ifr) != 0) {
        close(s);
        return "cannot read the loopback flags";
    }
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0) {
        close(s);
        return "cannot bring the loopback up";
    }
    rtentry route{};
    auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
    dst->sin_family = AF_INET;
    inet_pton(AF_INET, "224.0.0.0", &dst->sin_addr);
    auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
    mask->sin_family = AF_INET;
    inet_pton(AF_INET, "240.0.0.0", &mask->sin_addr);
    char dev[] = "lo";
    route.rt_dev = dev;
    route.rt_flags = RTF_UP;
    int ret = ioctl(s, SIOCADDRT, &route);
    close(s);
    return ret == 0 ? "" : "cannot route multicast through the loopback";
}

// Runs body in a forked child inside the loopback-only network; the
// child's failure text comes back through a pipe. Skips when the machine
// gives no namespace.
void RunInLoopbackNetwork(const std::function<std::string()>& body) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        std::string why = EnterLoopbackOnlyNetwork();
        std::string result = why.empty() ? body() : "SKIP " + why;
        (void)!write(fds[1], result.data(), result.size());
        _exit(0);
    }
    close(fds[1]);
    std::string result;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) {
        result.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (result.rfind("SKIP ", 0) == 0) {
        GTEST_SKIP() << result.substr(5);
    }
    EXPECT_EQ(result, "");
}

TEST(Multicast, GroupJoinedWithANullInterfaceReceivesALoopedBackDatagram) {
    RunInLoopbackNetwork([]() -> std::string {
        const char* group = "239.255.10.10";
        SockUDP* rx = RZ_Socket_CreateUDP(nullptr);
        SockUDP* tx = RZ_Socket_CreateUDP(nullptr);
        if (rx->enableReuse(rx, 1) != 0 || rx->bind(rx, "0.0.0.0", 0) != 0) {
            return "bind";
        }
        uint16_t port = 0;
        rx->getLocalAddr(rx, nullptr, &port);
        if (rx->addMulticast(rx, group, nullptr) != 0) {
            return "addMulticast";
        }
        if (tx->setMulticastTTL(tx, 1) != 0 || tx->enableMulticastLoop(tx, 1) != 0) {
            return "sender options";
        }
        if (tx->sendBufferTo(tx, "hello", 5, group, port) != 5) {
            return "sendBufferTo";
        }
        rx->setRecvTimeout(rx, 2000000);
        char buf[16] = {};
        int n = rx->recvBufferFrom(rx, buf, sizeof buf, nullptr, nullptr);
        if (n != 5 || std::string(buf) != "hello") {
            return "received " + std::to_string(n);
        }
        if (rx->dropMulticast(rx, group, nullptr) != 0) {
            return "dropMulticast";
        }
        RZ_Socket_Free(&rx);
        RZ_Socket_Free(&tx);
        return "";
    });
}

}  // namespace

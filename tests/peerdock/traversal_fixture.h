// traversal_fixture.h - a fake owner for the hole and relay tasks (sends
// from a real UDP socket on loopback, a main server of the test's choice,
// a cloud ID, and relay links that only record their calls) and a UDP
// receiver that timestamps what arrives, for the traversal tests.
#ifndef PEERDOCK_TESTS_TRAVERSAL_FIXTURE_H
#define PEERDOCK_TESTS_TRAVERSAL_FIXTURE_H

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fastudx.h"
#include "pd_test_util.h"
#include "traversal.h"

namespace pdtest {

// A pass period the tests outlast: the pass runs only when a test asks.
inline constexpr int64_t kManual = 3600 * 1000;

// A UDP socket on ip (port of the system's choice) whose thread records
// every datagram with its arrival time.
class UdpReceiver {
  public:
    struct Item {
        std::string text;
        sockaddr_in from{};
        std::chrono::steady_clock::time_point at;
        // When the kernel took it in (CLOCK_REALTIME): the spacing of what a
        // sender sent, free of this thread's own wake-up delays.
        std::chrono::nanoseconds stamped{0};
    };

    explicit UdpReceiver(const char* ip = "127.0.0.1") {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, ip, &local.sin_addr);
        socklen_t len = sizeof(local);
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len);
        addr_ = local;
        int size = 4 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
        thread_ = std::thread([this] { Loop(); });
    }
    ~UdpReceiver() {
        stop_.store(true);
        thread_.join();
        close(fd_);
    }
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    uint32_t ip() const { return addr_.sin_addr.s_addr; }  // network order
    uint16_t port() const { return addr_.sin_port; }       // network order
    uint16_t host_port() const { return ntohs(addr_.sin_port); }
    const sockaddr_in& address() const { return addr_; }

    std::vector<Item> Items() {
        std::lock_guard<std::mutex> guard(waitable_.lock());
        return items_;
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(waitable_.lock());
        return items_.size();
    }
    bool WaitCount(size_t n, int ms = 10000) {
        return waitable_.WaitFor([&] { return items_.size() >= n; }, ms);
    }

  private:
    void Loop() {
        while (!stop_.load()) {
            pollfd pfd = {fd_, POLLIN, 0};
            if (poll(&pfd, 1, 20) <= 0) {
                continue;
            }
            char buf[2048];
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
            Item item;
            iovec data = {buf, sizeof(buf)};
            msghdr message{};
            message.msg_name = &item.from;
            message.msg_namelen = sizeof(item.from);
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            ssize_t n = recvmsg(fd_, &message, 0);
            if (n < 0) {
                continue;
            }
            item.at = std::chrono::steady_clock::now();
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec when;
                    std::memcpy(&when, CMSG_DATA(c), sizeof(when));
                    item.stamped =
                        std::chrono::seconds(when.tv_sec) + std::chrono::nanoseconds(when.tv_nsec);
                }
            }
            item.text.assign(buf, static_cast<size_t>(n));
            waitable_.Update([&] { items_.push_back(std::move(item)); });
        }
    }

    int fd_ = -1;
    sockaddr_in addr_{};
    std::atomic<bool> stop_{false};
    Waitable waitable_;
    std::vector<Item> items_;
    std::thread thread_;
};

// Relay links that record their calls; CloseAll may run a test's action
// (on the worker's thread, without the task's lock).
class FakeTurn final : public IUdxTurn {
  public:
    IUdxTcp* OpenChannel(const char* ip, uint16_t port, const char* name) override {
        std::lock_guard<std::mutex> guard(lock_);
        opens_.push_back(std::string(ip) + ":" + std::to_string(port) + " " + name);
        return nullptr;
    }
    void CloseAll() override {
        std::function<void()> action;
        {
            std::lock_guard<std::mutex> guard(lock_);
            ++close_all_;
            action = on_close_all_;
        }
        if (action) {
            action();
        }
    }
    std::vector<std::string> Opens() {
        std::lock_guard<std::mutex> guard(lock_);
        return opens_;
    }
    int CloseAllCount() {
        std::lock_guard<std::mutex> guard(lock_);
        return close_all_;
    }
    void OnCloseAll(std::function<void()> action) {
        std::lock_guard<std::mutex> guard(lock_);
        on_close_all_ = std::move(action);
    }

  private:
    std::mutex lock_;
    std::vector<std::string> opens_;
    int close_all_ = 0;
    std::function<void()> on_close_all_;
};

// The tasks' owner: sends from its own UDP socket on 127.0.0.1 (the
// "engine's port"), a main server that a test points at a receiver (or
// leaves without an address), a cloud ID and the fake relay links.
class FakeOwner final : public PdTaskOwner {
  public:
    FakeOwner() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(local);
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len);
        port_ = local.sin_port;
    }
    ~FakeOwner() { close(fd_); }
    FakeOwner(const FakeOwner&) = delete;
    FakeOwner& operator=(const FakeOwner&) = delete;

    int32_t SendTo(const void* data, int32_t len, uint32_t ip, uint16_t port) override {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = ip;
        to.sin_port = port;
        ssize_t n = sendto(fd_, data, static_cast<size_t>(len), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        return n == len ? 0 : -1;
    }
    void MainServer(uint32_t* ip, uint16_t* port) override {
        *ip = main_ip.load();
        *port = main_port.load();
    }
    void CopyCloudId(char* out, size_t size) override {
        std::lock_guard<std::mutex> guard(lock_);
        std::snprintf(out, size, "%s", cloud_id_.c_str());
    }
    IUdxTurn* Turn() override { return &turn; }

    void SetCloudId(const std::string& id) {
        std::lock_guard<std::mutex> guard(lock_);
        cloud_id_ = id;
    }
    void SetMain(const UdpReceiver& server) {
        main_ip.store(server.ip());
        main_port.store(server.port());
    }
    uint16_t port() const { return port_; }  // network order

    FakeTurn turn;
    std::atomic<uint32_t> main_ip{0};
    std::atomic<uint16_t> main_port{0};

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::mutex lock_;
    std::string cloud_id_ = "CLOUDID7";
};

inline uint32_t Ipv4(const char* dotted) {
    in_addr addr{};
    inet_pton(AF_INET, dotted, &addr);
    return addr.s_addr;
}

}  // namespace pdtest

#endif  // PEERDOCK_TESTS_TRAVERSAL_FIXTURE_H

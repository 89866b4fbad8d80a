// echo_service.cpp - see echo_service.h.
#include "echo_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace pdhost {

namespace {

// Sends all of data on a blocking socket; false when the peer has gone.
bool SendAll(int fd, const char* data, size_t len) {
    while (len > 0) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and by default end the process.
        ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        // send may take only part of the data: if it takes 40000 of 65536 bytes, the next round
        // sends the remaining 25536.
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Slot i: 0 unset, else (address << 16 | port) + 1 in network order.
std::array<std::atomic<uint64_t>, kAddrSlots> g_slots{};

// One instance per slot gives each slot its own plain function pointer, with the slot number fixed
// at compile time. It reads the slot at call time, so a pointer handed out earlier follows later
// changes.
template <int I>
int32_t SlotFn(sockaddr_in* out) {
    uint64_t value = g_slots[I].load();
    if (value == 0 || out == nullptr) {
        return -1;
    }
    // Undoes the + 1 of SetSlotAddress before splitting the value. The order matters: port bits
    // 0xFFFF plus 1 carry into the address bits, and only the subtraction brings both back.
    --value;
    std::memset(out, 0, sizeof(*out));
    out->sin_family = AF_INET;
    out->sin_addr.s_addr = static_cast<uint32_t>(value >> 16);
    out->sin_port = static_cast<uint16_t>(value & 0xFFFF);
    return 0;
}

// Needs one entry per slot. Raising kAddrSlots without adding entries here would leave null
// pointers at the end.
constexpr VconAddrFn kSlotFns[kAddrSlots] = {&SlotFn<0>, &SlotFn<1>, &SlotFn<2>, &SlotFn<3>,
                                             &SlotFn<4>, &SlotFn<5>, &SlotFn<6>, &SlotFn<7>};

}  // namespace

VconAddrFn SlotAddrFn(int slot) {
    return slot >= 0 && slot < kAddrSlots ? kSlotFns[slot] : nullptr;
}

void SetSlotAddress(int slot, const sockaddr_in& addr) {
    if (slot >= 0 && slot < kAddrSlots) {
        g_slots[static_cast<size_t>(slot)].store(
            (static_cast<uint64_t>(addr.sin_addr.s_addr) << 16 | addr.sin_port) + 1);
    }
}

void ClearSlot(int slot) {
    if (slot >= 0 && slot < kAddrSlots) {
        g_slots[static_cast<size_t>(slot)].store(0);
    }
}

EchoService::~EchoService() {
    Stop();
}

bool EchoService::Start() {
    int type = kind_ == Kind::kTcp ? SOCK_STREAM : SOCK_DGRAM;
    listen_fd_ = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    // The pipe must be non-blocking, since Loop reads it until nothing is left and would otherwise
    // hang on the empty pipe.
    if (listen_fd_ < 0 || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(addr);
    // The port in addr is 0 for the bind, and getsockname then replaces it with the one the system
    // chose. On failure the descriptors stay open until Stop or the destructor closes them.
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        (kind_ == Kind::kTcp && listen(listen_fd_, 64) != 0) ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        return false;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Loop(); });
    return true;
}

void EchoService::Stop() {
    if (thread_.joinable()) {
        {
            // The flag is set before the byte is written, so the thread finds stop_ true when the
            // byte wakes it.
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        char byte = 0;
        ssize_t ignored = write(wake_[1], &byte, 1);
        (void)ignored;
        thread_.join();
    }
    // conns_ is used by the thread without lock_, so it may be touched here only after the join.
    for (int fd : conns_) {
        if (fd >= 0) {
            close(fd);
        }
    }
    conns_.clear();
    for (int* fd : {&listen_fd_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

sockaddr_in EchoService::address() const {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port_);
    return addr;
}

int EchoService::Accepted() {
    std::lock_guard<std::mutex> guard(lock_);
    return accepted_;
}

std::vector<std::string> EchoService::Received() {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
}

size_t EchoService::ReceivedBytes() {
    std::lock_guard<std::mutex> guard(lock_);
    return received_bytes_;
}

sockaddr_in EchoService::LastPeer() {
    std::lock_guard<std::mutex> guard(lock_);
    return last_peer_;
}

void EchoService::SetEcho(bool echo) {
    std::lock_guard<std::mutex> guard(lock_);
    echo_ = echo;
}

void EchoService::CloseAll() {
    std::unique_lock<std::mutex> guard(lock_);
    // The closing is left to the thread, which owns conns_. It clears close_all_ when done, and
    // the wait below gives up lock_ so that it can.
    close_all_ = true;
    char byte = 0;
    ssize_t ignored = write(wake_[1], &byte, 1);
    (void)ignored;
    changed_.wait(guard, [this] { return !close_all_ || stop_; });
}

bool EchoService::WaitBytes(size_t n, int ms) {
    std::unique_lock<std::mutex> guard(lock_);
    // Counts all bytes received since the start over all connections, including those past the
    // keeping bound.
    return changed_.wait_for(guard, std::chrono::milliseconds(ms),
                             [&] { return received_bytes_ >= n; });
}

// The service's thread: polls the listening (or datagram) socket, the wake
// pipe and the connections; told to stop through stop_ and the pipe.
void EchoService::Loop() {
    std::vector<char> buf(65536);
    for (;;) {
        // Rebuilt on each pass with a fixed layout: entry 0 is the pipe, 1 the listening or
        // datagram socket, and entry i + 2 belongs to conns_[i].
        std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        for (int fd : conns_) {
            fds.push_back({fd, static_cast<short>(fd >= 0 ? POLLIN : 0), 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            return;
        }
        char drain[64];
        // Emptied before the flags are read. A request that comes later leaves its byte in the
        // pipe, so the next poll returns at once and the request is not missed.
        while (read(wake_[0], drain, sizeof(drain)) > 0) {
        }
        bool echo;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stop_) {
                return;
            }
            if (close_all_) {
                for (int& fd : conns_) {
                    if (fd >= 0) {
                        close(fd);
                        // Marked, not erased, so that conns_ stays in step with fds and index_ for
                        // the rest of this pass.
                        fd = -1;
                    }
                }
                close_all_ = false;
                changed_.notify_all();
            }
            // Copied so that the sends below run without lock_.
            echo = echo_;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            if (kind_ == Kind::kTcp) {
                int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    conns_.push_back(fd);
                    std::lock_guard<std::mutex> guard(lock_);
                    if (received_.size() < kEchoKeptConnections) {
                        // index_ grows together with conns_ and names the connection's entry in
                        // received_. Connection 1025 gets kNotKept: its bytes are counted and
                        // echoed but not stored.
                        index_.push_back(received_.size());
                        received_.emplace_back();
                    } else {
                        index_.push_back(kNotKept);
                    }
                    ++accepted_;
                }
            } else {
                sockaddr_in from{};
                socklen_t size = sizeof(from);
                ssize_t n = recvfrom(listen_fd_, buf.data(), buf.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &size);
                if (n >= 0) {
                    {
                        std::lock_guard<std::mutex> guard(lock_);
                        // A datagram is kept whole or not at all. With 100 bytes of room, one of
                        // 300 is not listed, but a later one of 50 still is. An empty datagram is
                        // listed as an empty string. The subtraction cannot wrap, as kept_bytes_
                        // grows by at most the room left.
                        size_t keep =
                            std::min(static_cast<size_t>(n), kEchoKeptBytes - kept_bytes_);
                        if (keep == static_cast<size_t>(n)) {
                            received_.emplace_back(buf.data(), keep);
                            kept_bytes_ += keep;
                        }
                        last_peer_ = from;
                        received_bytes_ += static_cast<size_t>(n);
                    }
                    changed_.notify_all();
                    if (echo) {
                        sendto(listen_fd_, buf.data(), static_cast<size_t>(n), 0,
                               reinterpret_cast<sockaddr*>(&from), size);
                    }
                }
            }
        }
        // Bounded by fds, not conns_: a connection accepted in this pass has no poll result yet
        // and waits for the next one.
        for (size_t i = 2; i < fds.size(); ++i) {
            int& fd = conns_[i - 2];
            if (fd < 0 || fds[i].revents == 0) {
                continue;
            }
            ssize_t n = recv(fd, buf.data(), buf.size(), 0);
            // 0 means the peer closed its side and a negative value an error; both end the
            // connection. Hang-ups also come this way, as any non-zero revents leads to the recv.
            if (n <= 0) {
                close(fd);
                fd = -1;
                continue;
            }
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (index_[i - 2] != kNotKept) {
                    size_t keep = std::min(static_cast<size_t>(n), kEchoKeptBytes - kept_bytes_);
                    // Unlike a datagram, stream data may be cut: with 100 bytes of room, the first
                    // 100 of 300 are kept.
                    received_[index_[i - 2]].append(buf.data(), keep);
                    kept_bytes_ += keep;
                }
                received_bytes_ += static_cast<size_t>(n);
            }
            changed_.notify_all();
            if (echo && !SendAll(fd, buf.data(), static_cast<size_t>(n))) {
                close(fd);
                fd = -1;
            }
        }
        // Closed connections leave the poll set (their records stay).
        size_t open = 0;
        for (size_t i = 0; i < conns_.size(); ++i) {
            if (conns_[i] >= 0) {
                // Moves open entries down in both vectors alike. Connections {5, -1, 7} with index
                // {0, 1, 2} become {5, 7} and {0, 2}, so 7 still appends to record 2.
                conns_[open] = conns_[i];
                index_[open] = index_[i];
                ++open;
            }
        }
        conns_.resize(open);
        index_.resize(open);
    }
}

}  // namespace pdhost

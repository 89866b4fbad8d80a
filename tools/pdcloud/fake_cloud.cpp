// fake_cloud.cpp - see fake_cloud.h.
#include "fake_cloud.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace pdcloud {

namespace {

// Plays the cloud's side of the device protocol on one thread, which polls a wake pipe, the UDP
// socket and, when asked for, a TCP listener. Each datagram is logged and its answers are composed
// under lock_, from the scripted modes and the broker's state; the observer call and the sends
// follow once the lock is released. Other threads change the script, read copies of the logs or
// wait on changed_ for a count to be reached. Start opens everything before it creates the thread,
// and Stop joins the thread before it closes anything.
std::string Reply(uint32_t cmd, const std::string& body, bool versioned = true) {
    return std::string(versioned ? "<tavi ver=\"1.0\">" : "<tavi>") + "<head><cmd>" +
           std::to_string(cmd) + "</cmd><tick>" + std::to_string(time(nullptr)) + "</tick></head>" +
           body + "</tavi>";
}

// Sixteen bytes hold the longest dotted address, 15 characters, and its NUL.
std::string Dotted(const sockaddr_in& addr) {
    char text[16] = "";
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text));
    return text;
}

}  // namespace

// A missing command and one that does not start with a number both give 0, which matches none of
// the handled commands.
uint32_t CommandOf(const std::string& text) {
    std::string cmd = FieldOf(text, "cmd");
    return cmd.empty() ? 0 : static_cast<uint32_t>(std::strtoul(cmd.c_str(), nullptr, 10));
}

// The end tag is searched for only behind the start tag. In "<id>A1</id>" start moves from 0 to 4,
// end is 6 and the result is "A1". An empty element and a missing one look the same to the caller.
std::string FieldOf(const std::string& text, const std::string& tag) {
    std::string open = "<" + tag + ">";
    size_t start = text.find(open);
    if (start == std::string::npos) {
        return "";
    }
    start += open.size();
    size_t end = text.find("</" + tag + ">", start);
    return end == std::string::npos ? "" : text.substr(start, end - start);
}

FakeCloud::~FakeCloud() {
    // The serving thread works on this object, so it must be joined before the members are
    // destroyed.
    Stop();
}

int FakeCloud::Start(const std::string& ip, uint16_t port, bool iplist, uint16_t iplist_port) {
    // A second Start leaves the running server as it is. started_ is not guarded by lock_, so
    // Start and Stop belong to one controlling thread.
    if (started_) {
        return -1;
    }
    ip_ = ip;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // From here each failure goes through Stop, which closes whatever was opened so far; started_
    // is still false then, so it neither writes to the pipe nor joins a thread.
    if (inet_pton(AF_INET, ip.c_str(), &local.sin_addr) != 1 || pipe2(wake_, O_CLOEXEC) != 0) {
        Stop();
        return -1;
    }
    local.sin_port = htons(port);
    udp_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // getsockname replaces the requested port in local with the bound one, so port() tells the
    // real number even when 0 was asked for.
    socklen_t len = sizeof(local);
    if (udp_ < 0 || bind(udp_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        getsockname(udp_, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        Stop();
        return -1;
    }
    port_ = ntohs(local.sin_port);
    if (iplist) {
        // local still holds the address from the UDP bind; only the port changes for the TCP
        // socket.
        local.sin_port = htons(iplist_port);
        tcp_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // SO_REUSEADDR lets a fixed port be bound again while connections of an earlier run are
        // still in TIME_WAIT.
        int one = 1;
        len = sizeof(local);
        if (tcp_ < 0 || setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0 ||
            bind(tcp_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
            listen(tcp_, 8) != 0 ||
            getsockname(tcp_, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
            Stop();
            return -1;
        }
        iplist_port_ = ntohs(local.sin_port);
    }
    // The thread comes last because it reads the descriptors without a lock; they must all be set
    // before it runs and stay unchanged until it is joined.
    if (pthread_create(&thread_, nullptr, &FakeCloud::Entry, this) != 0) {
        Stop();
        return -1;
    }
    started_ = true;
    return 0;
}

// Can be called repeatedly, and before any Start. It must not be called from the observer, which
// runs on the very thread that is joined here.
void FakeCloud::Stop() {
    if (started_) {
        ssize_t ignored = write(wake_[1], "x", 1);
        (void)ignored;
        pthread_join(thread_, nullptr);
        started_ = false;
    }
    // The descriptors are closed only after the join, so the thread cannot poll a closed or reused
    // number. Setting each to -1 makes a second Stop do nothing and lets Start run again.
    for (int* fd : {&udp_, &tcp_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

void FakeCloud::SetLoginMode(LoginMode mode) {
    std::lock_guard<std::mutex> guard(lock_);
    login_ = mode;
}

void FakeCloud::SetCloudId(const std::string& id) {
    std::lock_guard<std::mutex> guard(lock_);
    cloud_id_ = id;
}

void FakeCloud::SetKeepaliveMode(KeepaliveMode mode) {
    std::lock_guard<std::mutex> guard(lock_);
    keepalive_ = mode;
}

// Replaces what is left of an earlier pattern. Each keep-alive uses up one character, whatever the
// mode is.
void FakeCloud::SetKeepalivePattern(const std::string& pattern) {
    std::lock_guard<std::mutex> guard(lock_);
    pattern_ = pattern;
}

void FakeCloud::SetExternalPort(uint16_t port) {
    std::lock_guard<std::mutex> guard(lock_);
    external_port_ = port;
}

// HandleDatagram calls a copy of the observer outside the lock, so the old one may still be
// running when this returns; what it captured must outlive that call.
void FakeCloud::SetObserver(std::function<void(const Datagram&)> observer) {
    std::lock_guard<std::mutex> guard(lock_);
    observer_ = std::move(observer);
}

void FakeCloud::SetRelay(const std::string& relay) {
    std::lock_guard<std::mutex> guard(lock_);
    relay_ = relay;
}

// Takes no lock, so the serving thread and the tests can both call it, but it must not overlap
// Start or Stop, which change udp_.
bool FakeCloud::Send(const sockaddr_in& to, const std::string& text) {
    return sendto(udp_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                  sizeof(to)) == static_cast<ssize_t>(text.size());
}

sockaddr_in FakeCloud::Device() {
    std::lock_guard<std::mutex> guard(lock_);
    return device_;
}

std::vector<Datagram> FakeCloud::Log() {
    std::lock_guard<std::mutex> guard(lock_);
    return log_;
}

int FakeCloud::Count(uint32_t cmd) {
    std::lock_guard<std::mutex> guard(lock_);
    int n = 0;
    for (const Datagram& d : log_) {
        n += d.cmd == cmd ? 1 : 0;
    }
    return n;
}

// Counts the whole log, so datagrams that came before the call count too, and it may return at
// once; call ClearLog first to wait for new ones. The count is taken anew at each wake-up, and
// false means the time ran out.
bool FakeCloud::WaitCount(uint32_t cmd, int n, int ms) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] {
        int have = 0;
        for (const Datagram& d : log_) {
            have += d.cmd == cmd ? 1 : 0;
        }
        return have >= n;
    });
}

// The logged iplist requests are kept apart and stay.
void FakeCloud::ClearLog() {
    std::lock_guard<std::mutex> guard(lock_);
    log_.clear();
}

void FakeCloud::SetIplistReply(const std::string& bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    iplist_reply_ = bytes;
}

int FakeCloud::IplistRequests() {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(iplist_requests_.size());
}

std::string FakeCloud::IplistLastRequest() {
    std::lock_guard<std::mutex> guard(lock_);
    return iplist_requests_.empty() ? "" : iplist_requests_.back();
}

// Shares changed_ with WaitCount; each waiter tests its own condition, which is why the serving
// thread uses notify_all.
bool FakeCloud::WaitIplistRequests(int n, int ms) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(ms),
                             [&] { return static_cast<int>(iplist_requests_.size()) >= n; });
}

void* FakeCloud::Entry(void* self) {
    static_cast<FakeCloud*>(self)->Serve();
    return nullptr;
}

// Serves the UDP socket and the TCP responder until Stop writes to the
// wake pipe.
void FakeCloud::Serve() {
    for (;;) {
        // The TCP entry is last so that a count of 2 leaves it out when there is no listener.
        pollfd fds[3] = {{wake_[0], POLLIN, 0}, {udp_, POLLIN, 0}, {tcp_, POLLIN, 0}};
        if (poll(fds, tcp_ >= 0 ? 3 : 2, -1) < 0) {
            continue;
        }
        // Looked at before the sockets, so Stop takes effect even when traffic is waiting. The
        // byte is left in the pipe, which Stop closes.
        if (fds[0].revents != 0) {
            return;
        }
        if (fds[1].revents != 0) {
            // Larger than the biggest UDP payload over IPv4, so no datagram is cut short. An empty
            // datagram is handled as well and logged with command 0.
            uint8_t buf[65536];
            sockaddr_in from{};
            socklen_t from_len = sizeof(from);
            ssize_t n =
                recvfrom(udp_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &from_len);
            if (n >= 0) {
                HandleDatagram(buf, static_cast<size_t>(n), from);
            }
        }
        if (tcp_ >= 0 && fds[2].revents != 0) {
            int fd = accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Runs on this same thread, so datagrams wait in the socket until the connection
                // is done.
                HandleConnection(fd);
                close(fd);
            }
        }
    }
}

void FakeCloud::HandleDatagram(const uint8_t* data, size_t len, const sockaddr_in& from) {
    Datagram datagram;
    datagram.from = from;
    datagram.text.assign(reinterpret_cast<const char*>(data), len);
    datagram.cmd = CommandOf(datagram.text);
    std::string answer;
    Outgoing brokered;
    std::function<void(const Datagram&)> observer;
    {
        // The lock covers only the log and the composing of answers. The observer is called after
        // it is released, so it can use the methods that take lock_ themselves without a deadlock.
        std::lock_guard<std::mutex> guard(lock_);
        log_.push_back(datagram);
        device_ = from;
        observer = observer_;
        BrokerLocked(datagram, &brokered);
        if (datagram.cmd == 10000 && login_ != LoginMode::kSilent) {
            // The last argument drops the ver attribute in the kNoVersion mode; the rest of the
            // reply is the same.
            answer = Reply(11000, "<id>" + cloud_id_ + "</id>", login_ == LoginMode::kAccept);
        } else if (datagram.cmd == 10012) {
            char how = keepalive_ == KeepaliveMode::kSilent    ? 'x'
                       : keepalive_ == KeepaliveMode::kOffline ? '0'
                                                               : 'a';
            // A pattern character overrides the mode for this one keep-alive. With "x0" the first
            // gets no answer and the second status 0, then the mode decides again. Characters
            // other than 'x' and '0' answer with status 1.
            if (!pattern_.empty()) {
                how = pattern_[0];
                pattern_.erase(0, 1);
            }
            if (how != 'x') {
                // Converted to host order because the port is written as decimal text.
                uint16_t port = external_port_ != 0 ? external_port_ : ntohs(from.sin_port);
                answer = Reply(11012, "<exterip>" + Dotted(from) + "</exterip><exterport>" +
                                          std::to_string(port) + "</exterport><status>" +
                                          (how == '0' ? "0" : "1") + "</status>");
            }
        }
    }
    // Waiters wake before the observer runs and before the answer goes out, so a WaitCount that
    // returns true does not mean the reply has been sent.
    changed_.notify_all();
    if (observer) {
        observer(datagram);
    }
    if (!answer.empty()) {
        Send(from, answer);
    }
    for (const auto& [to, text] : brokered) {
        Send(to, text);
    }
}

void FakeCloud::HandleConnection(int fd) {
    std::string request;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (request.size() < 1024 && request.find("\r\n\r\n") == std::string::npos) {
        pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, 1000) <= 0) {
            break;
        }
        char buf[1024];
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) {
            break;
        }
        request.append(buf, static_cast<size_t>(n));
    }
    // Compared byte for byte, with a space and no slash before 1.1; a request with the usual
    // "HTTP/1.1" gets the 400 reply, though it is logged all the same.
    static const std::string kExact = "GET /iplist.txt HTTP 1.1\r\n\r\n";
    std::string reply = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    {
        std::lock_guard<std::mutex> guard(lock_);
        iplist_requests_.push_back(request);
        if (request == kExact) {
            reply = iplist_reply_;
        }
    }
    changed_.notify_all();
    // An empty scripted reply, which is also the initial state, closes the connection without
    // sending a byte.
    if (!reply.empty()) {
        // MSG_NOSIGNAL turns a peer that has already gone into a plain send error; otherwise
        // SIGPIPE could end the process.
        send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    shutdown(fd, SHUT_WR);
}

// A client is known by its source address and port, so a request from another port counts as
// another client. The pointer holds only while lock_ is held and until attempts_ grows.
FakeCloud::Attempt* FakeCloud::AttemptOfLocked(const sockaddr_in& client) {
    for (Attempt& attempt : attempts_) {
        if (attempt.client.sin_addr.s_addr == client.sin_addr.s_addr &&
            attempt.client.sin_port == client.sin_port) {
            return &attempt;
        }
    }
    return nullptr;
}

// Replies are queued in out, each with its destination, and the caller sends them once lock_ is
// released. An Attempt carries the state between datagrams: confirmed and relay_ready decide
// whether a repeated client request goes to the device again or is answered directly.
void FakeCloud::BrokerLocked(const Datagram& d, Outgoing* out) {
    auto client_fields = [](const sockaddr_in& client) {
        return "<clientip>" + Dotted(client) + "</clientip><clientport>" +
               std::to_string(ntohs(client.sin_port)) + "</clientport>";
    };
    auto hole_request = [&](const Attempt& a) {
        out->emplace_back(keepalive_from_, Reply(11101, "<random>" + std::to_string(a.random) +
                                                            "</random>" + client_fields(a.client)));
    };
    auto hole_answer = [&](const Attempt& a) {
        out->emplace_back(
            a.client,
            Reply(21101, "<deviceip>" + Dotted(keepalive_from_) + "</deviceip><deviceport>" +
                             std::to_string(ntohs(keepalive_from_.sin_port)) +
                             "</deviceport><random>" + std::to_string(a.random) + "</random>"));
    };
    // Made from the random alone, so device and client are given the same name: random 42 gives
    // "pdlab-42".
    auto channel = [](const Attempt& a) { return "pdlab-" + std::to_string(a.random); };
    auto relay_answer = [&](const Attempt& a) {
        out->emplace_back(a.client,
                          Reply(21011, "<turnserver>" + relay_ + "</turnserver>" + "<channelname>" +
                                           channel(a) + "</channelname>"));
    };
    switch (d.cmd) {
        case 10012:
            // Later keep-alives move the address, so a device whose public port changes is reached
            // at the new one. Other ids leave it alone.
            if (FieldOf(d.text, "id") == cloud_id_) {
                keepalive_from_ = d.from;
            }
            return;
        case 20101: {
            // Port 0 marks that no matching keep-alive has come yet.
            if (FieldOf(d.text, "id") != cloud_id_ || keepalive_from_.sin_port == 0) {
                out->emplace_back(d.from, Reply(21100, "<status>offline</status>"));
                return;
            }
            // Finding the earlier attempt makes a repeated 20101 reuse its random, so a late
            // answer from the device still fits.
            Attempt* attempt = AttemptOfLocked(d.from);
            if (attempt == nullptr) {
                Attempt fresh;
                fresh.client = d.from;
                fresh.random = static_cast<uint32_t>(random_());
                attempts_.push_back(fresh);
                // Taken after push_back, since growing the vector can move its elements.
                attempt = &attempts_.back();
            }
            if (attempt->confirmed) {
                hole_answer(*attempt);
            } else {
                hole_request(*attempt);
            }
            return;
        }
        case 10101: {
            std::string random = FieldOf(d.text, "random");
            for (Attempt& attempt : attempts_) {
                // The random is compared as text, so "042" does not match 42. A repeated 10101
                // sends nothing more; if the 21101 was lost, the client's next 20101 fetches it
                // again.
                if (std::to_string(attempt.random) == random && !attempt.confirmed) {
                    attempt.confirmed = true;
                    hole_answer(attempt);
                }
            }
            return;
        }
        case 20011: {
            Attempt* attempt = AttemptOfLocked(d.from);
            // The request must come from the same address and port as the 20101 and name that
            // attempt's random; otherwise it is dropped without an answer.
            if (attempt == nullptr ||
                std::to_string(attempt->random) != FieldOf(d.text, "random")) {
                return;
            }
            if (relay_.empty()) {
                out->emplace_back(d.from, Reply(21100, "<status>norelay</status>"));
            } else if (attempt->relay_ready) {
                relay_answer(*attempt);
            } else {
                out->emplace_back(keepalive_from_,
                                  Reply(11010, client_fields(attempt->client) + "<turnserver>" +
                                                   relay_ + "</turnserver><channelname>" +
                                                   channel(*attempt) + "</channelname>"));
            }
            return;
        }
        case 10011: {
            for (Attempt& attempt : attempts_) {
                // The device names the client by the address and port it was given in 11010, and
                // not by the random. Only the first match per attempt answers; after that a
                // repeated 20011 gets the relay directly.
                if (Dotted(attempt.client) == FieldOf(d.text, "clientip") &&
                    std::to_string(ntohs(attempt.client.sin_port)) ==
                        FieldOf(d.text, "clientport") &&
                    !attempt.relay_ready) {
                    attempt.relay_ready = true;
                    relay_answer(attempt);
                }
            }
            return;
        }
        default:
            return;
    }
}

}  // namespace pdcloud

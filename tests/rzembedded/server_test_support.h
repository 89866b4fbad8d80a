// Helpers of the acceptor and HTTP server tests: free ports from the
// kernel, a raw loopback client with deadlines, running curl and wrk,
// counting session threads, sampling the resident set, temporary folders.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "qvtest/temp_dir.h"
#include "rz/thread.h"

namespace rzetest {

// A port the kernel just handed out on every interface (the acceptor
// binds 0.0.0.0), closed again; callers retry when someone took it since.
inline uint16_t FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}

// Calls open(port) with fresh ports until it succeeds (at most 20 tries);
// the port used, or 0.
inline uint16_t OpenOnFreePort(const std::function<bool(uint16_t)>& open) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        uint16_t port = FreePort();
        if (port != 0 && open(port)) {
            return port;
        }
    }
    return 0;
}

// Takes a port on every interface the moment nobody listens on it any more
// and keeps it, listening but never accepting, while the object lives. A
// client that knocks on after its server was freed (a load generator with
// time left) then never reaches a server of another test that the kernel
// has just given the same port.
class PortHold {
  public:
    explicit PortHold(uint16_t port) : taker_([this, port] { Take(port); }) {}
    ~PortHold() {
        stop_ = true;
        taker_.join();
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    PortHold(const PortHold&) = delete;
    PortHold& operator=(const PortHold&) = delete;

  private:
    void Take(uint16_t port) {
        while (!stop_) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int on = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_ANY);
            addr.sin_port = htons(port);
            if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                listen(fd, 1) == 0) {
                fd_ = fd;
                return;
            }
            close(fd);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    std::atomic<bool> stop_{false};
    int fd_ = -1;  // written by the taker, read after it ended
    std::thread taker_;
};

// A blocking TCP client on 127.0.0.1 whose reads end at a deadline.
class RawClient {
  public:
    RawClient() = default;
    explicit RawClient(uint16_t port) { Connect(port); }
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connect(uint16_t port) {
        Close();
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        return connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    void Close() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    int fd() const { return fd_; }

    bool Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // Reads what arrives until the peer closes or the deadline passes;
    // closed tells which.
    std::string ReadUntilClosed(std::chrono::milliseconds limit, bool* closed = nullptr) {
        std::string data;
        bool eof = ReadMore(&data, limit, [](const std::string&) { return false; });
        if (closed != nullptr) {
            *closed = eof;
        }
        return data;
    }

    // One HTTP answer: the head and Content-Length bytes of body. Empty when
    // the peer closed or the deadline passed first.
    struct Answer {
        int status = 0;
        std::map<std::string, std::string> options;
        std::string body;
        std::string raw;
    };
    Answer ReadAnswer(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        Answer answer;
        auto complete = [](const std::string& d) {
            size_t end = d.find("\r\n\r\n");
            if (end == std::string::npos) {
                return false;
            }
            size_t length = 0;
            size_t at = d.find("\r\nContent-Length: ");
            if (at != std::string::npos && at < end) {
                length = std::strtoul(d.c_str() + at + 18, nullptr, 10);
            }
            return d.size() >= end + 4 + length;
        };
        ReadMore(&pending_, limit, complete);
        if (!complete(pending_)) {
            return answer;
        }
        size_t end = pending_.find("\r\n\r\n");
        std::string head = pending_.substr(0, end);
        size_t length = 0;
        size_t lineStart = head.find("\r\n");
        answer.status = std::atoi(head.c_str() + head.find(' ') + 1);
        while (lineStart != std::string::npos) {
            size_t next = head.find("\r\n", lineStart + 2);
            std::string line =
                head.substr(lineStart + 2,
                            next == std::string::npos ? std::string::npos : next - lineStart - 2);
            size_t colon = line.find(": ");
            if (colon != std::string::npos) {
                answer.options[line.substr(0, colon)] = line.substr(colon + 2);
            }
            lineStart = next;
        }
        if (answer.options.count("Content-Length") != 0) {
            length = std::strtoul(answer.options["Content-Length"].c_str(), nullptr, 10);
        }
        answer.body = pending_.substr(end + 4, length);
        answer.raw = pending_.substr(0, end + 4 + length);
        pending_.erase(0, end + 4 + length);
        return answer;
    }

    // True when the peer closes within the limit without sending anything
    // more than bytes (which receives what came).
    bool ClosedWithin(std::chrono::milliseconds limit, std::string* bytes = nullptr) {
        bool closed = false;
        std::string data = ReadUntilClosed(limit, &closed);
        if (bytes != nullptr) {
            *bytes = pending_ + data;
        }
        return closed;
    }

  private:
    // Appends to data until stop(data) holds, the peer closes (true) or
    // the deadline passes.
    bool ReadMore(std::string* data, std::chrono::milliseconds limit,
                  const std::function<bool(const std::string&)>& stop) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        char buf[65536];
        while (!stop(*data)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                return true;
            }
            data->append(buf, static_cast<size_t>(n));
        }
        return false;
    }

    int fd_ = -1;
    std::string pending_;
};

// Runs a shell command; its exit status and standard output.
struct CommandResult {
    int status = -1;
    std::string out;
};
inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) {
        result.out.append(buf, n);
    }
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Threads of the pool with the given name right now.
inline int CountThreads(const char* name) {
    static RZ_ThreadDumpRow rows[1024];
    std::memset(rows, 0, sizeof rows);
    RZ_Thread_Dump(rows, 1024);
    int count = 0;
    for (const RZ_ThreadDumpRow& row : rows) {
        if (std::strcmp(row.name, name) == 0) {
            ++count;
        }
    }
    return count;
}

// Resident set of the process in KiB.
inline long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// CPU seconds the process used so far (all threads).
inline double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

using qvtest::TempDir;

// Writes `content` to `name` below the folder, making the folders between;
// the file's path.
inline std::string WriteBelow(const TempDir& dir, const std::string& name,
                              const std::string& content) {
    const std::string full = dir.Path(name);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << content;
    return full;
}

}  // namespace rzetest

// The camera-shell simulator (see telnetsim/shell.h).
#include "telnetsim/shell.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>

namespace telnetsim {
namespace {

// Runs one accepting thread and one thread per client; each client thread plays the login and
// shell dialogue, sending through Say and reading through ReadLine, until the peer leaves, types
// "exit" or is cut off by Stop. mutex_ guards the script, the recorded bytes and lines, the
// counters and the list of open descriptors, so a test can read them while clients are served.
// Say, ReadLine and AddLine lock mutex_ themselves, and it is not recursive, so their callers must
// not hold it.
constexpr char kPrompt[] = "[root@anyka /]$ ";
constexpr char kQuestion[] = "cp: overwrite '/etc/jffs2/anyka_cfg.ini'? ";
// The shell's own negotiation: DO TERMINAL-TYPE, DO NAWS, DO NEW-ENVIRON,
// WILL ECHO (12 bytes, as the cameras' busybox telnetd sends).
const unsigned char kGreeting[] = {255, 253, 24, 255, 253, 31, 255, 253, 39, 255, 251, 1};

}  // namespace

Shell::Shell() = default;

Shell::~Shell() {
    Stop();
}

void Shell::SetScript(const Script& script) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = script;
    snConf_ = script.snConf;
}

int Shell::Start(const std::string& address, uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1 ||
        (ntohl(at.sin_addr.s_addr) >> 24) != 127u) {
        return EINVAL;  // loopback only
    }
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        return errno;
    }
    const int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        listen(listenFd_, 8) != 0 || pipe(wakeFd_) != 0) {
        // Saved first because close may change errno.
        const int error = errno;
        close(listenFd_);
        listenFd_ = -1;
        return error;
    }
    socklen_t len = sizeof at;
    // With port 0 the system picks one at bind, so the real number has to be read back for Port().
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&at), &len);
    port_ = ntohs(at.sin_port);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Without a SetScript call snConf_ is still empty here, and it takes the default script's
        // content.
        if (snConf_.empty()) {
            snConf_ = script_.snConf;
        }
    }
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return 0;
}

void Shell::Stop() {
    // Not started or already stopped; this lets the destructor call Stop again after an explicit
    // one.
    if (listenFd_ < 0) {
        return;
    }
    stopping_ = true;
    // The accepting thread sleeps in poll without a time-out, so setting stopping_ alone would not
    // wake it.
    const char wake = 'x';
    (void)!write(wakeFd_[1], &wake, 1);
    // Joined before the clients are handled, so that no new connection can be added to clients_ or
    // threads_ behind the loop below.
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : clients_) {
            // Makes a blocked recv return, so ReadLine fails and Serve ends; the client's thread
            // still closes the descriptor itself.
            shutdown(fd, SHUT_RDWR);
        }
        threads.swap(threads_);
    }
    // Joined without the lock, because each client thread needs mutex_ to remove itself before it
    // can end.
    for (std::thread& t : threads) {
        t.join();
    }
    close(listenFd_);
    close(wakeFd_[0]);
    close(wakeFd_[1]);
    listenFd_ = -1;
}

void Shell::AcceptLoop() {
    // Waits on the listening socket and the wake pipe; Stop writes the pipe.
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        // After EINTR both revents are still 0 from the initialisation, so the loop falls through
        // to another poll unless stopping_ is set.
        if (poll(p, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (stopping_ || (p[1].revents & POLLIN) != 0) {
            return;
        }
        if ((p[0].revents & POLLIN) == 0) {
            continue;
        }
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Each piece goes out when it is said, as a camera's shell writes
        // it, not held back until the client acknowledges the last one.
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Held until the thread is stored: a client that ends at once waits for this lock before
        // it looks for its entry in clients_.
        std::lock_guard<std::mutex> lock(mutex_);
        ++connections_;
        clients_.push_back(fd);
        threads_.emplace_back([this, fd] {
            Serve(fd);
            std::lock_guard<std::mutex> inner(mutex_);
            // The entry goes and the descriptor closes under one lock; otherwise Stop could shut
            // down a number the system has already given to something else.
            for (size_t i = 0; i < clients_.size(); ++i) {
                if (clients_[i] == fd) {
                    clients_.erase(clients_.begin() + static_cast<long>(i));
                    break;
                }
            }
            close(fd);
        });
    }
}

bool Shell::Say(int fd, const std::string& text) {
    Script script;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        script = script_;
    }
    // Reports success so that Serve goes on reading and recording what the client sends.
    if (script.silent) {
        return true;
    }
    // The fixed seed is per thread, and each connection has its own thread, so every connection
    // starts with the same sequence of piece sizes.
    static thread_local std::minstd_rand pick(12345);
    const size_t lo = script.minPiece == 0 ? 1 : script.minPiece;
    const size_t hi = script.maxPiece < lo ? lo : script.maxPiece;
    size_t pos = 0;
    while (pos < text.size()) {
        // With the default 1 and 3 this is 1 + pick() % 3, so 1 to 3 bytes; the next line cuts the
        // last piece to what is left.
        const size_t n = lo + pick() % (hi - lo + 1);
        const size_t take = n < text.size() - pos ? n : text.size() - pos;
        if (send(fd, text.data() + pos, take, MSG_NOSIGNAL) != static_cast<ssize_t>(take)) {
            return false;
        }
        pos += take;
        if (script.pieceDelayMs > 0 && pos < text.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(script.pieceDelayMs));
        }
    }
    return true;
}

void Shell::AddLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    changed_.notify_all();
}

bool Shell::ReadLine(int fd, std::string& line) {
    // Telnet commands are dropped: IAC WILL/WONT/DO/DONT take one option
    // byte, IAC SB runs to IAC SE, IAC IAC is a 255 byte.
    line.clear();
    // A line can end only in Text, so starting there on each call loses no half-read command. For
    // example 255 253 24 goes Command, Option, Text and adds nothing to the line.
    enum { Text, Command, Option, Sub, SubIac } state = Text;
    for (;;) {
        unsigned char c = 0;
        // Reading one byte at a time leaves everything after the newline in the socket for the
        // next call. An unfinished line at disconnect stays in received_ but is not added to
        // lines_.
        const ssize_t n = recv(fd, &c, 1, 0);
        if (n <= 0) {
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_ += static_cast<char>(c);
        }
        changed_.notify_all();
        switch (state) {
            case Text:
                if (c == 255) {
                    state = Command;
                } else if (c == '\n') {
                    AddLine(line);
                    return true;
                } else if (c != '\r' && c != '\0') {
                    line += static_cast<char>(c);
                }
                break;
            case Command:
                if (c == 255) {
                    line += static_cast<char>(c);
                    state = Text;
                } else if (c == 250) {
                    state = Sub;
                } else if (c >= 251) {
                    state = Option;
                } else {
                    state = Text;
                }
                break;
            case Option:
                state = Text;
                break;
            case Sub:
                // A 255 inside a subnegotiation ends it only when 240 follows; any other byte
                // returns to Sub.
                state = c == 255 ? SubIac : Sub;
                break;
            case SubIac:
                state = c == 240 ? Text : Sub;
                break;
        }
    }
}

void Shell::Serve(int fd) {
    Script script;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The password and outputs stay fixed for this connection, while Say reads script_ afresh,
        // so a later SetScript still changes piece sizes, delay and silence here.
        script = script_;
    }
    if (!Say(fd, std::string(reinterpret_cast<const char*>(kGreeting), sizeof kGreeting))) {
        return;
    }
    std::string line;
    // Login: user, then password, until a right one.
    for (;;) {
        if (!Say(fd, "\r\nanyka login: ") || !ReadLine(fd, line)) {
            return;
        }
        // Any other name gets a new login prompt without being asked for a password.
        if (line != "root") {
            continue;
        }
        if (!Say(fd, "Password: ") || !ReadLine(fd, line)) {
            return;
        }
        if (line == script.password) {
            break;
        }
        if (!Say(fd, "\r\nLogin incorrect")) {
            return;
        }
    }
    if (script.silentAfterLogin) {
        while (ReadLine(fd, line)) {
        }
        return;
    }
    std::string welcome = "\r\n";
    if (script.welcome) {
        welcome += "Welcome to anyka\r\n";
    }
    if (!Say(fd, welcome + kPrompt)) {
        return;
    }
    while (ReadLine(fd, line)) {
        std::string answer = line + "\r\n";  // the shell's echo
        if (line == "exit") {
            Say(fd, answer);
            return;
        }
        // Looked up before the built-in commands, so a script can replace READ_INFO, but not
        // "exit", which is handled above. Of duplicate entries the first wins.
        const auto scripted =
            std::find_if(script.outputs.begin(), script.outputs.end(),
                         [&line](const auto& output) { return output.first == line; });
        if (scripted != script.outputs.end()) {
            answer += scripted->second;
        } else if (line == "READ_INFO") {
            answer += "Device ID: " + script.deviceId + "\r\n";
        } else if (line == "cat etc/jffs2/sn.conf") {
            std::lock_guard<std::mutex> lock(mutex_);
            answer += snConf_ + "\r\n";
        } else if (line.rfind("echo ", 0) == 0 && line.find("/etc/jffs2/sn.conf") != line.npos) {
            // The value starts at index 5, after "echo ". In "echo SN000000000001 >
            // /etc/jffs2/sn.conf" the next space is at 19, giving 14 characters, which is also the
            // limit; longer values are cut.
            const size_t end = line.find(' ', 5);
            {
                // This scope must close before Say, which locks mutex_ again.
                std::lock_guard<std::mutex> lock(mutex_);
                snConf_ = line.substr(5, end == line.npos ? line.npos : end - 5).substr(0, 14);
            }
            // The number is already stored, so whatever the client answers, or if it leaves, the
            // write stands; the answer is only counted.
            if (!Say(fd, answer + kQuestion) || !ReadLine(fd, line)) {
                return;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++overwriteAnswers_;
            }
            // The echo went out with the question, so only a line break precedes the next prompt.
            answer = "\r\n";
        } else if (!line.empty()) {
            answer += "sh: " + line + ": not found\r\n";
        }
        if (!Say(fd, answer + kPrompt)) {
            return;
        }
    }
}

std::string Shell::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::vector<std::string> Shell::Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::string Shell::SnConf() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return snConf_;
}

int Shell::OverwriteAnswers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return overwriteAnswers_;
}

int Shell::Connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

// The total covers all connections since construction, so a wait for more must add to the current
// size. Returns true at once if the count is already reached, false on time-out.
bool Shell::WaitForReceived(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return received_.size() >= n; });
}

bool Shell::WaitForLines(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return lines_.size() >= n; });
}

}  // namespace telnetsim

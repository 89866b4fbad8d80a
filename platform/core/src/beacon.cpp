// InstanceBeacon: how a second copy of the program reaches the first one
// (see pl/process.h).
//
// The socket lives in the abstract namespace, so there is no file to clean
// up after a crash and no folder permission to get wrong. Anyone may connect
// to an abstract socket; the serving side therefore checks the peer's user
// id with SO_PEERCRED and ignores everyone else. An accepted knock is
// answered with one byte after the callback ran, so the knocking side knows
// it was heard; the byte tells nothing else.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pl/codepage.h"
#include "pl/process.h"
#include "pl/thread.h"

namespace pl {

struct InstanceBeacon::State {
    int listenFd = -1;
    int stopFd = -1;
    std::function<void()> onKnock;
    std::shared_ptr<Thread> thread;

    ~State() {
        if (listenFd >= 0) {
            ::close(listenFd);
        }
        if (stopFd >= 0) {
            ::close(stopFd);
        }
    }
};

namespace {

constexpr char kAck = 'K';

// "\0quorvex-beacon/<exe>/<pid>", the exe name cut to keep within sun_path.
socklen_t BeaconAddress(pid_t pid, std::string_view exeName, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::string name = cp::Convert(exeName, cp::ACP, cp::UTF8);
    if (name.size() > 64) {
        name.resize(64);
    }
    std::string text = "quorvex-beacon/" + name + "/" + std::to_string(pid);
    std::memcpy(addr.sun_path + 1, text.data(), text.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
}

}  // namespace

// Serves knocks until the stop event fires. Waits in poll() on the listening
// socket and the stop eventfd; touches only its State.
unsigned InstanceBeacon::Serve(std::shared_ptr<State> state) {
    for (;;) {
        pollfd fds[2] = {{state->listenFd, POLLIN, 0}, {state->stopFd, POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 1;
        }
        if (fds[1].revents != 0) {
            return 0;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        int conn = ::accept4(state->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) {
            continue;
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        bool sameUser = ::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
                        len == sizeof cred && cred.uid == ::geteuid();
        if (sameUser) {
            if (state->onKnock) {
                state->onKnock();
            }
            (void)::send(conn, &kAck, 1, MSG_NOSIGNAL);
        }
        ::close(conn);
    }
}

InstanceBeacon::~InstanceBeacon() {
    Stop();
}

bool InstanceBeacon::Start(std::function<void()> onKnock) {
    Stop();
    auto state = std::make_shared<State>();
    state->onKnock = std::move(onKnock);
    state->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    state->stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (state->listenFd < 0 || state->stopFd < 0) {
        return false;
    }
    sockaddr_un addr{};
    socklen_t len = BeaconAddress(::getpid(), GetExeFileName(), addr);
    if (::bind(state->listenFd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(state->listenFd, 4) != 0) {
        return false;
    }
    state->thread = Thread::Begin([state] { return Serve(state); }, false, "qv-beacon");
    if (!state->thread) {
        return false;
    }
    m_state = std::move(state);
    return true;
}

void InstanceBeacon::Stop() {
    if (!m_state) {
        return;
    }
    uint64_t one = 1;
    (void)::write(m_state->stopFd, &one, sizeof one);
    m_state->thread->Join();
    m_state.reset();
}

// The connect does not block: a copy that is hung accepts nothing, and once
// its queue is full a blocking connect would wait for good. A full queue is
// tried again until the wait is over.
bool InstanceBeacon::Knock(pid_t pid, std::string_view exeName, int timeoutMs) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un addr{};
    socklen_t len = BeaconAddress(pid, exeName, addr);
    constexpr int kRetryMs = 10;
    int left = timeoutMs;
    bool connected = false;
    for (;;) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
            connected = true;
            break;
        }
        if (errno != EAGAIN || left <= 0) {
            break;
        }
        const int pause = left < kRetryMs ? left : kRetryMs;
        ::poll(nullptr, 0, pause);
        left -= pause;
    }
    bool heard = false;
    if (connected) {
        pollfd p{fd, POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, left > 0 ? left : 0) == 1 && ::recv(fd, &c, 1, 0) == 1) {
            heard = c == kAck;
        }
    }
    ::close(fd);
    return heard;
}

}  // namespace pl

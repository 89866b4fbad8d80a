// The stream socket: a bounded connect, then blocking with time-outs.
#include "stream/streamsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace qvstream {

namespace {
// Opens the camera connection within a bounded wait: the target is checked, connected without
// blocking and polled, then the socket goes back to blocking with the time-outs TimeoutsFor chose.
// These two atomics are overrides written by SetStreamTimeouts, where 0 means unset; they are read
// once for each new socket, so an open one keeps its values.
std::atomic<int> g_testSendMs{0};
std::atomic<int> g_testReceiveMs{0};

timeval ToTimeval(int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    // tv_usec must stay below one million: 8500 ms becomes 8 s and 500000 us.
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

// The port's leading decimal digits, as atoi reads them; 0 when none.
int PortNumber(const std::string& text) {
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
        // Checked at each digit, so a long text cannot overflow. "8080x" gives 8080 and "70000"
        // gives 0, which the caller treats as unusable.
        if (value > 65535) {
            return 0;
        }
    }
    return static_cast<int>(value);
}

bool SetBlocking(int fd, bool blocking) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) {
        return false;
    }
    // The other status flags are kept; only O_NONBLOCK changes.
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0;
}
}  // namespace

StreamTimeouts TimeoutsFor(bool quickDisconnect) {
    StreamTimeouts t = quickDisconnect ? StreamTimeouts{500, 3000} : StreamTimeouts{8000, 8000};
    int s = g_testSendMs.load();
    int r = g_testReceiveMs.load();
    if (s > 0 || r > 0) {
        // Each override works alone: 200 and 0 in quick mode give 200/3000.
        t = {s > 0 ? s : t.sendMs, r > 0 ? r : t.receiveMs};
    }
    return t;
}

int OpenStreamSocket(const std::string& address, const std::string& port, bool quickDisconnect) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return kNoSocket;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    int portNumber = PortNumber(port);
    bool usable = inet_pton(AF_INET, address.c_str(), &target.sin_addr) == 1 && portNumber > 0;
    target.sin_port = htons(static_cast<uint16_t>(portNumber));

    StreamTimeouts t = TimeoutsFor(quickDisconnect);
    timeval sendTv = ToTimeval(t.sendMs);
    timeval receiveTv = ToTimeval(t.receiveMs);
    bool connected = false;
    if (usable && SetBlocking(fd, false)) {
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTv, sizeof sendTv);
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTv, sizeof receiveTv);
        if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int ready;
            do {
                ready = poll(&p, 1, kConnectWaitMs);
            } while (ready < 0 && errno == EINTR);
            int error = 1;
            socklen_t len = sizeof error;
            // A refused connect can also make the socket writable, so SO_ERROR decides whether it
            // succeeded.
            if (ready == 1 && (p.revents & POLLOUT) != 0 &&
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) {
                connected = true;
            }
        }
        // SetBlocking stands first so that it runs whatever the connect gave. Left non-blocking,
        // the socket would fail an idle read at once instead of waiting for its time-out.
        connected = SetBlocking(fd, true) && connected;
    }
    // Also reached by an unusable target. On success the caller owns the descriptor and must close
    // it.
    if (!connected) {
        close(fd);
        return kNotConnected;
    }
    return fd;
}

namespace test {
void SetStreamTimeouts(int sendMs, int receiveMs) {
    g_testSendMs.store(sendMs);
    g_testReceiveMs.store(receiveMs);
}
}  // namespace test

}  // namespace qvstream

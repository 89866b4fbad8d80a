// lan_discover.cpp - see lan_discover.h.
#include "lan_discover.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace pdclient {

// Builds the discovery request text and sends it as a single UDP datagram, then gathers replies on
// the same socket until a deadline fixed right after the send. Answers are appended to the
// caller's vector, so entries already there stay and count towards the cap. Hearing nothing still
// returns true.
std::string DiscoverRequest(const std::string& taviid, bool remote_playback, bool remote_setup) {
    std::string request = "<SOUP version=\"1.0\"><Discover taviid=\"" + taviid + "\"";
    if (remote_playback) {
        request += " remote_playback=\"\"";
    }
    if (remote_setup) {
        request += " remote_setup=\"\"";
    }
    return request + " /></SOUP>";
}

bool Discover(const std::string& ip, uint16_t port, const std::string& request, int wait_ms,
              std::vector<DiscoverAnswer>* answers) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (inet_pton(AF_INET, ip.c_str(), &to.sin_addr) != 1) {
        return false;
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    int on = 1;
    // Without this option the kernel refuses a send to a broadcast address.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    if (sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof(to)) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return false;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        pollfd pfd = {fd, POLLIN, 0};
        // The check on left comes first because a negative time-out would make poll wait forever.
        if (left <= 0 || poll(&pfd, 1, static_cast<int>(left)) <= 0) {
            break;
        }
        char buf[2048];
        DiscoverAnswer answer;
        socklen_t len = sizeof(answer.from);
        ssize_t n =
            recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&answer.from), &len);
        // An empty datagram counts as an answer with empty text; one longer than buf is cut to
        // 2048 bytes. Past the cap, reading goes on until the deadline.
        if (n >= 0 && answers->size() < kMaxDiscoverAnswers) {
            answer.text.assign(buf, static_cast<size_t>(n));
            answers->push_back(std::move(answer));
        }
    }
    close(fd);
    return true;
}

}  // namespace pdclient

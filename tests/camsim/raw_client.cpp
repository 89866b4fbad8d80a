// The simulator tests' plain TCP client (see raw_client.h).
#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace camsimtest {

RawClient::~RawClient() {
    Close();
}

int RawClient::Connect(uint16_t port, const char* address) {
    // Closing first lets one client be used again: leftover bytes and the closed and error marks
    // of the last connection are cleared too.
    Close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &sa.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        // Saved before Close, which may overwrite errno.
        const int e = errno;
        Close();
        return e;
    }
    return 0;
}

bool RawClient::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into a plain failure instead of a SIGPIPE that would end the test
        // program.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Returns true only if bytes were added to the buffer. On false, closed_ tells the end of the
// stream from a mere timeout.
bool RawClient::ReadSome(int idleMs) {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || ::poll(&p, 1, idleMs) != 1) {
        return false;
    }
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
        buffer_.append(chunk, static_cast<size_t>(n));
        return true;
    }
    if (n < 0) {
        error_ = errno;
    }
    // Reached for an orderly end and for a failed read alike, so after a reset both closed_ and
    // error_ are set.
    closed_ = true;
    return false;
}

std::string RawClient::ReadAll(int idleMs) {
    // The idle time starts anew with each chunk, so it limits the gaps between bytes and not the
    // whole read.
    while (ReadSome(idleMs)) {
    }
    std::string out;
    out.swap(buffer_);
    return out;
}

std::string RawClient::ReadReply(int idleMs) {
    for (;;) {
        const size_t headEnd = buffer_.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            size_t length = 0;
            const size_t at = buffer_.find("Content-Length: ");
            // A match behind the head belongs to the body and is ignored; the length then stays 0.
            // The 16 below is the length of "Content-Length: ".
            if (at != std::string::npos && at < headEnd) {
                length = std::strtoul(buffer_.c_str() + at + 16, nullptr, 10);
            }
            if (buffer_.size() >= headEnd + 4 + length) {
                std::string reply = buffer_.substr(0, headEnd + 4 + length);
                // Only this reply is removed, so bytes that follow it are kept for the next read.
                buffer_.erase(0, reply.size());
                return reply;
            }
        }
        if (!ReadSome(idleMs)) {
            // After a timeout or a close the caller gets the incomplete reply, which a failed
            // comparison can then show.
            std::string partial;
            partial.swap(buffer_);
            return partial;
        }
    }
}

void RawClient::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    buffer_.clear();
    closed_ = false;
    error_ = 0;
}

std::string Exchange(uint16_t port, std::string_view request, int idleMs) {
    RawClient client;
    if (client.Connect(port) != 0 || !client.Send(request)) {
        // A text no camera would send, so that a failed connection is not mistaken for an empty
        // answer.
        return "<no connection>";
    }
    return client.ReadAll(idleMs);
}

std::string Get(std::string_view target, std::string_view headers) {
    // The extra headers are inserted as they are, so each must end with its own "\r\n" or it would
    // run into the Connection line.
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: cam\r\n" + std::string(headers) +
           "Connection: close\r\n\r\n";
}

}  // namespace camsimtest

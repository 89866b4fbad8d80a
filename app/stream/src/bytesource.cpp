// The socket and memory byte sources of the live-stream readers.
#include "stream/bytesource.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qvstream {

// Gives the stream readers one contract over a real socket or over memory: the count of bytes
// moved, which may be less than asked, or -1 on failure. A socket call is repeated only when a
// signal interrupts it, so a time-out reaches the caller as -1.
int SocketByteSource::Receive(void* buffer, size_t count) {
    for (;;) {
        ssize_t n = recv(fd_, buffer, count, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 ? -1 : static_cast<int>(n);
    }
}

int SocketByteSource::Send(const void* data, size_t count) {
    for (;;) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with -1; otherwise SIGPIPE could end the
        // process.
        ssize_t n = send(fd_, data, count, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 ? -1 : static_cast<int>(n);
    }
}

int MemoryByteSource::Receive(void* buffer, size_t count) {
    ++receiveCalls_;
    if (pos_ >= data_.size()) {
        return endResult_;
    }
    size_t n = std::min(count, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<int>(n);
}

int MemoryByteSource::Send(const void* data, size_t count) {
    if (failSends_) {
        return -1;
    }
    // With a limit of 10, a 25-byte request goes out as 10, 10 and 5.
    size_t n = sendLimit_ == 0 ? count : std::min(count, sendLimit_);
    sent_.append(static_cast<const char*>(data), n);
    return static_cast<int>(n);
}

}  // namespace qvstream

// camsim/connection.h - one accepted TCP connection of a simulator
// listener, as its serving thread and a route that takes the socket over
// (live stream, talk-back websocket) use it.
//
// The socket is non-blocking; every wait polls it together with the
// listener's stop signal, so Stop() ends every connection promptly. The
// object belongs to its connection's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace camsim {

class Connection {
  public:
    Connection(int fd, int stopFd, uint64_t id, std::string peer);
    ~Connection();  // closes the socket unless Reset() did
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd() const { return fd_; }
    int stopFd() const { return stopFd_; }
    uint64_t id() const { return id_; }
    const std::string& peer() const { return peer_; }

    // Bytes received and not yet consumed (a route that takes over the
    // socket finds here what followed the request).
    std::string& pending() { return pending_; }

    enum { kStopped = -1, kTimedOut = -2 };
    // Waits for data (timeoutMs < 0: no limit) and appends it to pending().
    // Bytes received, 0 at the peer's end of stream, kStopped (stop or
    // error) or kTimedOut.
    int Receive(int timeoutMs = -1);
    // Sends all bytes; false when the peer went away or the listener stops.
    bool Send(std::string_view bytes);
    // Sleeps; false when the listener stops meanwhile.
    bool Pause(int ms);
    bool Stopping() const;
    // Ends the connection with a TCP reset.
    void Reset();

  private:
    int fd_;
    int stopFd_;
    uint64_t id_;
    std::string peer_;
    std::string pending_;
};

}  // namespace camsim

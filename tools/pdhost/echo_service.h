// echo_service.h - small TCP and UDP echo services on loopback, the local
// services a test host registers for virtual connections, and address
// functions for P2PSDKAddVconApp.
//
// An EchoService listens on 127.0.0.1 at a port the system picks and sends
// back every byte (TCP) or every datagram, to its sender (UDP). It keeps
// what it received (the first kEchoKeptBytes of it, from the first
// kEchoKeptConnections connections: peers reach the service through
// virtual connections for as long as pdhost runs; the counts of bytes and
// connections go on, and a closed connection leaves the poll set),
// counts TCP connections, and can close every connection at once (a
// service that goes away). One thread polls the sockets, woken
// through a pipe, and ends with Stop or the object.
//
// Address functions take no context, so the registry holds kAddrSlots
// addresses: SlotAddrFn(i) fills the address last set for slot i and
// returns 0, or -1 when none is set.
//
// Threads: every method from any thread.
#ifndef PDHOST_ECHO_SERVICE_H
#define PDHOST_ECHO_SERVICE_H

#include <netinet/in.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pdhost {

constexpr size_t kEchoKeptBytes = size_t{16} << 20;
constexpr size_t kEchoKeptConnections = 1024;

class EchoService {
  public:
    enum class Kind { kTcp, kUdp };

    explicit EchoService(Kind kind) : kind_(kind) {}
    ~EchoService();
    EchoService(const EchoService&) = delete;
    EchoService& operator=(const EchoService&) = delete;

    // Binds and starts the thread: false when the socket cannot be made.
    bool Start();
    void Stop();

    uint16_t port() const { return port_; }
    sockaddr_in address() const;

    // TCP connections accepted so far.
    int Accepted();
    // What was kept of the data received: TCP per connection in accept
    // order, UDP one string per datagram (datagrams past the bound are not
    // listed).
    std::vector<std::string> Received();
    size_t ReceivedBytes();
    // UDP: the address of the last datagram's sender.
    sockaddr_in LastPeer();
    // When false, received data is kept but not sent back.
    void SetEcho(bool echo);
    // Closes every TCP connection and returns once they are closed.
    void CloseAll();
    // Waits until the received bytes reach at least n, up to ms.
    bool WaitBytes(size_t n, int ms = 10000);

  private:
    void Loop();

    const Kind kind_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;

    std::mutex lock_;
    std::condition_variable changed_;
    bool stop_ = false;
    bool close_all_ = false;
    bool echo_ = true;
    int accepted_ = 0;
    size_t received_bytes_ = 0;
    size_t kept_bytes_ = 0;  // of received_, at most kEchoKeptBytes
    std::vector<std::string> received_;
    sockaddr_in last_peer_{};
    std::vector<int> conns_;     // the loop's; -1 once closed, then dropped
    std::vector<size_t> index_;  // conns_[i]'s slot in received_ (kNotKept: none)
    static constexpr size_t kNotKept = static_cast<size_t>(-1);
};

constexpr int kAddrSlots = 8;
using VconAddrFn = int32_t (*)(sockaddr_in*);

VconAddrFn SlotAddrFn(int slot);
void SetSlotAddress(int slot, const sockaddr_in& addr);
void ClearSlot(int slot);

}  // namespace pdhost

#endif  // PDHOST_ECHO_SERVICE_H

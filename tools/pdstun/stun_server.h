// stun_server.h - pdstun: a scripted classic STUN server (RFC 3489) on two
// addresses and two ports, for the NAT type detection tests.
//
// Four UDP sockets: (ip1, port1), (ip1, port2), (ip2, port1), (ip2, port2),
// ports chosen by the system. A binding request is answered from the socket
// its CHANGE-REQUEST asks for (other IP, other port) with MAPPED-ADDRESS
// (the sender), SOURCE-ADDRESS (the answering socket) and CHANGED-ADDRESS
// (ip2, port2). The script picks which tests are answered (by the
// transaction ID's first byte, as the device numbers them) and can shift
// the mapped port of requests that reach ip2, as a symmetric NAT would.
// Every request is logged; the log keeps the last kKeptRequests of them, so
// a peer that sends without end cannot grow it without end. One serving
// thread; any thread may script and read.
#ifndef PDSTUN_STUN_SERVER_H
#define PDSTUN_STUN_SERVER_H

#include <netinet/in.h>
#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace pdstun {

class StunServer {
  public:
    struct Request {
        int test = 0;         // transaction ID byte 0
        uint8_t id[16] = {};  // the transaction ID
        uint32_t flags = 0;   // CHANGE-REQUEST
        int socket = 0;       // 0 (ip1,port1) 1 (ip1,port2) 2 (ip2,port1) 3 (ip2,port2)
        sockaddr_in from{};
        size_t size = 0;
    };

    static constexpr size_t kKeptRequests = 4096;

    StunServer() = default;
    ~StunServer();
    StunServer(const StunServer&) = delete;
    StunServer& operator=(const StunServer&) = delete;

    // 0, or -1 when the sockets cannot be opened. Ports 0 are the system's
    // choice; given ports (both, and different) are bound exactly, for a
    // lab whose device knows the server only as "ip1" on port1.
    int Start(const std::string& ip1 = "127.0.0.2", const std::string& ip2 = "127.0.0.3",
              uint16_t port1 = 0, uint16_t port2 = 0);
    void Stop();
    uint16_t port1() const { return port1_; }
    uint16_t port2() const { return port2_; }
    // "ip1:port1", the text the device is given.
    std::string Address() const;

    // Tests answered (default: every test).
    void AnswerOnly(const std::set<int>& tests);
    void AnswerAll();
    // Added to the mapped port of requests that reach ip2.
    void SetAlternateMappedShift(int shift);

    // The kept requests, oldest first.
    std::vector<Request> Requests();
    // The kept requests logged after the first *seen of all requests, and
    // *seen set to the number of all requests logged so far.
    std::vector<Request> RequestsAfter(uint64_t* seen);
    void ClearRequests();
    // Waits until at least n requests are kept.
    bool WaitRequests(size_t n, int ms);

  private:
    static void* Entry(void* self);
    void Serve();
    void Handle(int index, const uint8_t* data, size_t len, const sockaddr_in& from);

    std::mutex lock_;
    std::condition_variable changed_;
    bool answer_all_ = true;        // lock_
    std::set<int> answer_;          // lock_
    int shift_ = 0;                 // lock_
    std::deque<Request> requests_;  // lock_; the last kKeptRequests
    uint64_t logged_ = 0;           // lock_; requests logged since the start

    std::string ip_[2];
    in_addr addr_[2]{};
    int fd_[4] = {-1, -1, -1, -1};
    int wake_[2] = {-1, -1};
    uint16_t port1_ = 0;
    uint16_t port2_ = 0;
    pthread_t thread_{};
    bool started_ = false;
};

}  // namespace pdstun

#endif  // PDSTUN_STUN_SERVER_H

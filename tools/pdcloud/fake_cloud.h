// fake_cloud.h - pdcloud: a fake cloud server for the device's cloud
// session, with scripted replies, a log of every datagram and its sender,
// and the "/iplist.txt" responder of the gateway on TCP.
//
// UDP: each datagram is logged with its sender and command. A login (10000)
// is answered with 11000 carrying the cloud ID (ver="1.0", or without it in
// the "no version" mode, or not at all); a keep-alive (10012) with 11012
// carrying the sender's address as the external address (or a scripted
// port), status 1 (or 0 in the "offline" mode), or not at all in the silent
// mode; a pattern can script the next few answers one by one. The test can send any
// text from the server's socket.
//
// TCP (optional): every connection gets its request read (until the blank
// line, 1024 bytes or one second) and logged; a request that is exactly the
// device's 28 bytes "GET /iplist.txt HTTP 1.1\r\n\r\n" gets the scripted
// reply bytes, any other "HTTP/1.1 400 Bad Request"; then the connection is
// closed.
//
// Broker (a test role; the client side of this protocol is pdclient's):
//  - a client sends 20101 "<id>CLOUDID</id>" from its engine port: connect
//    me to that device. Before the device's first keep-alive with that ID
//    the answer is 21100 "<status>offline</status>". Otherwise the cloud
//    sends the device 11101 (a random, the client's address as seen), and
//    on the device's 10101 for that random answers the client 21101 with
//    the device's public address (the source of its keep-alives) and the
//    random;
//  - the client sends 20011 "<random>R</random>" when no direct stream
//    came up: the cloud sends the device 11010 (turnserver = the relay set
//    with SetRelay, channel "pdlab-R", the client's address), and on the
//    device's 10011 naming that client answers 21011 with "turnserver" and
//    "channelname" (21100 "<status>norelay</status>" without a relay).
// A repeated request repeats the step it is at (lost datagrams).
//
// One serving thread for both; any thread may script and read.
#ifndef PDCLOUD_FAKE_CLOUD_H
#define PDCLOUD_FAKE_CLOUD_H

#include <netinet/in.h>
#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace pdcloud {

struct Datagram {
    sockaddr_in from{};
    std::string text;
    uint32_t cmd = 0;  // the <cmd> of the text, 0 when none
};

// The number in "<cmd>N</cmd>", 0 when none.
uint32_t CommandOf(const std::string& text);
// The text of the first <tag>...</tag>, "" when none.
std::string FieldOf(const std::string& text, const std::string& tag);

class FakeCloud {
  public:
    enum class LoginMode { kAccept, kNoVersion, kSilent };
    enum class KeepaliveMode { kAnswer, kSilent, kOffline };

    FakeCloud() = default;
    ~FakeCloud();
    FakeCloud(const FakeCloud&) = delete;
    FakeCloud& operator=(const FakeCloud&) = delete;

    // Opens the UDP socket on ip:port (0 = the system's choice) and, when
    // asked, the TCP responder on ip:iplist_port: 0, or -1.
    int Start(const std::string& ip = "127.0.0.2", uint16_t port = 0, bool iplist = false,
              uint16_t iplist_port = 0);
    void Stop();
    const std::string& ip() const { return ip_; }
    uint16_t port() const { return port_; }
    uint16_t iplist_port() const { return iplist_port_; }

    void SetLoginMode(LoginMode mode);
    void SetCloudId(const std::string& id);
    void SetKeepaliveMode(KeepaliveMode mode);
    // How the next keep-alives are answered, one character each: 'a'
    // answer, 'x' no answer, '0' status 0; then the mode applies again.
    void SetKeepalivePattern(const std::string& pattern);
    // The external port reported in keep-alive answers (0 = the sender's).
    void SetExternalPort(uint16_t port);
    // Called on the serving thread for each datagram, after logging.
    void SetObserver(std::function<void(const Datagram&)> observer);
    // The relay server the broker names ("ip:port"; "" = none).
    void SetRelay(const std::string& relay);

    // Sends text from the server's socket: true when sent.
    bool Send(const sockaddr_in& to, const std::string& text);
    // The sender of the last datagram (the device), zero before any.
    sockaddr_in Device();

    std::vector<Datagram> Log();
    int Count(uint32_t cmd);
    bool WaitCount(uint32_t cmd, int n, int ms);
    void ClearLog();

    void SetIplistReply(const std::string& bytes);
    int IplistRequests();
    std::string IplistLastRequest();
    bool WaitIplistRequests(int n, int ms);

  private:
    using Outgoing = std::vector<std::pair<sockaddr_in, std::string>>;
    struct Attempt {
        sockaddr_in client{};
        uint32_t random = 0;
        bool confirmed = false;    // the device's 10101 came
        bool relay_ready = false;  // the device's 10011 came
    };
    // The broker's part of one datagram, with lock_ held.
    void BrokerLocked(const Datagram& datagram, Outgoing* out);
    Attempt* AttemptOfLocked(const sockaddr_in& client);

    static void* Entry(void* self);
    void Serve();
    void HandleDatagram(const uint8_t* data, size_t len, const sockaddr_in& from);
    void HandleConnection(int fd);

    std::mutex lock_;
    std::condition_variable changed_;
    LoginMode login_ = LoginMode::kAccept;  // lock_
    KeepaliveMode keepalive_ = KeepaliveMode::kAnswer;
    std::string cloud_id_ = "PDCLOUD0001";           // lock_
    std::string pattern_;                            // lock_
    uint16_t external_port_ = 0;                     // lock_
    std::function<void(const Datagram&)> observer_;  // lock_
    std::vector<Datagram> log_;                      // lock_
    sockaddr_in device_{};                           // lock_
    std::string iplist_reply_;                       // lock_
    std::vector<std::string> iplist_requests_;       // lock_
    std::string relay_;                              // lock_
    sockaddr_in keepalive_from_{};                   // lock_; the device, as its keep-alives show
    std::vector<Attempt> attempts_;                  // lock_
    std::mt19937 random_{std::random_device{}()};    // lock_

    std::string ip_;
    int udp_ = -1;
    int tcp_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    uint16_t iplist_port_ = 0;
    pthread_t thread_{};
    bool started_ = false;
};

}  // namespace pdcloud

#endif  // PDCLOUD_FAKE_CLOUD_H

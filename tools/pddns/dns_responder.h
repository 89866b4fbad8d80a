// dns_responder.h - pddns: a DNS responder on loopback answering A records
// from a table the test changes while it runs.
//
// One UDP socket on the given address (port chosen by the system) and one
// serving thread, stopped by Stop or the destructor. Any thread may change
// the table and read the counts.
//
// Answers: a name in the table gets its A records in table order (TTL 1 s)
// for an A question and an empty answer for any other type; a name not in
// the table gets NXDOMAIN. In silent mode nothing is answered (a resolver
// then waits for its time-out). Queries are counted per name, whatever
// the mode.
#ifndef PDDNS_DNS_RESPONDER_H
#define PDDNS_DNS_RESPONDER_H

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pddns {

class DnsResponder {
  public:
    DnsResponder() = default;
    ~DnsResponder();
    DnsResponder(const DnsResponder&) = delete;
    DnsResponder& operator=(const DnsResponder&) = delete;

    // Opens the socket on ip and starts serving: 0, or -1.
    int Start(const char* ip = "127.0.0.1");
    void Stop();
    uint16_t port() const { return port_; }
    // "ip:port" for a resolver's server list.
    std::string ServerCsv() const;

    // The A records of name (dotted IPv4 texts, in answer order); names
    // compare without case.
    void Set(const std::string& name, const std::vector<std::string>& addrs);
    void Remove(const std::string& name);
    void SetSilent(bool silent);

    int Queries(const std::string& name);
    int TotalQueries();
    // True once name has been asked at least n times, false after ms.
    bool WaitQueries(const std::string& name, int n, int ms);

    // The answer to one query datagram (empty: none); public for tests of
    // the responder itself.
    std::vector<uint8_t> Answer(const uint8_t* query, size_t len);

  private:
    static void* Entry(void* self);
    void Serve();

    std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::string, std::vector<uint32_t>> table_;  // lock_
    std::map<std::string, int> queries_;                  // lock_
    int total_ = 0;                                       // lock_
    bool silent_ = false;                                 // lock_

    std::string ip_;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    pthread_t thread_{};
    bool started_ = false;
};

}  // namespace pddns

#endif  // PDDNS_DNS_RESPONDER_H

// Fakes for the dialog's outside parts: the adapter list, the discovery
// sockets (a scripted queue of answers per local address, every open and
// send recorded) and the echo check. Any thread.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "brisko/adapters.h"
#include "brisko/discoveryclient.h"
#include "brisko/routerpinger.h"

namespace briskotest {

// Lets a test script what a search sees and inspect what it did. FakeNet keeps the shared state
// behind one mutex, while a socket it opens holds just a reference to it and a local address, so
// the net must outlive its sockets. Datagrams queued for an address go to whichever socket of that
// address reads next, and sends land in the net's records. The adapter list is fixed at
// construction; the pinger answers from flags.
class FakeAdapters : public brisko::IAdapterSource {
  public:
    explicit FakeAdapters(std::vector<brisko::LocalAdapter> list) : list_(std::move(list)) {}
    std::vector<brisko::LocalAdapter> List() override { return list_; }

  private:
    std::vector<brisko::LocalAdapter> list_;
};

class FakeNet : public brisko::IDiscoveryNet {
  public:
    std::unique_ptr<brisko::IDiscoverySocket> Open(const std::string& local, int& error) override;

    // The next Receive on a socket of `local` gets this datagram.
    void Queue(const std::string& local, std::string datagram) {
        std::lock_guard<std::mutex> lock(mu_);
        queued_[local].push_back(std::move(datagram));
    }
    // Makes later opens of `local` fail with kPortInUse; sockets already open go on working, and
    // nothing here lifts the hold.
    void HoldPort(const std::string& local) {
        std::lock_guard<std::mutex> lock(mu_);
        held_.insert(local);
    }
    std::vector<std::string> Opens() const {
        std::lock_guard<std::mutex> lock(mu_);
        return opens_;
    }
    std::vector<std::string> SendsFrom() const {
        std::lock_guard<std::mutex> lock(mu_);
        return sends_;
    }
    std::vector<std::string> SentDatagrams() const {
        std::lock_guard<std::mutex> lock(mu_);
        return datagrams_;
    }
    // Counts reads that found nothing too, so it can exceed the number of datagrams queued.
    int Receives() const { return receives_.load(); }

  private:
    friend class FakeSocket;
    mutable std::mutex mu_;
    // Keyed by address, not by socket, so unread datagrams survive closing and reopening.
    std::map<std::string, std::deque<std::string>> queued_;
    std::set<std::string> held_;
    std::vector<std::string> opens_;
    std::vector<std::string> sends_;
    std::vector<std::string> datagrams_;
    std::atomic<int> receives_{0};
};

class FakeSocket : public brisko::IDiscoverySocket {
  public:
    FakeSocket(FakeNet& net, std::string local) : net_(net), local_(std::move(local)) {}
    void SetSendTimeout(int) override {}
    void SetRecvTimeout(int) override {}
    int SendToGroup(const std::string& datagram) override {
        std::lock_guard<std::mutex> lock(net_.mu_);
        net_.sends_.push_back(local_);
        net_.datagrams_.push_back(datagram);
        return 0;
    }
    int Receive(std::string& datagram) override {
        ++net_.receives_;
        std::lock_guard<std::mutex> lock(net_.mu_);
        auto& queue = net_.queued_[local_];
        // An empty queue returns at once, without waiting for a time-out, and leaves `datagram`
        // untouched.
        if (queue.empty()) {
            return kNothing;
        }
        datagram = std::move(queue.front());
        queue.pop_front();
        return kReceived;
    }

  private:
    FakeNet& net_;
    std::string local_;
};

inline std::unique_ptr<brisko::IDiscoverySocket> FakeNet::Open(const std::string& local,
                                                               int& error) {
    std::lock_guard<std::mutex> lock(mu_);
    // Recorded before the held check, so Opens() also lists refused attempts.
    opens_.push_back(local);
    if (held_.count(local) != 0) {
        error = brisko::kPortInUse;
        return nullptr;
    }
    error = 0;
    return std::make_unique<FakeSocket>(*this, local);
}

class FakePinger : public brisko::IRouterPinger {
  public:
    bool Ready() const override { return ready; }
    int PingOnce(const std::string&) override {
        ++pings;
        return answers ? 1 : -1;
    }
    // Atomic, so a test can flip the flags while another thread pings.
    std::atomic<bool> ready{true};
    std::atomic<bool> answers{true};
    std::atomic<int> pings{0};
};

}  // namespace briskotest

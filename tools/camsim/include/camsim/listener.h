// camsim/listener.h - the simulator's listeners.
//
// Listener is what a camera stops with itself: its HTTP port now, later its
// discovery responder and other ports. TcpListener accepts on one loopback
// address and port and serves every connection on a thread of its own, so
// one connection's delay never holds another.
//
// Threads: Open() creates the socket on the calling thread and starts the
// accept thread from it. Both therefore live in the network namespace of
// the calling thread, which lets a test open a listener from a thread that
// entered a namespace of its own; when accepting is switched off and on
// again, the accept thread makes the new socket, in that same namespace.
// Stop() (also run by the destructor) signals every thread and joins them
// all; a serve function must return once its Connection reports stopping.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "camsim/connection.h"

namespace camsim {

class Listener {
  public:
    virtual ~Listener() = default;
    virtual void Stop() = 0;
};

class TcpListener : public Listener {
  public:
    using Serve = std::function<void(Connection&)>;

    explicit TcpListener(Serve serve);
    ~TcpListener() override;
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Binds address:port (0: a port the system chooses) and starts
    // accepting, or, with accepting == false, only holds the port so that
    // connects are refused. 0 or an errno value.
    int Open(const std::string& address, uint16_t port, bool accepting = true);
    uint16_t Port() const { return port_; }
    const std::string& Address() const { return address_; }

    // Switches between accepting and refusing (nothing listens: a connect
    // gets a reset at once). Returns when the switch is done.
    void SetAccepting(bool accepting);

    void Stop() override;

    // Most connections served at once; further connects wait in the backlog.
    static constexpr int kMaxConnections = 256;

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void AcceptLoop();
    void Apply(bool accepting);
    void Reap(bool all);

    Serve serve_;
    std::string address_;
    uint16_t port_ = 0;
    int listenFd_ = -1;       // accepting
    int placeholderFd_ = -1;  // refusing: bound, not listening
    int stopFd_ = -1;         // eventfd, readable once Stop() began
    int controlFd_ = -1;      // eventfd, wakes the accept thread for a switch
    std::thread acceptor_;
    std::list<Worker> workers_;  // accept thread only, then Stop()
    uint64_t nextId_ = 1;

    std::mutex mutex_;
    std::condition_variable switched_;
    bool wantAccepting_ = true;
    uint64_t requested_ = 0;  // switch requests made
    uint64_t applied_ = 0;    // switch requests done
    bool stopped_ = false;
};

}  // namespace camsim

// relay.h - PdRelay, the relay server peer of the engine's relay links.
//
// Pairs two relay links that register the same channel name and forwards
// channels 0 and 1 between them (wire format: peerdock's
// udx_relay_proto.h). Used in-process by tests and by the pdrelay program.
//
// One thread owns the ENet host: Start creates it, Stop ends it and joins.
// Bounds: at most max_links links (ENet turns further connects away),
// names of 1 to 127 bytes, a link not paired within unpaired_timeout_ms is
// dropped, a pair is dropped when one side has more than
// max_pending_bytes forwarded to it and not yet acknowledged, and a link
// sends packets of at most max_pending_bytes and holds at most that much
// (plus one packet) in packets it has not finished.
#ifndef PDRELAY_RELAY_H
#define PDRELAY_RELAY_H

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

struct PdRelayOptions {
    const char* ip = "127.0.0.1";  // address to bind
    uint16_t port = 0;             // 0 = the system's choice
    size_t max_links = 256;
    uint32_t unpaired_timeout_ms = 30000;
    size_t max_pending_bytes = 16u << 20;
    // One line per event on standard error: "waiting", "paired", "carrying"
    // (the first data a link sends through its pair), "gone".
    bool verbose = false;
};

class PdRelay {
  public:
    PdRelay() = default;
    ~PdRelay();
    PdRelay(const PdRelay&) = delete;
    PdRelay& operator=(const PdRelay&) = delete;

    // Opens the port and starts the thread: 0, or -1.
    int Start(const PdRelayOptions& options);
    // Tells every link, stops the thread and frees everything.
    void Stop();
    // The bound port (host order), 0 before Start.
    uint16_t port() const { return port_; }

    // Counters for tests, read from any thread.
    size_t links() const { return links_.load(); }
    size_t pairs() const { return pairs_.load(); }
    size_t dropped_unpaired() const { return dropped_unpaired_.load(); }

  private:
    struct State;
    static void* Entry(void* self);
    void Loop();

    PdRelayOptions options_;
    State* state_ = nullptr;
    pthread_t thread_{};
    bool started_ = false;
    std::atomic<bool> running_{false};
    uint16_t port_ = 0;
    std::atomic<size_t> links_{0};
    std::atomic<size_t> pairs_{0};
    std::atomic<size_t> dropped_unpaired_{0};
};

#endif  // PDRELAY_RELAY_H

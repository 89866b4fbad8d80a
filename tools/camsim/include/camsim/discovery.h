// camsim/discovery.h - the simulated camera's discovery responder: it
// listens on the discovery ports, logs every datagram it receives, raw, and
// answers a search ("SEARCH * ...") unicast to the sender's address and
// port, in the JSON form ("HDS/1.1 200 OK") or the key=value form
// ("HDS/1.0 401 Unauthorized" with a "WWW-Authenticate" line), from the
// camera's identity (camsim/state.h) or from identities of its own.
//
//   camsim::DiscoveryResponder responder(camera.State());
//   responder.Open("10.77.1.2");   // from a thread inside the camera's netns
//   ... responder.Log().WaitForCount(2, 2000) ...
//
// Multicast and broadcast never cross loopback, so the responder runs inside
// a network namespace of the test: Open() makes its sockets and its thread
// in the calling thread's namespace (open it from a thread that entered
// the namespace, or run `ip netns exec <ns> camsim --scenario ...`).
//
// Scriptable (SetScript, any time): answer multicast only or broadcast
// only, delays, copies, several identities, datagrams of any size, raw
// bytes (garbage), items left out. Answers of one search go out in script
// order; a delay holds the answers after it. Set-up commands ("CMD * ...")
// and anything else are logged, never answered.
//
// Stop() (and the destructor) ends the thread promptly, also during a delay.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "camsim/listener.h"
#include "camsim/state.h"

namespace camsim {

struct DiscoveryDatagram {
    std::string raw;          // exact bytes received
    std::string peerIp;       // sender address
    uint16_t peerPort = 0;    // sender port
    uint16_t localPort = 0;   // the port it arrived on (multicast or broadcast port)
    std::string destination;  // the address it was sent to (group, broadcast, unicast)
};

class DatagramLog {
  public:
    void Add(DiscoveryDatagram datagram);
    std::vector<DiscoveryDatagram> Snapshot() const;
    size_t Count() const;
    // Waits in real time until at least n datagrams arrived; false on time-out.
    bool WaitForCount(size_t n, int timeoutMs) const;
    void Clear();
    // Called (on the responder's thread, outside the log's lock) for every
    // datagram added; the camsim program prints them.
    void SetObserver(std::function<void(const DiscoveryDatagram&)> observer);

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<DiscoveryDatagram> datagrams_;
    std::function<void(const DiscoveryDatagram&)> observer_;
};

struct DiscoveryAnswer {
    enum class Form { Json, KeyValue, Raw };
    Form form = Form::Json;
    std::optional<Identity> identity;  // empty: the camera's identity now
    std::string raw;                   // Form::Raw: the whole datagram
    // Items left out: JSON "Tavi-ID", "Device-ID", "Device-Model",
    // "Device-Type", "Software-Version", "Wired", "Wired.IP", "Wired.MAC",
    // "Wired.Connected", "Wireless", "Capabilities", "Http-Port" or a
    // capability name; key=value "Device-Name", "IP", "MAC", ... (no "=").
    std::vector<std::string> omit;
    std::string deviceType;  // "Device-Type" / "Device-Name="; empty: identity.deviceName
    std::string wiredIp;     // "Wired"[0]["IP"] / "IP="; empty: the responder's address
    std::string httpPort;    // empty: the HTTP port set on the responder
    std::string mask = "255.255.255.0";
    std::string gateway;  // empty: the responder's first three numbers and ".1"
    int connected = 1;    // "Wired"[0]["Connected"]
    // Capabilities in order, each the JSON text of its value; empty: the
    // fourteen with "spQRPair" true and the others false.
    std::vector<std::pair<std::string, std::string>> capabilities;
    size_t padTo = 0;  // blanks appended until the datagram has this many bytes
    int delayMs = 0;   // before the first copy
    int copies = 1;
    int pauseMs = 0;  // between copies
};

struct DiscoveryScript {
    bool answerMulticast = true;  // searches arriving on the multicast port
    bool answerBroadcast = true;  // searches arriving on the broadcast port
    std::vector<DiscoveryAnswer> answers{DiscoveryAnswer{}};
};

struct AnswerContext {
    Identity identity;       // the camera's identity (used unless the answer has its own)
    std::string clientId;    // from the search
    std::string ownAddress;  // the responder's address
    std::string httpPort = "80";
};

// The datagram of one answer.
std::string BuildDiscoveryAnswer(const DiscoveryAnswer& answer, const AnswerContext& context);

class DiscoveryResponder : public Listener {
  public:
    explicit DiscoveryResponder(CameraState& state);
    ~DiscoveryResponder() override;
    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    // Binds 0.0.0.0:multicastPort (address reuse; joined to 239.255.255.250
    // on `address`, the camera's address) and 0.0.0.0:broadcastPort, and
    // starts answering. 0 or an errno value.
    int Open(const std::string& address, uint16_t multicastPort = 8002,
             uint16_t broadcastPort = 18002);
    void SetScript(DiscoveryScript script);
    // The "Http-Port" answered (the camera's HTTP port, say); default 80.
    void SetHttpPort(uint16_t port);
    DatagramLog& Log() { return log_; }
    void Stop() override;

  private:
    void Run();
    void Answer(int fd, const DiscoveryDatagram& search);
    bool Pause(int ms);

    CameraState& state_;
    DatagramLog log_;
    std::string address_;
    int multicastFd_ = -1;
    int broadcastFd_ = -1;
    int stopFd_ = -1;
    uint16_t multicastPort_ = 0;
    uint16_t broadcastPort_ = 0;
    std::thread thread_;
    std::mutex mutex_;  // guards script_ and httpPort_
    DiscoveryScript script_;
    std::string httpPort_ = "80";
};

}  // namespace camsim

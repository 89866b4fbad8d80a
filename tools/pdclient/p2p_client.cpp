// p2p_client.cpp - see p2p_client.h.
#include "p2p_client.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "fake_cloud.h"
#include "fastudx.h"
#include "peer_stream.h"

namespace pdclient {

namespace {

using Clock = std::chrono::steady_clock;

// Both pauses are upper limits passed to WaitFor, so a request or punch is repeated at this pace
// only while the awaited event has not come. With 500 ms, a broker that stays silent for 2 seconds
// is asked about four times.
constexpr int kRequestEveryMs = 500;
constexpr int kPunchEveryMs = 100;

// Sixteen bytes hold the longest dotted IPv4 text, 15 characters, and its terminator. The port is
// stored in network order and is swapped for printing.
std::string Dotted(const sockaddr_in& addr) {
    char text[16] = "";
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text));
    return std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
}

// The body is inserted as given, so callers pass finished markup such as "<id>...</id>". The tick
// is the wall clock in whole seconds, read anew on each call; a caller that resends a stored
// string repeats its old tick.
std::string Tavi(uint32_t cmd, const std::string& body) {
    return "<tavi ver=\"1.0\"><head><cmd>" + std::to_string(cmd) + "</cmd><tick>" +
           std::to_string(time(nullptr)) + "</tick></head>" + body + "</tavi>";
}

bool ParseU32(const std::string& text, uint32_t* out) {
    // The digit check comes first because strtoull would accept a sign or leading spaces. Ten
    // digits are enough for 4294967295 and cannot overflow the 64-bit value below.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != text.npos) {
        return false;
    }
    unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    // Ten digits can still exceed 32 bits: "4294967296" gets this far and is refused here, with
    // *out left as it was.
    if (value > 0xFFFFFFFFull) {
        return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

// "ip:port" or ip and port texts into an address.
bool ParseAddress(const std::string& ip, const std::string& port, sockaddr_in* out) {
    uint32_t number = 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The address goes straight into network order, while the port is checked as a plain number
    // first. Port 0 and anything above 65535 fail, and *out is written only when both parts are
    // good, so a caller's address is never half filled.
    if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1 || !ParseU32(port, &number) ||
        number == 0 || number > 65535) {
        return false;
    }
    addr.sin_port = htons(static_cast<uint16_t>(number));
    *out = addr;
    return true;
}

// Compares address and port only, both still in network order, and ignores the family and padding
// of the structure.
bool Same(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// What the engine's thread reports, read by the attempt under lock.
class Events final : public IUdxTcpSink, public IUdxUnkownPackSink {
  public:
    // Datagrams that are not stream traffic carry the broker's answers and the device's punches.
    // The number in the cmd field picks the case, and a text without a readable one is dropped
    // before the lock is taken. Each case only records facts for the waiting attempt, which
    // decides what to do with them.
    int32_t OnUnknownPacket(const sockaddr_in* from, const void* data, int32_t len) override {
        std::string text(static_cast<const char*>(data), static_cast<size_t>(len));
        uint32_t cmd = 0;
        if (!ParseU32(pdcloud::FieldOf(text, "cmd"), &cmd)) {
            return 0;
        }
        std::lock_guard<std::mutex> guard(lock);
        switch (cmd) {
            case 21101: {
                sockaddr_in device{};
                uint32_t random = 0;
                // Only the first good answer counts. Locate repeats its request, so duplicates can
                // arrive, and a later one must not change the device address or the random while
                // punching relies on them. The locals hide the members of the same name, hence
                // this->.
                if (!hole_answer &&
                    ParseAddress(pdcloud::FieldOf(text, "deviceip"),
                                 pdcloud::FieldOf(text, "deviceport"), &device) &&
                    ParseU32(pdcloud::FieldOf(text, "random"), &random)) {
                    hole_answer = true;
                    this->device = device;
                    this->random = random;
                }
                break;
            }
            case 21011: {
                std::string relay = pdcloud::FieldOf(text, "turnserver");
                // The relay comes as one "ip:port" text and is split at the first colon; without a
                // colon the answer is ignored and Relay goes on asking.
                size_t colon = relay.find(':');
                sockaddr_in addr{};
                if (!relay_answer && colon != std::string::npos &&
                    ParseAddress(relay.substr(0, colon), relay.substr(colon + 1), &addr)) {
                    relay_answer = true;
                    this->relay = addr;
                    channel = pdcloud::FieldOf(text, "channelname");
                }
                break;
            }
            case 21100:
                // Locate and Relay both treat a non-empty text here as a refusal, so Relay has to
                // clear it before sending its own request.
                refused = pdcloud::FieldOf(text, "status");
                break;
            case 30101: {
                uint32_t random = 0;
                // A punch counts only after the broker's answer has supplied the random, and only
                // if it carries the same number. This keeps punches with another number from
                // steering the connection.
                if (hole_answer && ParseU32(pdcloud::FieldOf(text, "random"), &random) &&
                    random == this->random) {
                    // The first matching punch fixes the address that Direct retargets to; later
                    // ones only raise the count.
                    if (punches_received++ == 0) {
                        punch_from = *from;
                    }
                }
                break;
            }
            default:
                break;
        }
        changed.notify_all();
        return 0;
    }
    void OnStreamConnect(IUdxTcp* stream, int32_t error) override {
        std::lock_guard<std::mutex> guard(lock);
        // Events of a stream that is no longer followed fail this comparison, so a late result
        // from an abandoned connect cannot change the state of the current one.
        if (stream == active) {
            (error == 0 ? up : failed) = true;
        }
        changed.notify_all();
    }
    void OnStreamBroken(IUdxTcp* stream) override {
        std::lock_guard<std::mutex> guard(lock);
        if (stream == active) {
            failed = true;
            active = nullptr;  // freed once this returns
        }
        changed.notify_all();
    }
    void OnStreamRead(IUdxTcp* stream, const void* data, int32_t len) override {
        Read(stream, data, len);
    }
    void OnStreamMsgRead(IUdxTcp* stream, const void* data, int32_t len) override {
        Read(stream, data, len);
    }

    // Guards every field below. The callbacks change them and then signal the condition variable,
    // and the attempt tests them again each time it wakes.
    std::mutex lock;
    std::condition_variable changed;
    bool hole_answer = false;
    sockaddr_in device{};
    uint32_t random = 0;
    bool relay_answer = false;
    sockaddr_in relay{};
    std::string channel;
    std::string refused;
    int punches_received = 0;
    sockaddr_in punch_from{};
    IUdxTcp* active = nullptr;  // the stream the attempt follows
    bool up = false;
    bool failed = false;
    std::vector<std::string> replies;

  private:
    // Every delivery on the followed stream becomes one entry in replies, whichever read callback
    // brought it. The bytes are copied into a string, so the entry does not depend on the caller's
    // buffer.
    void Read(IUdxTcp* stream, const void* data, int32_t len) {
        std::lock_guard<std::mutex> guard(lock);
        if (stream == active) {
            replies.emplace_back(static_cast<const char*>(data), static_cast<size_t>(len));
        }
        changed.notify_all();
    }
};

// Runs one attempt in fixed order: Locate learns the device address and random, Direct punches and
// connects, Relay steps in if that fails, and Converse exchanges the messages over whichever
// stream came up. The calling thread sends and waits, while the callbacks in Events record what
// arrives; the two meet only through the fields under events_.lock. The phases share one clock
// started in the constructor, so time spent early is missing later.
class Attempt {
  public:
    Attempt(const P2pOptions& options, P2pResult* result)
        : options_(options), result_(result), start_(Clock::now()) {}
    // The engine holds pointers to events_ as its sinks. Destroying it in the destructor body,
    // before the members are torn down, keeps events_ alive until the engine is gone.
    ~Attempt() {
        if (engine_ != nullptr) {
            engine_->Destroy();
        }
    }
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;

    bool Run();

  private:
    // Calling an empty std::function throws, hence the test. Several callers log while holding
    // events_.lock, so a slow log callback also holds up the engine's callbacks.
    void Log(const std::string& line) {
        if (options_.log) {
            options_.log(line);
        }
    }
    bool Fail(const std::string& why) {
        result_->error = why;
        Log("p2p: failed: " + why);
        return false;
    }
    // Counts from the start of the attempt, not from the call. If Locate takes 1000 ms with the
    // default limits, Direct stops at 7000 ms and leaves 8000 ms for the relay and the messages.
    Clock::time_point Deadline(int ms) const { return start_ + std::chrono::milliseconds(ms); }
    void Send(const sockaddr_in& to, const std::string& text) {
        engine_->SendTo(&to, text.data(), static_cast<int32_t>(text.size()));
    }
    // Waits until done() holds (under the lock), until the deadline, or for
    // ms at most: done()'s value.
    template <class F>
    bool WaitFor(F done, Clock::time_point deadline, int ms) {
        // Takes the lock itself, so a caller must not hold it already, and done() must not lock
        // again. With 120 ms left before the deadline and ms at 500, the wait lasts at most 120
        // ms.
        std::unique_lock<std::mutex> guard(events_.lock);
        Clock::time_point until = std::min(deadline, Clock::now() + std::chrono::milliseconds(ms));
        return events_.changed.wait_until(guard, until, done);
    }
    bool Locate();
    bool Direct();
    bool Relay();
    bool Converse();

    const P2pOptions& options_;
    P2pResult* result_;
    Clock::time_point start_;
    Events events_;
    IFastUdx* engine_ = nullptr;
};

// Asks the broker for the device until it answers.
bool Attempt::Locate() {
    const std::string request = Tavi(20101, "<id>" + options_.device_id + "</id>");
    Clock::time_point deadline = Deadline(options_.total_ms);
    while (Clock::now() < deadline) {
        Send(options_.cloud, request);
        // A refusal also ends the wait, since asking again would only use up the time that is
        // left.
        if (WaitFor([&] { return events_.hole_answer || !events_.refused.empty(); }, deadline,
                    kRequestEveryMs)) {
            break;
        }
    }
    std::lock_guard<std::mutex> guard(events_.lock);
    // The refusal is tested before the answer, so it wins if both have arrived.
    if (!events_.refused.empty()) {
        return Fail("the cloud refused: " + events_.refused);
    }
    if (!events_.hole_answer) {
        return Fail("no answer from the cloud at " + Dotted(options_.cloud));
    }
    result_->random = events_.random;
    Log("p2p: device " + Dotted(events_.device) + " random " + std::to_string(events_.random));
    return true;
}

// Punches every 100 ms, retargets to the device's first punch, connects
// there: true with a stream up within direct_ms.
bool Attempt::Direct() {
    sockaddr_in target;
    uint32_t random;
    {
        // Copies the target and random so that sending needs no lock. The target is a local
        // because it may move to another address below.
        std::lock_guard<std::mutex> guard(events_.lock);
        target = events_.device;
        random = events_.random;
    }
    const std::string punch = Tavi(31101, "<random>" + std::to_string(random) + "</random>");
    Clock::time_point deadline = std::min(
        Deadline(options_.total_ms), Clock::now() + std::chrono::milliseconds(options_.direct_ms));
    bool connecting = false;
    while (Clock::now() < deadline) {
        Send(target, punch);
        ++result_->punches_sent;
        // Waits only for a stream that is up. A punch or a failed connect does not cut the pause
        // short; it is dealt with after the pause, which keeps the sending rate steady.
        WaitFor([&] { return events_.up; }, deadline, kPunchEveryMs);
        // Taken only after WaitFor has released the same mutex, and given up at the end of each
        // round so that the callbacks can run during the next pause.
        std::lock_guard<std::mutex> guard(events_.lock);
        if (events_.up) {
            result_->punches_received = events_.punches_received;
            Log("p2p: direct stream up to " + Dotted(target));
            return true;
        }
        if (events_.failed) {  // a connect that timed out: try again
            events_.failed = false;
            events_.active = nullptr;
            connecting = false;
        }
        // Connecting waits for a punch from the device, which shows that its datagrams get through
        // to this port. The connecting flag allows one connect at a time, though punching goes on
        // meanwhile.
        if (events_.punches_received > 0 && !connecting) {
            // The device can appear under another port than the broker reported, for example 5000
            // instead of 4000, when a NAT maps each destination separately. Later punches and the
            // connect then go to the address the punch came from.
            if (!Same(events_.punch_from, target)) {
                Log("p2p: punched from " + Dotted(events_.punch_from) + ", retarget");
                target = events_.punch_from;
            }
            // Connect is called with the lock held, so a callback from the engine's thread cannot
            // compare streams before active has its new value. A null result leaves connecting
            // false, and the next round tries again.
            events_.active = engine_->Connect(&target);
            connecting = events_.active != nullptr;
        }
    }
    std::lock_guard<std::mutex> guard(events_.lock);
    result_->punches_received = events_.punches_received;
    if (events_.active != nullptr) {
        events_.active->Close();  // its events are no longer followed
        events_.active = nullptr;
    }
    Log("p2p: no direct stream after " + std::to_string(options_.direct_ms) + " ms (" +
        std::to_string(events_.punches_received) + " punches from the device)");
    return false;
}

// Asks for a relay channel and joins it: true with the relayed stream up.
bool Attempt::Relay() {
    const std::string request =
        Tavi(20011, "<random>" + std::to_string(result_->random) + "</random>");
    Clock::time_point deadline = Deadline(options_.total_ms);
    {
        std::lock_guard<std::mutex> guard(events_.lock);
        // Clears what Direct may have left behind. An old refusal would end the request loop at
        // once, and an old failed flag would end the wait for the relayed stream before it had a
        // chance.
        events_.refused.clear();
        events_.failed = false;
    }
    while (Clock::now() < deadline) {
        Send(options_.cloud, request);
        if (WaitFor([&] { return events_.relay_answer || !events_.refused.empty(); }, deadline,
                    kRequestEveryMs)) {
            break;
        }
    }
    // A unique_lock, because the same lock covers opening the channel and the wait for it; the
    // wait releases it while sleeping, which lets the callbacks in.
    std::unique_lock<std::mutex> guard(events_.lock);
    if (!events_.refused.empty()) {
        return Fail("the cloud refused the relay: " + events_.refused);
    }
    if (!events_.relay_answer) {
        return Fail("no relay channel from the cloud");
    }
    char ip[16] = "";
    inet_ntop(AF_INET, &events_.relay.sin_addr, ip, sizeof(ip));
    Log("p2p: relay " + Dotted(events_.relay) + " channel " + events_.channel);
    IUdxTurn* turn = engine_->GetTurn();
    // OpenChannel takes the address as text and the port in host order. As with Connect, active is
    // assigned under the lock, so the first event of the new stream is recognised.
    events_.active = turn != nullptr ? turn->OpenChannel(ip, ntohs(events_.relay.sin_port),
                                                         events_.channel.c_str())
                                     : nullptr;
    if (events_.active == nullptr) {
        return Fail("the relay link could not be opened");
    }
    events_.changed.wait_until(guard, deadline, [&] { return events_.up || events_.failed; });
    if (!events_.up) {
        return Fail("the relayed stream did not come up");
    }
    Log("p2p: relayed stream up");
    return true;
}

// Each message, then its reply.
bool Attempt::Converse() {
    Clock::time_point deadline = Deadline(options_.total_ms);
    for (size_t i = 0; i < options_.messages.size(); ++i) {
        const std::string& message = options_.messages[i];
        {
            std::lock_guard<std::mutex> guard(events_.lock);
            // The stream may have broken since the last reply, in which case active is already
            // null. SendMsg returning 0 means that the message was not taken.
            if (events_.active == nullptr ||
                events_.active->SendMsg(message.data(), static_cast<int32_t>(message.size())) ==
                    0) {
                return Fail("the stream would not take message " + std::to_string(i + 1));
            }
        }
        std::unique_lock<std::mutex> guard(events_.lock);
        // Replies are matched by count, not by content: message 0 waits for one entry and message
        // 2 for three. A reply that arrives before this wait begins is already in the list and
        // satisfies it at once.
        if (!events_.changed.wait_until(guard, deadline,
                                        [&] { return events_.replies.size() > i; })) {
            return Fail("no reply to message " + std::to_string(i + 1));
        }
    }
    std::lock_guard<std::mutex> guard(events_.lock);
    result_->replies = events_.replies;
    return true;
}

bool Attempt::Run() {
    std::string why;
    // The guard runs before the engine exists, so a refused attempt sends nothing.
    if (!LabGuardAllows(options_.cloud.sin_addr.s_addr, &why)) {
        return Fail(why);
    }
    engine_ = CreateFastUdx();
    if (engine_ == nullptr) {
        return Fail("no engine");
    }
    // Both sinks are set before Create, so they are in place by the time the engine has its port
    // and datagrams can arrive.
    engine_->SetUnknownPackSink(&events_);
    engine_->SetTcpSink(&events_);
    // A client receives media: frames up to the largest unit it takes.
    engine_->SetReceiveLimits(kMaxUnitPayload + 4096, 2 * (kMaxUnitPayload + 4096), 0);
    if (engine_->Create("0", 0) != 0) {
        return Fail("the engine has no port");
    }
    Log("p2p: engine port " + std::to_string(ntohs(engine_->GetLocalAddr()->sin_port)) +
        ", asking " + Dotted(options_.cloud) + " for " + options_.device_id);
    if (!Locate()) {
        return false;
    }
    // Relay runs only after Direct has given up, and by then Direct has closed its stream and
    // stopped following it. At most one stream is therefore active when Converse starts.
    if (Direct()) {
        result_->path = "direct";
    } else if (Relay()) {
        result_->path = "relay";
    } else {
        return false;
    }
    if (!Converse()) {
        return false;
    }
    // Taken before the stream is closed, so the time spent on closing is not counted.
    result_->ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    result_->ok = true;
    // Leave as a client does: the device sees the stream end.
    IUdxTcp* stream = nullptr;
    {
        // The pointer is copied but active keeps its value, because OnStreamBroken must still
        // match the stream in order to clear it, and that clearing ends the wait below.
        std::lock_guard<std::mutex> guard(events_.lock);
        stream = events_.active;
    }
    if (stream != nullptr) {
        stream->Close();
        // This wait has its own limit of 2 seconds and may run past total_ms. Its outcome is
        // ignored: the replies are already in, so the attempt stays a success.
        WaitFor([&] { return events_.active == nullptr; }, Clock::now() + std::chrono::seconds(2),
                2000);
    }
    return true;
}

}  // namespace

bool RunP2p(const P2pOptions& options, P2pResult* result) {
    *result = P2pResult{};
    // The attempt keeps references to options and result, and both outlive it here. Its destructor
    // shuts the engine down before the call returns, on failure as well as on success.
    Attempt attempt(options, result);
    return attempt.Run();
}

bool LabGuardAllows(uint32_t cloud_ip, std::string* why) {
    const char* lab = std::getenv("P2PLAB_NETNS");
    if (lab == nullptr || lab[0] == '\0') {
        if ((ntohl(cloud_ip) >> 24) == 127) {
            return true;
        }
        *why = "outside loopback this client runs only inside a p2plab network namespace";
        return false;
    }
    std::string name = lab;
    struct stat mine {};
    struct stat theirs {};
    // The name must start with "p2plab" and have no slash, so that it stays a single entry under
    // /run/netns. Device and inode together identify a namespace, so equal pairs mean that this
    // process is in the named one. A failed stat counts as a mismatch.
    if (name.rfind("p2plab", 0) != 0 || name.find('/') != std::string::npos ||
        stat("/proc/self/ns/net", &mine) != 0 ||
        stat(("/run/netns/" + name).c_str(), &theirs) != 0 || mine.st_dev != theirs.st_dev ||
        mine.st_ino != theirs.st_ino) {
        *why = "not inside the lab namespace \"" + name + "\"";
        return false;
    }
    return true;
}

}  // namespace pdclient

// The engine's datagram intake, through a live engine fed over a UDP
// socket on loopback: whatever arrives, the engine keeps serving, and
// every datagram that begins with '<' reaches the unknown-packet sink whole.
//
// Input: datagrams as [length byte][bytes]. After them a marker datagram is
// sent from the same socket (again every 100 ms, since a burst may fill the
// socket's buffer); the engine must deliver it within 5 seconds.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "fastudx.h"
#include "pd_log.h"

namespace {

class Sink : public IUdxUnkownPackSink, public IUdxTcpSink {
  public:
    int32_t OnUnknownPacket(const sockaddr_in*, const void* data, int32_t len) override {
        std::string text(static_cast<const char*>(data), static_cast<size_t>(len));
        if (text.empty() || text[0] != '<') {
            std::abort();  // only '<' datagrams may come here
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            last = text;
        }
        wake.notify_all();
        return 0;
    }
    void OnStreamConnect(IUdxTcp*, int32_t) override {}
    void OnStreamBroken(IUdxTcp*) override {}
    void OnStreamRead(IUdxTcp*, const void*, int32_t) override {}
    void OnStreamMsgRead(IUdxTcp*, const void*, int32_t) override {}

    std::mutex lock;
    std::condition_variable wake;
    std::string last;
};

struct Rig {
    Sink sink;
    IFastUdx* engine = nullptr;
    int fd = -1;
    sockaddr_in target{};
    uint64_t marks = 0;

    Rig() {
        PdLogSetThreshold(0);
        engine = CreateFastUdx();
        engine->SetUnknownPackSink(&sink);
        engine->SetTcpSink(&sink);
        if (engine->Create("127.0.0.1", 0) != 0) {
            std::abort();
        }
        target = *engine->GetLocalAddr();
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
};

Rig& TheRig() {
    static Rig* rig = new Rig();  // lives for the fuzzing process
    return *rig;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Rig& rig = TheRig();
    size_t pos = 0;
    while (pos < size) {
        size_t len = data[pos++];
        if (len > size - pos) {
            len = size - pos;
        }
        sendto(rig.fd, data + pos, len, 0, reinterpret_cast<const sockaddr*>(&rig.target),
               sizeof(rig.target));
        pos += len;
    }
    // A burst of datagrams can fill the socket's receive buffer, and the
    // kernel then drops what follows (the marker too): the marker goes
    // again every 100 ms, so only an engine that stopped serving misses it.
    std::string mark = "<mark " + std::to_string(++rig.marks);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::unique_lock<std::mutex> guard(rig.sink.lock);
    while (rig.sink.last != mark) {
        if (std::chrono::steady_clock::now() >= until) {
            std::abort();  // the engine stopped serving
        }
        guard.unlock();
        sendto(rig.fd, mark.data(), mark.size(), 0, reinterpret_cast<const sockaddr*>(&rig.target),
               sizeof(rig.target));
        guard.lock();
        rig.sink.wake.wait_for(guard, std::chrono::milliseconds(100),
                               [&] { return rig.sink.last == mark; });
    }
    return 0;
}

// Cloud replies as datagrams from the cloud server into the session's
// unknown-packet sink: the first input byte picks the sender (the main
// server, or a stranger), the rest is the datagram. Nothing crashes, leaks
// or reads past the datagram, and the reply list is empty after each one.
#include <arpa/inet.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "llist.h"
#include "p2pinfo.h"
#include "pd_log.h"
#include "pd_tunables.h"
#include "qvtest/temp_dir.h"
#include "udxa_internal.h"

namespace {

class Hooks final : public IUdxaHooks {
  public:
    void OnConnect(IUdxTcp*, int32_t) override {}
    void OnRead(IUdxTcp*, const void*, int32_t) override {}
    void OnMsgRead(IUdxTcp*, const void*, int32_t) override {}
    void OnDisconnect(IUdxTcp*) override {}
    int32_t OnCloudOnline(const char* id) override { return Check(id); }
    int32_t OnCloudOffline(const char* id) override { return Check(id); }
    int32_t OnTraversalEvent(int32_t, int32_t, uint32_t, uint16_t, uint32_t) override { return 0; }
    void CopyDevice(P2PDeviceRecord* out) const override { std::memset(out, 0, sizeof(*out)); }

  private:
    static int32_t Check(const char* id) {
        if (id == nullptr || std::strlen(id) >= kUdxaTextSize) {
            std::abort();
        }
        return 0;
    }
};

constexpr uint32_t kServer = 0x0200007F;  // 127.0.0.2 in network order

CUdxa* Session() {
    static Hooks hooks;
    static CUdxa* udxa = [] {
        PdLogSetThreshold(0);
        // An accepted login writes "p2p.info": into a folder of its own.
        static const qvtest::TempDir dir;
        P2PInfoSetDirForTest(dir.path().c_str());
        CUdxa* created = UdxaCreateDetachedForTest(&hooks);
        if (created == nullptr) {
            std::abort();
        }
        UdxaSetServersForTest(created, kServer, kServer);
        return created;
    }();
    return udxa;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    CUdxa* udxa = Session();
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = (data[0] & 1) != 0 ? kServer : 0x0300007F;
    from.sin_port = htons(PdCloudDefaultPort());
    std::vector<uint8_t> datagram(data + 1, data + size);
    udxa->OnUnknownPacket(&from, datagram.data(), static_cast<int32_t>(datagram.size()));
    if (LListSize(udxa->replies) != 0) {
        std::abort();
    }
    return 0;
}

// Any bytes as the packets after a reply head, through the stream loop's
// real packet reader: heads, length bounds, the metadata walk, the NAL
// predicates and the dispatch to a recording host. The first byte sets the
// description's codec flag. The source fails at its end (no closed-peer
// wait), so each input ends at once.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "common/logfile.h"
#include "stream/packet.h"
#include "stream/streamloop.h"

namespace {

class CountingHost : public qvstream::IStreamHost {
  public:
    bool ReadTarget(std::string& a, std::string& p) override {
        a = "127.0.0.1";
        p = "80";
        return true;
    }
    void ReadCredentials(std::string&, std::string&) override {}
    bool IsSubStream() override { return false; }
    bool QuickDisconnect() override { return false; }
    void RegisterSocket(int) override {}
    void OnParameterSet(int type, const uint8_t*, size_t n) override { Check(type, n); }
    void DispatchPayload(int type, const uint8_t*, size_t n) override { Check(type, n); }
    void OnPirTriggered() override {}
    void PostRefresh() override {}
    bool PostReloadNotice() override { return true; }

  private:
    static void Check(int type, size_t n) {
        if (type < 0 || type > 127 || n == 0 || n > static_cast<size_t>(qvstream::kMaxPayload)) {
            std::abort();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<uint8_t[]> buffer(new uint8_t[qvstream::kMaxPayload]);
    // A folder that cannot be created: the loop's log lines are dropped
    // instead of costing a file write per input.
    static const bool noLog = (SetLogDir("/proc/self/qvstream-fuzz-no-log"), true);
    (void)noLog;
    if (size == 0) {
        return 0;
    }
    qvstream::StreamFlags flags;
    flags.loop.store(1);
    flags.videoCodec.store(data[0] & 1);
    CountingHost host;
    qvstream::CStreamLoop loop(0, flags, host, buffer.get());
    qvstream::MemoryByteSource socket(
        std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), -1);
    loop.ReadPackets(socket);
    return 0;
}

// The router's one-echo check (brisko/routerpinger.h).
#include "brisko/routerpinger.h"

#include "common/icmpping.h"
#include "common/ipv4addr.h"

namespace brisko {
namespace {

// Reduces one ICMP echo to two outcomes: 1 for a successful reply, -1 for everything else, so
// callers never see 0.
class SystemRouterPinger : public IRouterPinger {
  public:
    explicit SystemRouterPinger(std::uint32_t timeoutMs)
        : sender_(MakeSystemEchoSender(kRouterEchoTtl)), timeoutMs_(timeoutMs) {}

    bool Ready() const override { return sender_->Ready(); }

    int PingOnce(const std::string& address) override {
        std::uint32_t destination = 0;
        // Both checks come before the send: text that is not a dotted IPv4 address gives -1
        // without an echo.
        if (!sender_->Ready() || !ParseDottedIPv4(address, destination)) {
            return -1;
        }
        EchoReply reply;
        const int answered = sender_->SendEcho(destination, timeoutMs_, reply);
        // A positive count is not enough, since an answer can carry another status.
        return answered > 0 && reply.status == kIpSuccess ? 1 : -1;
    }

  private:
    std::shared_ptr<IEchoSender> sender_;
    std::uint32_t timeoutMs_;
};

}  // namespace

std::shared_ptr<IRouterPinger> MakeSystemRouterPinger(std::uint32_t timeoutMs) {
    return std::make_shared<SystemRouterPinger>(timeoutMs);
}

}  // namespace brisko

// udxa_alive.cpp - the alive thread: resolve, refresh, detect the NAT type,
// log in and keep the login alive.
//
// States: 1 login due (login sent, 15 s until it is sent again), 2 login
// answered (goes to 3 at once), 3 keep-alive due (keep-alive sent, 30 s
// until it counts as missed), 4 keep-alive answered (waits out the 30 s).
// The engine's thread moves 1 -> 2 and 3 -> 4 on replies and raises the
// relogin and address-changed flags; this thread does everything else.
// A login is forced every 1800 s, when a server address changes, when the
// cloud says the device is offline, when the external address changes,
// and after three keep-alives in a row without an answer.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "adns.h"
#include "netaddr.h"
#include "p2pinfo.h"
#include "pd_build_config.h"
#include "pd_log.h"
#include "pd_tunables.h"
#include "stun.h"
#include "udxa_internal.h"

namespace {

constexpr int64_t kPassMs = 100;
constexpr int64_t kResolveRetryMs = 1000;
constexpr int32_t kLoginPasses = 150;      // 15 s
constexpr int32_t kKeepalivePasses = 300;  // 30 s
constexpr int32_t kMissedLimit = 3;

const char* NatText(int32_t type) {
    switch (type) {
        case 0:
            return "Full Cone NAT";
        case 1:
            return "Restricted NAT";
        case 2:
            return "Port Restricted NAT";
        case 3:
            return "Symmetric NAT";
        default:
            return "Blocked or service not run";
    }
}

struct Resolved {
    uint32_t main = 0;
    uint32_t rep = 0;
    uint32_t stun = 0;
    char main_name[kUdxaTextSize] = {};
    char rep_name[kUdxaTextSize] = {};
};

// Step 2: the three addresses from the name cache; false while any has
// none yet.
bool Resolve(CUdxa* udxa, Resolved* out) {
    {
        std::lock_guard<std::mutex> guard(udxa->text_lock);
        std::snprintf(out->main_name, sizeof(out->main_name), "%s",
                      udxa->main_host[0] != '\0' ? udxa->main_host : PEERDOCK_WEB_HOST);
        std::snprintf(out->rep_name, sizeof(out->rep_name), "%s",
                      udxa->rep_host[0] != '\0' ? udxa->rep_host : PEERDOCK_REP_HOST);
    }
    out->main = AdnsGetAddr(out->main_name);
    out->rep = AdnsGetAddr(out->rep_name);
    out->stun = AdnsGetAddr(PEERDOCK_STUN_HOST);
    return out->main != kAdnsNoAddr && out->rep != kAdnsNoAddr && out->stun != kAdnsNoAddr;
}

class Alive {
  public:
    explicit Alive(CUdxa* udxa) : udxa_(udxa) {}
    void Run();

  private:
    bool Running() const { return udxa_->alive_running.load(); }
    bool Sleep(int64_t ms) { return udxa_->WaitWhile(udxa_->alive_running, ms); }
    void RefreshServers(const Resolved& now);
    void RefreshNat(uint32_t stun);
    void Act();
    void WaitLoop();

    CUdxa* udxa_;
    int64_t server_ms_ = PdMonotonicMs();
    int64_t nat_ms_ = PdMonotonicMs();
    int32_t countdown_ = 0;
};

// Step 3.
void Alive::RefreshServers(const Resolved& now) {
    bool same = now.main == udxa_->main_addr.load() && now.rep == udxa_->rep_addr.load();
    if (same && PdMonotonicMs() - server_ms_ <= PdScaledMs(udxa_->svr_refresh_s * 1000LL)) {
        return;
    }
    {
        std::lock_guard<std::mutex> servers(udxa_->server_lock);
        udxa_->main_addr.store(now.main);
        udxa_->rep_addr.store(now.rep);
        udxa_->state.store(kStateLoginDue);
        udxa_->relogin_now.store(false);
    }
    server_ms_ = PdMonotonicMs();
    char ip[16] = "";
    IpToString(now.main, ip, sizeof(ip));
    PD_LOGI("GetTaviSvr:%s host:%s", ip, now.main_name);
    P2PInfoSet("TaviSvr", ip);
    IpToString(now.rep, ip, sizeof(ip));
    PD_LOGI("GetRepTaviSvr:%s host:%s", ip, now.rep_name);
    P2PInfoSet("RepTaviSvr", ip);
}

// Step 4: blocks for about a second; a stop ends it early.
void Alive::RefreshNat(uint32_t stun) {
    if (stun == udxa_->stun_addr.load() &&
        PdMonotonicMs() - nat_ms_ <= PdScaledMs(udxa_->nat_refresh_s * 1000LL)) {
        return;
    }
    nat_ms_ = PdMonotonicMs();
    udxa_->stun_addr.store(stun);
    PD_LOGI("NAT Type Detect.....");
    char ip[16] = "";
    IpToString(stun, ip, sizeof(ip));
    int32_t type = DetectNatType(ip, &udxa_->alive_running);
    if (!Running()) {
        return;  // cut short by the stop: no result to tell
    }
    udxa_->nat_type.store(type);
    PD_LOGI("NAT Type: %d -- \"%s\"", type, NatText(type));
}

// Step 5.
void Alive::Act() {
    switch (udxa_->state.load()) {
        case kStateLoginDue:
            UdxaSendLogin(udxa_);
            countdown_ = kLoginPasses;
            break;
        case kStateKeepaliveDue:
            UdxaSendKeepalive(udxa_);
            countdown_ = kKeepalivePasses;
            break;
        case kStateLoginAnswered:
        case kStateKeepaliveAnswered:
            break;
        default:
            PD_LOGE("P2P alive thread invalid status:%d", udxa_->state.load());
            udxa_->state.store(kStateLoginDue);
            break;
    }
}

// Step 6: passes of 100 ms until something is due; returns to step 2.
void Alive::WaitLoop() {
    const int64_t pass = PdScaledMs(kPassMs);
    while (Running()) {
        if (udxa_->relogin_now.exchange(false)) {
            udxa_->state.store(kStateLoginDue);
            return;
        }
        int32_t state = udxa_->state.load();
        if (state == kStateLoginAnswered) {
            udxa_->state.store(kStateKeepaliveDue);  // the first keep-alive follows at once
            return;
        }
        if (state != kStateLoginDue && state != kStateKeepaliveDue &&
            state != kStateKeepaliveAnswered) {
            return;  // step 5 mends it
        }
        if (!Sleep(pass)) {
            return;
        }
        --countdown_;
        if (udxa_->state.load() != state) {
            continue;  // a reply moved the state during the pass
        }
        if (state == kStateKeepaliveAnswered) {
            if (udxa_->addr_changed.exchange(false)) {
                udxa_->state.store(kStateLoginDue);
                return;
            }
            if (countdown_ <= 0) {
                udxa_->state.store(kStateKeepaliveDue);
                return;
            }
            continue;
        }
        if (countdown_ > 0) {
            continue;
        }
        if (state == kStateKeepaliveDue) {
            if (udxa_->missed_keepalives.fetch_add(1) + 1 >= kMissedLimit) {
                udxa_->missed_keepalives.store(0);
                PD_LOGE("who break my heart, login again!!");
                udxa_->state.store(kStateLoginDue);
                udxa_->online.store(false);
                char cloud_id[kUdxaTextSize];
                {
                    std::lock_guard<std::mutex> guard(udxa_->text_lock);
                    std::memcpy(cloud_id, udxa_->cloud_id, sizeof(cloud_id));
                }
                udxa_->hooks->OnCloudOffline(cloud_id);
            }
        } else {
            udxa_->online.store(false);
        }
        return;
    }
}

void Alive::Run() {
    PD_LOGT("Enter Alive Worker!!");
    while (Running()) {
        Resolved now;
        if (!Resolve(udxa_, &now)) {
            Sleep(PdScaledMs(kResolveRetryMs));
            continue;
        }
        RefreshServers(now);
        RefreshNat(now.stun);
        if (!Running()) {
            break;
        }
        Act();
        WaitLoop();
    }
    PD_LOGT("Exit Alive Worker!!");
}

}  // namespace

// The alive thread: runs from UdxaInit until UdxaDeinit clears
// alive_running (its waits are woken then). Touches the session's atomics,
// its texts under the text lock, the name cache, the engine (sends) and
// the host's offline callback.
void* AliveWorker(void* arg) {
    Alive(static_cast<CUdxa*>(arg)).Run();
    return nullptr;
}

// soup.cpp - start, stop and device information of the SOUP server.
#include "soup.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "llist.h"
#include "p2pinfo.h"
#include "pd_alloc.h"
#include "pd_build_config.h"
#include "pd_clock.h"
#include "pd_log.h"

namespace {

// Channel numbers travel as one byte in channel lists, so no feature can
// name a channel past 255; the description table stops there too, which
// also keeps an absurd MaxCh from reserving gigabytes.
constexpr int32_t kMaxDescribedChannels = 256;

std::atomic<int> g_fail_init_step{0};
std::atomic<void (*)(CSoup*)> g_pause_before_open{nullptr};

bool InjectedInitFailure(int step) {
    int armed = step;
    return g_fail_init_step.compare_exchange_strong(armed, 0);
}

// A device text as a terminated copy of at most 31 characters.
void CopyText(char (&out)[32], const char (&in)[32]) {
    size_t len = strnlen(in, sizeof(in) - 1);
    std::memcpy(out, in, len);
    out[len] = '\0';
}

}  // namespace

void PdTestFailSoupInitStep(int step) {
    g_fail_init_step.store(step);
}

void PdTestPauseSoupInitBeforeOpen(void (*pause)(CSoup* soup)) {
    g_pause_before_open.store(pause);
}

void P2PInfoSetDevice(const P2PDeviceRecord& device) {
    char text[32];
    CopyText(text, device.SerialNo);
    P2PInfoSet("SerialNo", text);
    CopyText(text, device.HWVersion);
    P2PInfoSet("HWVersion", text);
    CopyText(text, device.Vendor);
    P2PInfoSet("Vendor", text);
    std::snprintf(text, sizeof(text), "%d", device.MaxCh);
    P2PInfoSet("MaxCh", text);
}

int CSoup::Init(const P2PDeviceRecord* device) {
    // 1. The copy; texts are terminated whatever the host left in them.
    std::memcpy(&device_, device, sizeof(device_));
    CopyText(device_.SerialNo, device->SerialNo);
    CopyText(device_.HWVersion, device->HWVersion);
    CopyText(device_.Vendor, device->Vendor);

    // 2. The description table, all empty, in place of the host's pointer.
    int32_t size = std::clamp(device_.MaxCh, 0, kMaxDescribedChannels);
    if (InjectedInitFailure(2)) {
        return -1;
    }
    if (size > 0) {
        cam_des_ = static_cast<char**>(PdCalloc(static_cast<size_t>(size), sizeof(char*)));
        if (cam_des_ == nullptr) {
            return -1;
        }
    }
    cam_des_size_ = size;
    device_.CamDesTable = cam_des_;

    // 3. The cloud session; the library runs without one when it fails.
    udxa_ = InjectedInitFailure(3) ? nullptr : UdxaInit(&device_, this);
    if (udxa_ == nullptr) {
        PD_LOGE("P2PSDK-->pUdxa init failed");
    }

    // 4. What a host engineer sees in the status file.
    P2PInfoSetDevice(device_);

    // 6. The lists, made before the local service can accept a connection
    // that needs them.
    if (!InjectedInitFailure(6)) {
        sessions_ = LListInit();
        vcon_apps_ = sessions_ != nullptr ? LListInit() : nullptr;
    }
    if (sessions_ == nullptr || vcon_apps_ == nullptr) {
        PD_LOGE("P2PSDK -->soup's linkedlist init failed");
        Undo();
        return -1;
    }

    // 5. The local TCP service.
    if (InjectedInitFailure(5) || SoupServiceStart(this) != 0) {
        Undo();
        return -1;
    }
    if (auto pause = g_pause_before_open.exchange(nullptr)) {
        pause(this);
    }
    gate_.store(kGateOpen);
    return 0;
}

// Hook calls take a pass: the stop moves the gate and waits for the calls
// inside before it tears down what they use. A call that comes while Init
// is still running waits for its end (a few milliseconds): dropped, the
// cloud's "online" would never reach the host.
CSoup::HookPass::HookPass(CSoup* soup) : soup_(soup) {
    soup_->hooks_inside_.fetch_add(1);
    while ((gate_ = soup_->gate_.load()) == kGateStarting) {
        PdPauseMs(1);
    }
}

CSoup::HookPass::~HookPass() {
    soup_->hooks_inside_.fetch_sub(1);
}

void CSoup::WaitForHooks() {
    while (hooks_inside_.load() != 0) {
        PdPauseMs(1);
    }
}

// A failed Init: the gate never opened, so no session exists; the engine
// goes first, then nothing can call a hook.
void CSoup::Undo() {
    gate_.store(kGateShut);
    WaitForHooks();
    if (udxa_ != nullptr) {
        UdxaDeinit(udxa_);
        udxa_ = nullptr;
    }
    if (sessions_ != nullptr) {
        LListDestroy(&sessions_);
    }
    if (vcon_apps_ != nullptr) {
        LListDestroy(&vcon_apps_);
    }
    FreeCamDes();
}

void CSoup::Deinit() {
    gate_.store(kGateStopping);
    // 1-2. Connection threads (each ends its own session), then the
    // listener; sends in progress give up at once.
    SoupServiceStop(this);
    // 3. The other sessions, each after the receive paths holding it; then
    // the hook calls still inside (one may have begun a session late, or be
    // a disconnect waiting for a session this thread ended).
    SoupEndAllSessions(this);
    WaitForHooks();
    SoupEndAllSessions(this);
    PD_LOGT("Destory all soup sessions!");
    // 4. The cloud session: its engine may still report broken streams
    // until it stops, and those disconnects look in the session list, so
    // the lists go after it.
    if (udxa_ != nullptr) {
        UdxaDeinit(udxa_);
        udxa_ = nullptr;
    }
    gate_.store(kGateShut);
    WaitForHooks();
    LListDestroy(&sessions_);
    LListDestroy(&vcon_apps_);
    // 5. Descriptions.
    FreeCamDes();
}

void CSoup::FreeCamDes() {
    std::lock_guard<std::mutex> guard(dev_lock_);
    for (int32_t i = 0; i < cam_des_size_; ++i) {
        PdFree(cam_des_[i]);
    }
    PdFree(cam_des_);
    cam_des_ = nullptr;
    cam_des_size_ = 0;
    device_.CamDesTable = nullptr;
}

void CSoup::UpdateDevinfo(const P2PDeviceRecord* device) {
    P2PDeviceRecord fresh{};
    CopyText(fresh.SerialNo, device->SerialNo);
    CopyText(fresh.HWVersion, device->HWVersion);
    CopyText(fresh.Vendor, device->Vendor);
    PD_LOGI("****P2PSDK Update DeviceInfo***");
    PD_LOGI("SerialNo:%s", fresh.SerialNo);
    PD_LOGI("HWVersion:%s", fresh.HWVersion);
    PD_LOGI("Vendor:%s", fresh.Vendor);
    PD_LOGI("MaxCh:%d", device->MaxCh);
    PD_LOGI("*******************************");

    P2PDeviceRecord snapshot{};
    {
        std::lock_guard<std::mutex> guard(dev_lock_);
        std::memcpy(device_.SerialNo, fresh.SerialNo, sizeof(device_.SerialNo));
        std::memcpy(device_.HWVersion, fresh.HWVersion, sizeof(device_.HWVersion));
        std::memcpy(device_.Vendor, fresh.Vendor, sizeof(device_.Vendor));
        device_.MaxCh = device->MaxCh;
        device_.ClockBias = device->ClockBias;
        snapshot = device_;
    }
    P2PInfoSetDevice(snapshot);
    UdxaRequestRelogin(udxa_);
}

int CSoup::GetTaviServerAddr(const char** host, uint16_t* port) {
    if (udxa_ == nullptr) {
        return -1;
    }
    const char* main_host = UdxaMainHostOverride(udxa_);
    uint16_t main_port = UdxaMainPortOverride(udxa_);
    *host = main_host != nullptr ? main_host : PEERDOCK_WEB_HOST;
    *port = main_port != 0 ? main_port : kTaviDefaultPort;
    return 0;
}

int CSoup::SetCamDes(int32_t channel, const char* text) {
    if (text == nullptr) {
        return 0;
    }
    size_t len = std::strlen(text);
    char* copy = static_cast<char*>(PdMalloc(len + 1));
    if (copy == nullptr) {
        return 0;
    }
    std::memcpy(copy, text, len + 1);
    {
        std::lock_guard<std::mutex> guard(dev_lock_);
        if (channel >= 0 && channel < cam_des_size_ && channel < device_.MaxCh) {
            std::swap(cam_des_[channel], copy);
        }
    }
    PdFree(copy);  // the previous description, or the unused copy
    return 0;
}

int CSoup::AddVconApp(const char* name, int32_t type, int32_t (*addr_fn)(sockaddr_in*)) {
    std::lock_guard<std::mutex> guard(vcon_lock_);
    if (LListGetStr(vcon_apps_, name) != nullptr) {
        PD_LOGE("already added \"%s\"", name);
        return -1;
    }
    PD_LOGI("add \"%s\" over vcon ", name);
    VconApp app{};
    std::snprintf(app.name, kVconAppNameKept + 1, "%s", name);
    app.type = type;
    app.addr_fn = addr_fn;
    if (!LListAdd(vcon_apps_, name, std::strlen(name), &app, sizeof(app))) {
        PD_LOGE("add \"%s\" over vcon failed", name);
        return -1;
    }
    return 0;
}

bool CSoup::FindVconApp(const char* name, VconApp* out) {
    std::lock_guard<std::mutex> guard(vcon_lock_);
    void* value = LListGet(vcon_apps_, name, std::strlen(name));
    if (value == nullptr) {
        return false;
    }
    std::memcpy(out, value, sizeof(*out));
    return true;
}

void CSoup::CopyDevice(P2PDeviceRecord* out) const {
    std::lock_guard<std::mutex> guard(dev_lock_);
    *out = device_;
}

bool CSoup::CopyCamDes(int32_t channel, char* out, size_t size) const {
    std::lock_guard<std::mutex> guard(dev_lock_);
    if (channel < 0 || channel >= cam_des_size_ || cam_des_[channel] == nullptr || size == 0) {
        return false;
    }
    std::snprintf(out, size, "%s", cam_des_[channel]);
    return true;
}

char* CSoup::DupCamDes(int32_t channel) const {
    std::lock_guard<std::mutex> guard(dev_lock_);
    if (channel < 0 || channel >= cam_des_size_ || cam_des_[channel] == nullptr) {
        return nullptr;
    }
    size_t len = std::strlen(cam_des_[channel]);
    char* copy = static_cast<char*>(PdMalloc(len + 1));
    if (copy != nullptr) {
        std::memcpy(copy, cam_des_[channel], len + 1);
    }
    return copy;
}

void CSoup::OnConnect(IUdxTcp* stream, int32_t error) {
    HookPass pass(this);
    if (pass.open()) {
        SoupOnConnect(this, stream, error);
    }
}

void CSoup::OnRead(IUdxTcp* stream, const void* data, int32_t len) {
    HookPass pass(this);
    if (pass.open()) {
        SoupOnRead(this, stream, data, len);
    }
}

void CSoup::OnMsgRead(IUdxTcp* stream, const void* data, int32_t len) {
    HookPass pass(this);
    if (pass.open()) {
        SoupOnRead(this, stream, data, len);
    }
}

void CSoup::OnDisconnect(IUdxTcp* stream) {
    HookPass pass(this);
    if (pass.ends_sessions()) {
        SoupOnDisconnect(this, stream);
    }
}

int32_t CSoup::OnCloudOnline(const char* cloud_id) {
    HookPass pass(this);
    if (!pass.open() || device_.OnCloudOnline == nullptr) {
        return -1;
    }
    return device_.OnCloudOnline(device_.UserCtx, cloud_id);
}

int32_t CSoup::OnCloudOffline(const char* cloud_id) {
    HookPass pass(this);
    if (!pass.open() || device_.OnCloudOffline == nullptr) {
        return 0;
    }
    return device_.OnCloudOffline(device_.UserCtx, cloud_id);
}

int32_t CSoup::OnTraversalEvent(int32_t kind, int32_t code, uint32_t ip, uint16_t port,
                                uint32_t random) {
    HookPass pass(this);
    if (!pass.open() || device_.OnTraversalEvent == nullptr) {
        return -1;
    }
    return device_.OnTraversalEvent(device_.UserCtx, kind, code, ip, port, random);
}

// soup.h - CSoup, the SOUP server: the library's running state between
// P2PSDKInit and P2PSDKDeinit.
//
// The exports create one CSoup at start (Init) and end it at stop (Deinit),
// both on the host's starting thread. While it runs, the host's other
// threads call UpdateDevinfo, SetCamDes, AddVconApp and GetTaviServerAddr,
// and library threads read the device record and the descriptions.
//
// Owns: the copy of the device record, the channel description table, the
// session list, the vcon app list, the cloud session and the local service
// (soup_sessions.h).
//
// Invariants:
//  1. The record's texts, MaxCh and ClockBias and the description texts are
//     written and read under dev_lock_; library threads copy them out
//     (CopyDevice, CopyCamDes), never keep pointers to them.
//  2. The description table keeps the size it got at Init until Deinit.
//  3. A failed Init has undone everything it started; the object can then
//     only be discarded.
//  4. Callbacks, UserCtx and the table pointer never change after Init.
//  5. The IUdxaHooks calls pass a gate: starting until the end of Init
//     (a hook that comes then waits for it: the cloud session can log in
//     before the local service is up, and the host must still hear of it),
//     open while the server runs, stopping from the start of Deinit, shut
//     after Deinit or a failed Init. While stopping, no session begins and
//     no message is handled, but a stream's disconnect still ends its
//     session (or waits while the stop ends it): the engine frees the
//     stream when the disconnect returns, so no session user may outlive
//     that. Deinit makes every send give up and ends the sessions (each
//     waits for the receive paths that hold it), waits for the hook calls
//     still inside, stops the cloud session (after which no hook comes)
//     and only then frees the lists: no hook runs on a half-built or
//     torn-down server, and a peer that stops reading cannot hold the stop.
#ifndef PEERDOCK_SOUP_H
#define PEERDOCK_SOUP_H

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "peerdock.h"
#include "soup_sessions.h"
#include "udxa.h"

struct LList;

// A local service reachable over virtual connections.
struct VconApp {
    char name[64];  // at most 62 characters
    int32_t type;   // 0 TCP, 1 UDP
    sockaddr_in addr;
    int32_t (*addr_fn)(sockaddr_in* out);
};

constexpr size_t kVconAppNameKept = 62;

class CSoup final : public IUdxaHooks {
  public:
    CSoup() = default;
    CSoup(const CSoup&) = delete;
    CSoup& operator=(const CSoup&) = delete;
    ~CSoup() = default;

    // Steps 1-6 of the start: 0, or -1 after undoing what was started.
    int Init(const P2PDeviceRecord* device);
    // Steps 1-5 of the stop.
    void Deinit();

    // New identity, channel count and clock bias; status file; relogin.
    void UpdateDevinfo(const P2PDeviceRecord* device);
    // 0 with the main server host and port; -1 without a cloud session.
    int GetTaviServerAddr(const char** host, uint16_t* port);
    // Always 0; changes nothing outside the table or for a null text.
    int SetCamDes(int32_t channel, const char* text);
    // 0 added, -1 already added or refused (log lines included).
    int AddVconApp(const char* name, int32_t type, int32_t (*addr_fn)(sockaddr_in*));

    CUdxa* udxa() const { return udxa_; }
    LList* sessions() const { return sessions_; }
    LList* vcon_apps() const { return vcon_apps_; }
    SoupServeState& serve() { return serve_; }
    // The record copy, for its callbacks and UserCtx only (they never change
    // while the server runs); texts and counts are read with CopyDevice.
    const P2PDeviceRecord* DeviceRecord() const { return &device_; }
    // Copies the vcon app registered under name: true when there is one.
    bool FindVconApp(const char* name, VconApp* out);

    // Copies of shared state for library threads.
    void CopyDevice(P2PDeviceRecord* out) const override;
    // Copies channel's description into out: true when it has one.
    bool CopyCamDes(int32_t channel, char* out, size_t size) const;
    // A whole copy of channel's description (PdFree it), or null when it
    // has none, lies outside the table or memory ran out.
    char* DupCamDes(int32_t channel) const;
    int32_t CamDesSize() const { return cam_des_size_; }

    // IUdxaHooks
    void OnConnect(IUdxTcp* stream, int32_t error) override;
    void OnRead(IUdxTcp* stream, const void* data, int32_t len) override;
    void OnMsgRead(IUdxTcp* stream, const void* data, int32_t len) override;
    void OnDisconnect(IUdxTcp* stream) override;
    int32_t OnCloudOnline(const char* cloud_id) override;
    int32_t OnCloudOffline(const char* cloud_id) override;
    int32_t OnTraversalEvent(int32_t kind, int32_t code, uint32_t ip, uint16_t port,
                             uint32_t random) override;

  private:
    class HookPass {
      public:
        explicit HookPass(CSoup* soup);
        ~HookPass();
        HookPass(const HookPass&) = delete;
        HookPass& operator=(const HookPass&) = delete;
        // Sessions begin, messages are handled, the host hears the cloud.
        bool open() const { return gate_ == kGateOpen; }
        // A stream's disconnect ends its session.
        bool ends_sessions() const { return gate_ == kGateOpen || gate_ == kGateStopping; }

      private:
        CSoup* soup_;
        int gate_;
    };

    enum Gate { kGateShut = 0, kGateOpen = 1, kGateStopping = 2, kGateStarting = 3 };

    void FreeCamDes();
    void Undo();
    void WaitForHooks();

    std::atomic<int> hooks_inside_{0};      // hook calls in progress
    std::atomic<int> gate_{kGateStarting};  // see invariant 5

    mutable std::mutex dev_lock_;  // device_ texts, MaxCh, ClockBias; cam_des_ texts
    P2PDeviceRecord device_{};
    char** cam_des_ = nullptr;
    int32_t cam_des_size_ = 0;
    std::mutex vcon_lock_;  // makes "not yet added, then add" one step
    LList* sessions_ = nullptr;
    LList* vcon_apps_ = nullptr;
    CUdxa* udxa_ = nullptr;
    SoupServeState serve_;
};

// Writes SerialNo, HWVersion, Vendor and MaxCh of device to the status file.
void P2PInfoSetDevice(const P2PDeviceRecord& device);

// Test hook: the running server, or null.
CSoup* PdRunningSoupForTest();

// Test hook: the next CSoup::Init fails at this step (2 description table,
// 3 cloud session, 5 local service, 6 lists); 0 = none.
void PdTestFailSoupInitStep(int step);

// Test hook: the next CSoup::Init calls pause just before the server opens
// (null = none).
void PdTestPauseSoupInitBeforeOpen(void (*pause)(CSoup* soup));

#endif  // PEERDOCK_SOUP_H

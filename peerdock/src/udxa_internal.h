// udxa_internal.h - the cloud session's object, shared by its own files
// (udxa*.cpp), its tasks and the tests. Nothing else includes it.
//
// Threads that reach a CUdxa: the alive thread (udxa_alive.cpp), the
// discovery thread, the engine's service thread (every sink operation, so
// reply handling and the tasks' follow-ups), and the host's threads (the
// setters, the sends). Who writes what:
//  - state, online, relogin_now, addr_changed, missed_keepalives: the alive
//    thread and the engine's thread (replies), atomics;
//  - the server addresses: the alive thread; read by the engine's thread
//    (sender check) and the senders;
//  - the texts: under text_lock, written by replies (cloud ID, relay
//    channel) and the host's setters (overrides, ODM identifier);
//  - replies (the reply list) and the counted relay streams: the engine's
//    thread only, one event at a time;
//  - the tasks reach the session only through task_owner (traversal.h).
#ifndef PEERDOCK_UDXA_INTERNAL_H
#define PEERDOCK_UDXA_INTERNAL_H

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "svrlist.h"
#include "traversal.h"
#include "udx/fastudx.h"
#include "udxa.h"

struct LList;
struct HoleTask;
struct TurnTask;

constexpr size_t kUdxaTextSize = 64;
constexpr size_t kUdxaMessageSize = 1024;

// Cloud commands.
enum TaviCmd : uint32_t {
    kCmdLogin = 10000,
    kCmdLoginCompanion = 10010,
    kCmdKeepalive = 10012,
    kCmdHoleReady = 10101,
    kCmdTurnReady = 10011,
    kCmdPunch = 30101,
    kCmdLoginReply = 11000,
    kCmdKeepaliveReply = 11012,
    kCmdCloudError = 11100,
    kCmdHoleRequest = 11101,
    kCmdClientPunch = 31101,
    kCmdTurnRequest = 11010,
    kCmdTurnReply = 11011,
};

// Alive states.
enum UdxaState : int32_t {
    kStateLoginDue = 1,
    kStateLoginAnswered = 2,
    kStateKeepaliveDue = 3,
    kStateKeepaliveAnswered = 4,
};

class CUdxa;

// The hole and relay tasks' view of the session: its engine's sends and
// relay links, the main server and the cloud ID. The engine is set before
// the tasks start and cleared only after their workers have stopped.
class UdxaTaskOwner final : public PdTaskOwner {
  public:
    explicit UdxaTaskOwner(CUdxa* udxa) : udxa_(udxa) {}
    int32_t SendTo(const void* data, int32_t len, uint32_t ip, uint16_t port) override;
    void MainServer(uint32_t* ip, uint16_t* port) override;
    void CopyCloudId(char* out, size_t size) override;
    IUdxTurn* Turn() override;

  private:
    CUdxa* udxa_;
};

class CUdxa final : public IUdxUnkownPackSink, public IUdxTcpSink {
  public:
    CUdxa() = default;
    CUdxa(const CUdxa&) = delete;
    CUdxa& operator=(const CUdxa&) = delete;
    ~CUdxa() = default;

    // IUdxUnkownPackSink: cloud replies and client punches (udxa_reply.cpp).
    int32_t OnUnknownPacket(const sockaddr_in* from, const void* data, int32_t len) override;
    // IUdxTcpSink: peer streams (udxa_stream.cpp).
    void OnStreamConnect(IUdxTcp* stream, int32_t error) override;
    void OnStreamBroken(IUdxTcp* stream) override;
    void OnStreamRead(IUdxTcp* stream, const void* data, int32_t len) override;
    void OnStreamMsgRead(IUdxTcp* stream, const void* data, int32_t len) override;

    // Waits ms, or less when flag is cleared and the stop wakes the waits:
    // true while flag stays set.
    bool WaitWhile(const std::atomic<bool>& flag, int64_t ms);
    // Wakes every wait of WaitWhile and the discovery thread's poll.
    void WakeWaits();

    IFastUdx* engine = nullptr;
    IUdxaHooks* hooks = nullptr;
    LList* replies = nullptr;  // engine thread only
    // Relayed streams whose connect was counted (key: the stream pointer):
    // only they are counted off again when they break, so a relay link
    // that never came up (refused, or closed by CloseAll after its channel
    // was dropped) cannot leave the count up for ever. Engine thread only.
    LList* counted_relays = nullptr;
    UdxaTaskOwner task_owner{this};

    std::atomic<int32_t> state{kStateLoginDue};
    std::atomic<bool> online{false};
    std::atomic<bool> relogin_now{false};
    std::atomic<bool> addr_changed{false};
    std::atomic<int32_t> missed_keepalives{0};
    bool remote_playback = false;  // set before any thread starts
    bool remote_setup = false;

    std::mutex text_lock;
    char cloud_id[kUdxaTextSize] = {};   // "" until a login is accepted
    char main_host[kUdxaTextSize] = {};  // "" = the built-in main (web) host
    char rep_host[kUdxaTextSize] = {};   // "" = the built-in rep host
    char odm_id[kUdxaTextSize] = {};
    char relay_channel[128] = {};  // channel name of the last relay request

    std::mutex setter_lock;  // one server change at a time
    // Held by the alive thread while it moves to new server addresses and by
    // the engine thread over a reply's sender check and what the reply
    // changes: a late answer of the server just left is either taken before
    // the move (which then asks for a new login) or dropped after it, never
    // taken as the new server's answer.
    std::mutex server_lock;

    // Network order; 0 = not resolved yet.
    std::atomic<uint32_t> main_addr{0};
    std::atomic<uint32_t> rep_addr{0};
    std::atomic<uint32_t> stun_addr{0};
    std::atomic<uint16_t> main_port_override{0};  // 0 = the default port
    std::atomic<uint16_t> rep_port_override{0};
    std::atomic<uint32_t> ext_ip{0};  // as the last keep-alive answer told
    std::atomic<uint16_t> ext_port{0};

    HoleTask* hole = nullptr;
    std::atomic<uint32_t> hole_random{0};  // last hole request or punch notice
    std::atomic<uint32_t> hole_ip{0};
    std::atomic<uint16_t> hole_port{0};
    TurnTask* turn = nullptr;
    std::atomic<uint32_t> relay_ip{0};  // last relay request
    std::atomic<uint16_t> relay_port{0};
    std::atomic<uint32_t> relay_client_ip{0};
    std::atomic<uint16_t> relay_client_port{0};

    std::atomic<int32_t> nat_type{-1};
    std::atomic<uint16_t> udx_port{0};  // host order

    pthread_t alive_thread{};
    bool alive_started = false;
    std::atomic<bool> alive_running{false};
    pthread_t discover_thread{};
    bool discover_started = false;
    std::atomic<bool> discover_running{false};
    int wake_fd = -1;                        // eventfd the stop writes; -1 when none
    std::atomic<uint16_t> discover_port{0};  // bound discovery port (host order), 0 = none
    std::atomic<int32_t> discover_bind{0};   // 1 bound, -1 bind failed, 0 not tried (tests)
    int32_t svr_refresh_s = 1800;
    int32_t nat_refresh_s = 300;

    SvrLists lists;
    bool lists_started = false;

    std::mutex stop_lock;  // pairs with stop_wake
    std::condition_variable stop_wake;
};

// The alive thread's body (udxa_alive.cpp); arg is the CUdxa.
void* AliveWorker(void* arg);

// Cloud messages (udxa_msg.cpp).
void UdxaSendLogin(CUdxa* udxa);
void UdxaSendKeepalive(CUdxa* udxa);
// Where messages to the rep server go, by the main server's rule.
void UdxaRepServer(CUdxa* udxa, uint32_t* ip, uint16_t* port);

// Reply handling (udxa_reply.cpp): a reply's effects on the session. The
// follow-up codes say which task call OnUnknownPacket makes afterwards.
enum UdxaFollowUp { kFollowNone, kFollowHole, kFollowPunch, kFollowTurn };
UdxaFollowUp UdxaHandleReply(CUdxa* udxa, const sockaddr_in* from);

// Test hooks: a session object without engine, threads or server lists
// (reply handling and senders only; sends fail without an engine), freed
// with UdxaDeinit; and the servers a reply must come from.
CUdxa* UdxaCreateDetachedForTest(IUdxaHooks* hooks);
void UdxaSetServersForTest(CUdxa* udxa, uint32_t main_ip, uint32_t rep_ip);

#endif  // PEERDOCK_UDXA_INTERNAL_H

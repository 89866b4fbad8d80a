// udxa.cpp - start and stop of the cloud session, its server overrides and
// its texts. The alive thread is in udxa_alive.cpp, the messages in
// udxa_msg.cpp, the replies in udxa_reply.cpp, the stream events in
// udxa_stream.cpp.
#include <arpa/inet.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "adns.h"
#include "discover.h"
#include "hole.h"
#include "llist.h"
#include "p2pinfo.h"
#include "pd_alloc.h"
#include "pd_build_config.h"
#include "pd_log.h"
#include "pd_tunables.h"
#include "turn.h"
#include "udxa_internal.h"

namespace {

// Brings the cloud session up and down and holds the texts and flags its threads share. UdxaInit
// builds the object and server lists, then the reply lists, the engine, the hole and turn tasks
// and last the threads; Teardown copes with a partly built session, so failing steps can share it.
// UdxaDeinit joins both threads before anything they use is freed. Host names are guarded by
// text_lock, ports and flags are atomics, and a server change ends by asking for a new login.
constexpr size_t kThreadStack = 1024 * 1024;

// The step that is to fail next, or 0 for none.
std::atomic<int> g_fail_step{0};

// Fires once: the exchange succeeds when the armed number equals this step, and puts 0 back. With
// 9 armed, the checks for 2, 4, 5, 6 and 7 leave it alone, and step 9 then gets EAGAIN without
// calling pthread_create.
bool InjectedFailure(int step) {
    int armed = step;
    return g_fail_step.compare_exchange_strong(armed, 0);
}

// Cuts the text to size - 1 characters plus the terminator; a null text becomes an empty one.
void CopyCut(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text != nullptr ? text : "");
}

// An exact, case-sensitive match with the four hosts of the build configuration, whose
// registrations SetServer must leave in place.
bool IsBuiltInName(const char* name) {
    return std::strcmp(name, PEERDOCK_WEB_HOST) == 0 || std::strcmp(name, PEERDOCK_REP_HOST) == 0 ||
           std::strcmp(name, PEERDOCK_STUN_HOST) == 0 ||
           std::strcmp(name, PEERDOCK_GATEWAY_HOST) == 0;
}

// Stops the tasks' workers, then the engine, then frees the tasks, the
// reply list, the server lists (ending the name cache) and the object. The
// session's own threads are stopped already.
void Teardown(CUdxa* udxa) {
    // The tasks send and open channels through udxa->engine (see UdxaTaskOwner), so their workers
    // have to stop while the engine still exists.
    if (udxa->turn != nullptr) {
        PD_LOGT("TurnDeinit....");
        TurnDeinit(udxa->turn);
    }
    if (udxa->hole != nullptr) {
        PD_LOGT("HoleDeinit....");
        HoleDeinit(udxa->hole);
    }
    if (udxa->engine != nullptr) {
        udxa->engine->Destroy();  // no sink call after this returns
        udxa->engine = nullptr;
    }
    // The task objects are freed after Destroy, because sink calls into the session can arrive
    // until it returns.
    TurnFree(&udxa->turn);
    HoleFree(&udxa->hole);
    if (udxa->replies != nullptr) {
        LListDestroy(&udxa->replies);
    }
    if (udxa->counted_relays != nullptr) {
        LListDestroy(&udxa->counted_relays);
    }
    if (udxa->wake_fd >= 0) {
        close(udxa->wake_fd);
        udxa->wake_fd = -1;
    }
    if (udxa->lists_started) {
        SvrListClear(&udxa->lists);
        udxa->lists_started = false;
    }
    PdDelete(udxa);
}

// Clears the running flags (under the stop lock, so no wait misses it),
// wakes the waits and joins the session's threads: false when a join
// failed (logged).
bool StopThreads(CUdxa* udxa) {
    {
        std::lock_guard<std::mutex> guard(udxa->stop_lock);
        udxa->alive_running.store(false);
        udxa->discover_running.store(false);
    }
    // Comes after the flags are cleared: WaitWhile checks its flag again on waking and would go
    // back to sleep if it were still true.
    udxa->WakeWaits();
    if (udxa->alive_started) {
        int rc = pthread_join(udxa->alive_thread, nullptr);
        if (rc != 0) {
            PD_LOGE("UdxaDeinit join  alive thread err:%d[%s]", rc, std::strerror(rc));
            return false;
        }
        // Cleared at once, so that if the second join fails and UdxaDeinit is called again, this
        // thread is not joined twice.
        udxa->alive_started = false;
    }
    if (udxa->discover_started) {
        int rc = pthread_join(udxa->discover_thread, nullptr);
        if (rc != 0) {
            PD_LOGE("UdxaDeinit join  Discover thread err:%d[%s]", rc, std::strerror(rc));
            return false;
        }
        udxa->discover_started = false;
    }
    return true;
}

// Step 9: the alive and discovery threads with 1 MiB stacks.
bool StartThreads(CUdxa* udxa) {
    pthread_attr_t attr;
    // The pthread calls return their error number instead of setting errno, so rc is what gets
    // logged here and below.
    int rc = pthread_attr_init(&attr);
    if (rc != 0) {
        PD_LOGE("Udxa init:attr init failed errno:%d, %s", rc, std::strerror(rc));
        return false;
    }
    pthread_attr_setstacksize(&attr, kThreadStack);
    // The discovery thread polls it with its socket; without one the stop
    // is seen within the poll's second.
    udxa->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Both flags go up before pthread_create, since a new thread can run before that call returns
    // and would find its flag still down.
    udxa->alive_running.store(true);
    udxa->discover_running.store(true);
    bool ok = false;
    rc = InjectedFailure(9) ? EAGAIN
                            : pthread_create(&udxa->alive_thread, &attr, &AliveWorker, udxa);
    if (rc != 0) {
        PD_LOGE("Udxa init,create thread failed:%u,%s", static_cast<unsigned>(rc),
                std::strerror(rc));
    } else {
        udxa->alive_started = true;
        rc = InjectedFailure(10)
                 ? EAGAIN
                 : pthread_create(&udxa->discover_thread, &attr, &DiscoverWorker, udxa);
        if (rc != 0) {
            // The alive thread is already running here and alive_started stays true. The false
            // result makes UdxaInit call StopThreads, which joins that one thread and skips this
            // one.
            PD_LOGE("Udxa init err: failed create DiscoverThread :%u:%s!",
                    static_cast<unsigned>(rc), std::strerror(rc));
        } else {
            udxa->discover_started = true;
            ok = true;
        }
    }
    pthread_attr_destroy(&attr);
    return ok;
}

// Replaces the main or the rep override. A null or empty host clears the name, but the port is
// stored all the same. setter_lock covers the whole change, so two setters cannot mix their
// removals and registrations.
void SetServer(CUdxa* udxa, bool main, const char* host, uint16_t port) {
    if (udxa == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> serial(udxa->setter_lock);
    char old[kUdxaTextSize];
    char other[kUdxaTextSize];
    {
        // text_lock is held for the copies alone; the name calls below run without it, so readers
        // of the texts do not wait for them.
        std::lock_guard<std::mutex> guard(udxa->text_lock);
        CopyCut(old, sizeof(old), main ? udxa->main_host : udxa->rep_host);
        CopyCut(other, sizeof(other), main ? udxa->rep_host : udxa->main_host);
    }
    // The other server, or a built-in name, may be registered under the
    // same name: removing it would leave that server without an address.
    if (old[0] != '\0' && std::strcmp(old, other) != 0 && !IsBuiltInName(old)) {
        // Example: main and rep are both host A, which is not built in. Changing main to B keeps A
        // registered, as rep still equals it. Changing rep to C afterwards finds A and B different
        // and removes A.
        AdnsRemove(old);
    }
    // Zero-filled to its full size because the memcpy below copies the whole array. Left empty, it
    // clears the override.
    char fresh[kUdxaTextSize] = "";
    if (host != nullptr && host[0] != '\0') {
        PD_LOGT(main ? "set tavi svr addr[%s:%u]" : "set reptavi svr addr[%s:%u]", host,
                static_cast<unsigned>(port));
        CopyCut(fresh, sizeof(fresh), host);
        AdnsGetHostByName(fresh, nullptr, 0);  // false when already registered: fine
    } else {
        PD_LOGT(main ? "set tavi svr addr[null:%u]" : "set reptavi svr addr[null:%u]",
                static_cast<unsigned>(port));
    }
    {
        std::lock_guard<std::mutex> guard(udxa->text_lock);
        std::memcpy(main ? udxa->main_host : udxa->rep_host, fresh, sizeof(fresh));
    }
    (main ? udxa->main_port_override : udxa->rep_port_override).store(htons(port));
    udxa->relogin_now.store(true);  // after the change, so the login sees it
}

}  // namespace

// Sleeps for up to ms while the flag stays true. True means the time ran out and work may go on,
// false means stop. The flag is checked before the first sleep, so a stop asked for earlier
// returns at once.
bool CUdxa::WaitWhile(const std::atomic<bool>& flag, int64_t ms) {
    std::unique_lock<std::mutex> guard(stop_lock);
    stop_wake.wait_for(guard, std::chrono::milliseconds(ms), [&] { return !flag.load(); });
    return flag.load();
}

// Reaches both kinds of wait: the condition variable wakes WaitWhile, and the descriptor wakes a
// thread sitting in poll, which a notify cannot do.
void CUdxa::WakeWaits() {
    {
        std::lock_guard<std::mutex> guard(stop_lock);
        stop_wake.notify_all();
    }
    if (wake_fd >= 0) {
        uint64_t one = 1;
        // The result can be dropped: the descriptor does not block, and a write refused because
        // the counter is full means it is readable already, so the poll wakes anyway.
        ssize_t ignored = write(wake_fd, &one, sizeof(one));
        (void)ignored;
    }
}

// Steps 2, 4, 5, 6, 7, 9 and 10 can be armed. Another number matches no check and stays until it
// is replaced.
void UdxaFailStepForTest(int step) {
    g_fail_step.store(step);
}

// Returns a running session, or null with nothing left for the caller to free. The hooks pointer
// is kept, so it must outlive the session. The device argument is just checked for null; its data
// is fetched through CopyDevice.
CUdxa* UdxaInit(const P2PDeviceRecord* device, IUdxaHooks* hooks) {
    // 1.
    if (device == nullptr || hooks == nullptr) {
        PD_LOGE("udxa init failed: nil device(%p)/hooks(%p)", static_cast<const void*>(device),
                static_cast<void*>(hooks));
        return nullptr;
    }
    // 2. The object, its server lists and the name registrations.
    CUdxa* udxa = PdNew<CUdxa>();
    if (udxa == nullptr) {
        PD_LOGE("Async DNS Init Err!");
        return nullptr;
    }
    udxa->lists_started = true;  // SvrListClear undoes a partial start too
    // Evaluated left to right: the download starts only after SvrListInit returned 0, and an
    // injected failure skips both.
    if (InjectedFailure(2) || SvrListInit(&udxa->lists) != 0 ||
        !StartSvrListDownload(&udxa->lists)) {
        PD_LOGE("Async DNS Init Err!");
        Teardown(udxa);
        return nullptr;
    }
    // 3.
    P2PDeviceRecord dev;
    hooks->CopyDevice(&dev);
    PD_LOGI("****P2PSDK Init Device*********");
    PD_LOGI("SerialNo:%.31s", dev.SerialNo);
    PD_LOGI("HWVersion:%.31s", dev.HWVersion);
    PD_LOGI("Vendor:%.31s", dev.Vendor);
    PD_LOGI("MaxCh:%d", dev.MaxCh);
    PD_LOGI("*******************************");
    // 4.
    udxa->hooks = hooks;
    // Needs all four callbacks: a device with search, open and close but no OnLiveRead gets false.
    udxa->remote_playback = dev.OnRecSearch != nullptr && dev.OnRecOpen != nullptr &&
                            dev.OnRecClose != nullptr && dev.OnLiveRead != nullptr;
    udxa->remote_setup = dev.OnRemoteSetup != nullptr;
    CopyCut(udxa->odm_id, sizeof(udxa->odm_id), PEERDOCK_ODM_ID);
    udxa->replies = InjectedFailure(4) ? nullptr : LListInit();
    // Tried only when the first list exists, so one check covers both, and Teardown frees the
    // first if the second fails.
    udxa->counted_relays = udxa->replies != nullptr ? LListInit() : nullptr;
    if (udxa->replies == nullptr || udxa->counted_relays == nullptr) {
        PD_LOGE("udxa init, proto linked list init faied");
        Teardown(udxa);
        return nullptr;
    }
    // 5.
    udxa->engine = InjectedFailure(5) ? nullptr : CreateFastUdx();
    if (udxa->engine == nullptr) {
        PD_LOGE("udxa init, create fastudx failed");
        Teardown(udxa);
        return nullptr;
    }
    // The session is the sink for both kinds of event. It is registered, with hooks already set,
    // before Create starts the service thread, so the first event finds its receiver.
    udxa->engine->SetUnknownPackSink(udxa);
    udxa->engine->SetTcpSink(udxa);
    udxa->engine->SetOptionA(4);
    udxa->engine->SetOptionB(2);
    // A peer that does not log in soon gives its stream back (the login
    // handler admits the stream); the receive limits stay the device's.
    udxa->engine->SetAdmitLimit(static_cast<uint32_t>(PdLoginLimitMs()));
    // Port 0 leaves the choice to the system, which is why step 6 reads the real port back.
    udxa->engine->Create("0", 0);
    // 6.
    if (const sockaddr_in* local = InjectedFailure(6) ? nullptr : udxa->engine->GetLocalAddr()) {
        udxa->udx_port.store(ntohs(local->sin_port));
        PD_LOGI("UDX start service @ %u", static_cast<unsigned>(udxa->udx_port.load()));
        // The longest port text, 65535, takes six bytes with its terminator.
        char port[8];
        std::snprintf(port, sizeof(port), "%u", static_cast<unsigned>(udxa->udx_port.load()));
        P2PInfoSet("UdxListenPort", port);
    } else {
        // Not fatal: the start goes on, with udx_port and the published UdxListenPort left as they
        // were.
        PD_LOGE("get local addr failed,maybe port in use!!");
    }
    // 7.
    udxa->hole = InjectedFailure(7) ? nullptr : HoleInit(&udxa->task_owner);
    // Made only when the hole task exists; if this one fails, Teardown still frees the hole task.
    udxa->turn = udxa->hole != nullptr ? TurnInit(&udxa->task_owner) : nullptr;
    if (udxa->hole == nullptr || udxa->turn == nullptr) {
        PD_LOGE("hole/turn task init failed");
        Teardown(udxa);
        return nullptr;
    }
    // 8. Overrides empty, default ports, refresh intervals: as constructed.
    // The alive thread's starting state is set here, before it runs, so a
    // relogin asked for right after the start is never lost.
    udxa->state.store(kStateLoginDue);
    udxa->online.store(false);
    udxa->relogin_now.store(false);
    udxa->addr_changed.store(false);
    // 9.
    if (!StartThreads(udxa)) {
        // The alive thread may be running even though the start failed, and it must be joined
        // before Teardown frees the object it works on.
        StopThreads(udxa);
        Teardown(udxa);
        return nullptr;
    }
    // 10.
    udxa->ext_ip.store(0);
    udxa->ext_port.store(0);
    return udxa;
}

// Returns 0 once everything is freed, and -1 for null or a failed join. After a failed join the
// session stays allocated, because a thread may still be using it.
int UdxaDeinit(CUdxa* udxa) {
    if (udxa == nullptr) {
        return -1;
    }
    PD_LOGT("UdxaAliveDeinit....");
    if (!StopThreads(udxa)) {
        return -1;
    }
    Teardown(udxa);
    return 0;
}

// Builds a session with its lists and tasks but no engine, server lists or threads. The four parts
// are all tried before the single check, and Teardown frees those that were made.
CUdxa* UdxaCreateDetachedForTest(IUdxaHooks* hooks) {
    CUdxa* udxa = PdNew<CUdxa>();
    if (udxa == nullptr) {
        return nullptr;
    }
    udxa->hooks = hooks;
    CopyCut(udxa->odm_id, sizeof(udxa->odm_id), PEERDOCK_ODM_ID);
    udxa->replies = LListInit();
    udxa->counted_relays = LListInit();
    udxa->hole = HoleInit(&udxa->task_owner);
    udxa->turn = TurnInit(&udxa->task_owner);
    if (udxa->replies == nullptr || udxa->counted_relays == nullptr || udxa->hole == nullptr ||
        udxa->turn == nullptr) {
        Teardown(udxa);
        return nullptr;
    }
    return udxa;
}

void UdxaSetServersForTest(CUdxa* udxa, uint32_t main_ip, uint32_t rep_ip) {
    udxa->main_addr.store(main_ip);
    udxa->rep_addr.store(rep_ip);
}

int32_t UdxaTaskOwner::SendTo(const void* data, int32_t len, uint32_t ip, uint16_t port) {
    return UdxaSendto(udxa_->engine, data, len, ip, port);
}

void UdxaTaskOwner::MainServer(uint32_t* ip, uint16_t* port) {
    UdxaMainServer(udxa_, ip, port);
}

// Copies under text_lock, so the task gets a whole id of its own even if the session changes it
// meanwhile.
void UdxaTaskOwner::CopyCloudId(char* out, size_t size) {
    std::lock_guard<std::mutex> guard(udxa_->text_lock);
    CopyCut(out, size, udxa_->cloud_id);
}

// Null while the session has no engine, as in one from UdxaCreateDetachedForTest, so the tasks
// must check it.
IUdxTurn* UdxaTaskOwner::Turn() {
    return udxa_->engine != nullptr ? udxa_->engine->GetTurn() : nullptr;
}

// The session keeps ownership: the pointer ends with UdxaDeinit, and the caller must not destroy
// the engine.
IFastUdx* UdxaEngine(CUdxa* udxa) {
    return udxa != nullptr ? udxa->engine : nullptr;
}

void UdxaSetTaviSvrAddr(CUdxa* udxa, const char* host, uint16_t port) {
    SetServer(udxa, true, host, port);
}

void UdxaSetRepTaviSvrAddr(CUdxa* udxa, const char* host, uint16_t port) {
    SetServer(udxa, false, host, port);
}

const char* UdxaMainHostOverride(CUdxa* udxa) {
    if (udxa == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(udxa->text_lock);
    return udxa->main_host[0] != '\0' ? udxa->main_host : nullptr;
}

uint16_t UdxaMainPortOverride(CUdxa* udxa) {
    // SetServer stores the port in network order, so it is swapped back: 8000 goes in through
    // htons and comes out as 8000. A null session gives 0.
    return udxa != nullptr ? ntohs(udxa->main_port_override.load()) : 0;
}

// Gives an empty text both for a null session and when no override is set.
void UdxaRepHostOverride(CUdxa* udxa, char* out, size_t size) {
    if (udxa == nullptr) {
        CopyCut(out, size, "");
        return;
    }
    std::lock_guard<std::mutex> guard(udxa->text_lock);
    CopyCut(out, size, udxa->rep_host);
}

uint16_t UdxaRepPortOverride(CUdxa* udxa) {
    return udxa != nullptr ? ntohs(udxa->rep_port_override.load()) : 0;
}

// A null odm_id empties the stored text, and a longer one is cut to the field's size.
void UdxaSetOdmId(CUdxa* udxa, const char* odm_id) {
    if (udxa == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(udxa->text_lock);
    CopyCut(udxa->odm_id, sizeof(udxa->odm_id), odm_id);
}

void UdxaOdmId(CUdxa* udxa, char* out, size_t size) {
    if (udxa == nullptr) {
        CopyCut(out, size, "");
        return;
    }
    std::lock_guard<std::mutex> guard(udxa->text_lock);
    CopyCut(out, size, udxa->odm_id);
}

void UdxaRequestRelogin(CUdxa* udxa) {
    if (udxa != nullptr) {
        udxa->relogin_now.store(true);
    }
}

// Reads the request without clearing it, so asking does not use it up.
bool UdxaReloginRequested(CUdxa* udxa) {
    return udxa != nullptr && udxa->relogin_now.load();
}

// hole.cpp - the hole task: request records, their confirmation and the
// punching worker.
#include "hole.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "llist.h"
#include "netaddr.h"
#include "pass_worker.h"
#include "pd_alloc.h"
#include "pd_log.h"
#include "pd_tunables.h"
#include "traversal.h"

struct HoleTask {
    PdTaskOwner* owner = nullptr;
    LList* list = nullptr;  // lock
    // Serialises every push, update and pop and the worker's walk (the
    // list's own mutex then never contends).
    std::mutex lock;
    int32_t count = 0;    // lock; records in the list
    bool closed = false;  // lock; set once the worker has stopped
    PdPassWorker worker;
    std::atomic<uint32_t> passes{0};  // worker passes done (tests)
};

namespace {

// The summary of a spent record (at most 255 characters with its values).
#define PD_HOLE_SUMMARY_FORMAT                                            \
    "\nOld>%s:%u,New>%s:%u rnd:%u\n1stTime/Cnt[ Req:%ld/%d,Ready:%ld/%d," \
    "PunchFrom:%ld/%d,PunchTo:%ld/%d Connected:%ld ]"

// Numbers the "GotHolereq" lines of the process.
std::atomic<int32_t> g_holereq_idx{0};
// Punches sent by the process; every fifth writes "->".
std::atomic<uint32_t> g_punches{0};

uint32_t Now() {
    return static_cast<uint32_t>(time(nullptr));
}

// "<ip:port,random:%u>" for the logs.
void Name(uint32_t ip, uint16_t port, uint32_t random, char* out, size_t size) {
    char text[16] = "";
    IpToString(ip, text, sizeof(text));
    std::snprintf(out, size, "<%s:%u,random:%u>", text, static_cast<unsigned>(ntohs(port)), random);
}

// The stored record of a random, copied out; false when there is none.
// Called with the task lock held.
bool Find(HoleTask* task, uint32_t random, Holereq* out) {
    const void* stored = LListGet(task->list, &random, sizeof(random));
    if (stored == nullptr) {
        return false;
    }
    std::memcpy(out, stored, sizeof(*out));
    return true;
}

bool Store(HoleTask* task, const Holereq& rec) {
    return LListUpdate(task->list, &rec.random, sizeof(rec.random), &rec, sizeof(rec));
}

struct Punch {
    uint32_t ip;
    uint16_t port;
    uint32_t random;
};

struct WalkState {
    std::vector<Punch>* punches;
    std::vector<uint32_t> spent;
    uint32_t now;
};

// One record of the walk, changed in place: a punch due is collected, a
// spent record noted for removal.
bool VisitRecord(const void* /*key*/, size_t /*key_len*/, void* value, size_t value_len,
                 void* ctx) {
    auto* walk = static_cast<WalkState*>(ctx);
    if (value == nullptr || value_len != sizeof(Holereq)) {
        PD_LOGE("pholereq nill");
        return true;
    }
    Holereq rec;
    std::memcpy(&rec, value, sizeof(rec));
    if (rec.ttl >= 1) {
        try {
            walk->punches->push_back(Punch{rec.punch_ip, rec.punch_port, rec.random});
        } catch (...) {
            return true;  // no memory for the punch: it goes out next pass
        }
        --rec.ttl;
        ++rec.punch_to_count;
        if (rec.punch_to_time == 0) {
            rec.punch_to_time = walk->now;
        }
        std::memcpy(value, &rec, sizeof(rec));
    } else if (rec.ttl == 0) {
        try {
            walk->spent.push_back(rec.random);
        } catch (...) {
        }
    } else {
        PD_LOGE("pHolerq's ttl mustn't smaller than Zero:%d, random:%d", rec.ttl,
                static_cast<int>(rec.random));
    }
    return true;
}

// One walk over the list with the task lock held (one pass of the list,
// records changed in place), then the spent records removed with their
// summaries; the punches are collected for sending after the lock.
void Walk(HoleTask* task, std::vector<Punch>* punches) {
    std::lock_guard<std::mutex> guard(task->lock);
    WalkState walk{punches, {}, Now()};
    LListForEach(task->list, &VisitRecord, &walk);
    std::vector<uint32_t>& spent = walk.spent;
    for (uint32_t random : spent) {
        Holereq rec;
        if (!Find(task, random, &rec)) {
            continue;
        }
        char old_ip[16] = "";
        char new_ip[16] = "";
        IpToString(rec.punch_ip, old_ip, sizeof(old_ip));
        IpToString(rec.announced_ip, new_ip, sizeof(new_ip));
        // The summary's own line feeds are part of the message text, so the
        // log keeps them (a value's line feeds it would show escaped).
#define PD_HOLE_SUMMARY_ARGS                                                               \
    old_ip, static_cast<unsigned>(ntohs(rec.punch_port)), new_ip,                          \
        static_cast<unsigned>(ntohs(rec.announced_port)), rec.random,                      \
        static_cast<long>(rec.req_time), rec.req_count, static_cast<long>(rec.ready_time), \
        rec.ready_count, static_cast<long>(rec.punch_from_time), rec.punch_from_count,     \
        static_cast<long>(rec.punch_to_time), rec.punch_to_count,                          \
        static_cast<long>(rec.connected_time)
        if (!LListDel(task->list, &random, sizeof(random))) {
            PD_LOGE("clear holeinfo failed: " PD_HOLE_SUMMARY_FORMAT, PD_HOLE_SUMMARY_ARGS);
            continue;
        }
        --task->count;
        PD_LOGI("\nCleanPunchQueue--> " PD_HOLE_SUMMARY_FORMAT ", Cnt:%d", PD_HOLE_SUMMARY_ARGS,
                task->count);
#undef PD_HOLE_SUMMARY_ARGS
    }
}

// One pass: the walk, then its punches sent without the task lock.
void RunPass(HoleTask* task, std::vector<Punch>* punches) {
    punches->clear();
    Walk(task, punches);
    for (const Punch& punch : *punches) {
        TaskSendPunch(task->owner, punch.ip, punch.port, punch.random);
        if (g_punches.fetch_add(1) % 5 == 4) {
            PdPrintRaw("->");
        }
    }
}

// The worker's pass, then the count the tests read. Touches only its task
// and the owner's sends.
void WorkerPass(void* ctx) {
    auto* task = static_cast<HoleTask*>(ctx);
    std::vector<Punch> punches;
    RunPass(task, &punches);
    task->passes.fetch_add(1);
}

void Release(HoleTask* task) {
    if (task->list != nullptr) {
        LListDestroy(&task->list);
    }
    PdDelete(task);
}

}  // namespace

HoleTask* HoleInit(PdTaskOwner* owner) {
    HoleTask* task = PdNew<HoleTask>();
    if (task == nullptr) {
        PD_LOGE("hole_init calloc pHole failed");
        return nullptr;
    }
    task->owner = owner;
    task->list = LListInit();
    if (task->list == nullptr) {
        PD_LOGE("hole_init linkedlist init failed");
        Release(task);
        return nullptr;
    }
    int rc = task->worker.Start("Hole", &WorkerPass, &PdHolePassMs, task);
    if (rc != 0) {
        PD_LOGE("HoleInit create hole task thread failed, errno:%u %s", static_cast<unsigned>(rc),
                std::strerror(rc));
        Release(task);
        return nullptr;
    }
    return task;
}

int HoleDeinit(HoleTask* task) {
    if (task == nullptr) {
        PD_LOGE("Hole Deinit nil hole handle");
        return -1;
    }
    int rc = task->worker.Stop();
    if (rc != 0) {
        PD_LOGE("HoleDeinit join  worker err:%d[%s]", rc, std::strerror(rc));
        return -1;
    }
    std::lock_guard<std::mutex> guard(task->lock);
    task->closed = true;
    return 0;
}

void HoleFree(HoleTask** task) {
    if (task == nullptr || *task == nullptr) {
        return;
    }
    // A worker still running (its Deinit failed) keeps the task alive: a
    // leak is better than a thread on freed memory.
    if ((*task)->worker.Stop() != 0) {
        *task = nullptr;
        return;
    }
    Release(*task);
    *task = nullptr;
}

bool HolereqPush(uint32_t random, const Holereq* req, HoleTask* task) {
    if (req == nullptr || task == nullptr) {
        PD_LOGE("HolereqPush invalid  req<%p> Hole(%p)", static_cast<const void*>(req),
                static_cast<void*>(task));
        return false;
    }
    char name[64];
    Name(req->punch_ip, req->punch_port, random, name, sizeof(name));
    // The punches go wherever the record says: never at "this network",
    // loopback, multicast, broadcast or port 0.
    if (!PdIsPeerIpv4(req->punch_ip) || req->punch_port == 0) {
        PD_LOGE("holereq push %s refused: bad address", name);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(task->lock);
        if (task->closed) {
            return false;
        }
        Holereq rec;
        if (!Find(task, random, &rec)) {
            rec = *req;
            rec.zero = 0;
            rec.random = random;
            int32_t idx = g_holereq_idx.fetch_add(1) + 1;
            PD_LOGT("GotHolereq: %s, idx:%d cnt:%d", name, idx, task->count + 1);
            rec.announced_ip = rec.punch_ip;
            rec.announced_port = rec.punch_port;
            rec.req_time = Now();
            rec.ready_time = rec.req_time;
            rec.req_count = 1;
            rec.ready_count = 1;
            if (!LListAdd(task->list, &random, sizeof(random), &rec, sizeof(rec))) {
                PD_LOGE("holereq push %s failed(llilst add)", name);
                return false;
            }
            ++task->count;
        } else {
            rec.ttl = kHolereqTtl;
            ++rec.req_count;
            ++rec.ready_count;
            if (!Store(task, rec)) {
                PD_LOGE("holereq push %s failed(llilst update)", name);
                return false;
            }
        }
    }
    if (TaskSendHoleReady(task->owner, req->punch_ip, req->punch_port, random) != 0) {
        PD_LOGE("hole_push_req  send confirm failed");
        return false;
    }
    return true;
}

bool HolereqUpdate(uint32_t random, const Holereq* req, HoleTask* task) {
    if (req == nullptr || task == nullptr) {
        PD_LOGE("Holereq update invalid  req<%p> Hole(%p)", static_cast<const void*>(req),
                static_cast<void*>(task));
        return false;
    }
    char name[64];
    Name(req->punch_ip, req->punch_port, random, name, sizeof(name));
    PD_LOGT("HolePunchFromClient: %s", name);
    // A punch comes from anyone: it may move the punches only to a peer.
    if (!PdIsPeerIpv4(req->punch_ip) || req->punch_port == 0) {
        PD_LOGE("update holereq %s refused: bad address", name);
        return false;
    }
    std::lock_guard<std::mutex> guard(task->lock);
    if (task->closed) {
        return false;
    }
    Holereq rec;
    if (!Find(task, random, &rec)) {
        PD_LOGE("update holereq : %s not find", name);
        return false;
    }
    uint32_t old_ip = rec.punch_ip;
    uint16_t old_port = rec.punch_port;
    rec.punch_ip = req->punch_ip;
    rec.punch_port = req->punch_port;
    ++rec.punch_from_count;
    if (rec.punch_from_time == 0) {
        rec.punch_from_time = Now();
    }
    if (!Store(task, rec)) {
        PD_LOGE("update holereq llist update failed");
        return false;
    }
    if (old_ip != rec.punch_ip || old_port != rec.punch_port) {
        char old_name[64];
        Name(old_ip, old_port, random, old_name, sizeof(old_name));
        PD_LOGI("update holereq  %s to %s", name, old_name);
    }
    return true;
}

bool HolereqPop(const Holereq* req, HoleTask* task) {
    if (req == nullptr || task == nullptr) {
        PD_LOGE("Holereq pop invalid  req<%p> Hole(%p)", static_cast<const void*>(req),
                static_cast<void*>(task));
        return false;
    }
    // The record's first eight bytes: punch IP, punch port, two zero bytes.
    unsigned char address[8] = {};
    std::memcpy(address, &req->punch_ip, sizeof(req->punch_ip));
    std::memcpy(address + 4, &req->punch_port, sizeof(req->punch_port));
    std::lock_guard<std::mutex> guard(task->lock);
    if (task->closed) {
        return false;
    }
    const void* stored = LListGet2(task->list, address, sizeof(address));
    if (stored == nullptr) {
        char ip[16] = "";
        IpToString(req->punch_ip, ip, sizeof(ip));
        PD_LOGT("Holereq pop not find <%s:%u,random:invalid>, timeout:", ip,
                static_cast<unsigned>(ntohs(req->punch_port)));
        return false;
    }
    Holereq rec;
    std::memcpy(&rec, stored, sizeof(rec));
    rec.ttl = 1;
    rec.connected_time = Now();
    if (!Store(task, rec)) {
        PD_LOGE("sorry, holereq pop update failed, count the ttl <>>!@$&*(&!");
        return false;
    }
    return true;
}

int32_t HoleRecordsForTest(HoleTask* task, Holereq* out, int32_t max) {
    std::lock_guard<std::mutex> guard(task->lock);
    int32_t size = LListSize(task->list);
    for (int32_t i = 0; i < size && i < max; ++i) {
        const void* stored = LListAt(task->list, i);
        if (stored != nullptr) {
            std::memcpy(&out[i], stored, sizeof(Holereq));
        }
    }
    return size;
}

void HoleRunPassForTest(HoleTask* task) {
    std::vector<Punch> punches;
    RunPass(task, &punches);
}

uint32_t HolePassesForTest(HoleTask* task) {
    return task->passes.load();
}

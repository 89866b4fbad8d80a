// turn.cpp - the relay task: channel records, relayed-stream count and the
// worker that drops idle relay links.
#include "turn.h"

#include <arpa/inet.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "llist.h"
#include "netaddr.h"
#include "pass_worker.h"
#include "pd_alloc.h"
#include "pd_log.h"
#include "pd_tunables.h"
#include "traversal.h"
#include "udx/fastudx.h"

struct TurnTask {
    PdTaskOwner* owner = nullptr;
    LList* list = nullptr;  // lock; channel text -> Turnreq
    // The count, the countdown and the list change together under it.
    std::mutex lock;
    int32_t refs = 0;       // lock; relayed streams connected, not yet broken
    int32_t countdown = 0;  // lock; idle passes left, 0 at creation
    bool closed = false;    // lock; set once the worker has stopped
    PdPassWorker worker;
};

namespace {

constexpr int32_t kIdlePasses = 5;

// One pass: true when it has just dropped every channel (the links are
// closed by the caller, without the task lock).
bool Pass(TurnTask* task) {
    std::lock_guard<std::mutex> guard(task->lock);
    if (task->refs > 0) {
        task->countdown = kIdlePasses;
        return false;
    }
    if (task->refs < 0) {
        return false;
    }
    // Below 0 it keeps falling without effect (floored, never wrapping).
    if (task->countdown > INT32_MIN + 1) {
        --task->countdown;
    }
    if (task->countdown != 0) {
        return false;
    }
    LListClear(task->list);
    return true;
}

// The worker's pass, and the links closed without the task lock when it
// cleared. Touches only its task and the owner's relay links.
void RunPass(void* ctx) {
    auto* task = static_cast<TurnTask*>(ctx);
    if (Pass(task)) {
        if (IUdxTurn* turn = task->owner->Turn()) {
            turn->CloseAll();
        }
        PD_LOGT("turn task ,closeall channels!!");
    }
}

void Release(TurnTask* task) {
    if (task->list != nullptr) {
        LListDestroy(&task->list);
    }
    PdDelete(task);
}

}  // namespace

TurnTask* TurnInit(PdTaskOwner* owner) {
    TurnTask* task = PdNew<TurnTask>();
    if (task == nullptr) {
        PD_LOGE("turn init:calloc err");
        return nullptr;
    }
    task->owner = owner;
    task->list = LListInit();
    if (task->list == nullptr) {
        PD_LOGE("turn init, llist_init err");
        Release(task);
        return nullptr;
    }
    int rc = task->worker.Start("Turn", &RunPass, &PdTurnPassMs, task);
    if (rc != 0) {
        PD_LOGE("TurnInit create hole task thread failed, errno:%u", static_cast<unsigned>(rc));
        Release(task);
        return nullptr;
    }
    return task;
}

int TurnDeinit(TurnTask* task) {
    if (task == nullptr) {
        PD_LOGE("Turn Deinit nil turn handle");
        return -1;
    }
    int rc = task->worker.Stop();
    if (rc != 0) {
        PD_LOGE("TurnDeinit join worker err:%d[%s]", rc, std::strerror(rc));
        return -1;
    }
    std::lock_guard<std::mutex> guard(task->lock);
    task->closed = true;
    return 0;
}

void TurnFree(TurnTask** task) {
    if (task == nullptr || *task == nullptr) {
        return;
    }
    // A worker still running (its Deinit failed) keeps the task alive.
    if ((*task)->worker.Stop() != 0) {
        *task = nullptr;
        return;
    }
    Release(*task);
    *task = nullptr;
}

bool TurnOpenChannel(const char* chn, const Turnreq* req, TurnTask* task) {
    if (chn == nullptr || req == nullptr || task == nullptr) {
        PD_LOGE("TurnOpenChannel err:nil args!");
        return false;
    }
    char relay[16] = "";
    IpToString(req->relay_ip, relay, sizeof(relay));
    // The link goes wherever the cloud says: never at "this network",
    // loopback, multicast, broadcast or port 0.
    if (!PdIsPeerIpv4(req->relay_ip) || req->relay_port == 0) {
        PD_LOGE("TurnOpenChannel err:invalid turnserver <%s:%u>", relay,
                static_cast<unsigned>(ntohs(req->relay_port)));
        return false;
    }
    Turnreq rec = *req;
    rec.channel_name[sizeof(rec.channel_name) - 1] = '\0';
    {
        std::lock_guard<std::mutex> guard(task->lock);
        if (task->closed) {
            return false;
        }
        if (task->countdown == 0) {
            PD_LOGE("turn task clearing,later!!");
            return false;
        }
        task->countdown = kIdlePasses;
        PD_LOGT("open %s on %s", rec.channel_name, chn);
        if (!LListAdd(task->list, chn, std::strlen(chn), &rec, sizeof(rec))) {
            PD_LOGE("when openchannel  add turnreq %s failed", chn);
            return false;
        }
    }
    if (IUdxTurn* turn = task->owner->Turn()) {
        turn->OpenChannel(relay, ntohs(rec.relay_port), rec.channel_name);
    }
    if (TaskSendTurnReady(task->owner, rec.client_ip, rec.client_port) != 0) {
        PD_LOGE("turn openchannel,  send ready failed");
        return false;
    }
    return true;
}

void TurnIncChnref(const char* chn, TurnTask* task) {
    if (chn == nullptr || task == nullptr) {
        PD_LOGE("TurnIncChnref err:nil args!");
        return;
    }
    std::lock_guard<std::mutex> guard(task->lock);
    if (task->closed) {
        return;
    }
    ++task->refs;
    PD_LOGT("inc ref %u", static_cast<unsigned>(task->refs));
}

bool TurnIncListedChnref(const char* chn, TurnTask* task) {
    if (chn == nullptr || task == nullptr) {
        PD_LOGE("TurnIncChnref err:nil args!");
        return false;
    }
    std::lock_guard<std::mutex> guard(task->lock);
    if (task->closed || LListGet(task->list, chn, std::strlen(chn)) == nullptr) {
        return false;
    }
    ++task->refs;
    PD_LOGT("inc ref %u", static_cast<unsigned>(task->refs));
    return true;
}

void TurnDecChnref(const char* chn, TurnTask* task) {
    if (chn == nullptr || task == nullptr) {
        PD_LOGE("TurnDecChnref err:nil args!");
        return;
    }
    std::lock_guard<std::mutex> guard(task->lock);
    if (task->closed || LListGet(task->list, chn, std::strlen(chn)) == nullptr) {
        return;
    }
    if (task->refs == 0) {
        PD_LOGE("dec ref, turnreq task already,clear!");
        return;
    }
    --task->refs;
    PD_LOGT("dec ref %u", static_cast<unsigned>(task->refs));
}

TurnStateForTest TurnStateOfForTest(TurnTask* task) {
    std::lock_guard<std::mutex> guard(task->lock);
    return TurnStateForTest{task->refs, task->countdown, LListSize(task->list)};
}

void TurnRunPassForTest(TurnTask* task) {
    RunPass(task);
}

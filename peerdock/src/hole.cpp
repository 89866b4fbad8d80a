// hole.cpp - the hole task's stand-in: records each call and keeps nothing.
#include "hole.h"

#include <cstring>

#include "pd_alloc.h"
#include "task_calls.h"

struct HoleTask {
    CUdxa* udxa;
};

namespace {

void Record(const char* op, uint32_t random, const Holereq* req) {
    PdTaskCall call{};
    std::strncpy(call.op, op, sizeof(call.op) - 1);
    call.random = random;
    if (req != nullptr) {
        call.ip = req->punch_ip;
        call.port = req->punch_port;
    }
    PdTaskCallRecord(call);
}

}  // namespace

HoleTask* HoleInit(CUdxa* udxa) {
    HoleTask* task = PdNew<HoleTask>();
    if (task != nullptr) {
        task->udxa = udxa;
    }
    return task;
}

int HoleDeinit(HoleTask* task) {
    return task != nullptr ? 0 : -1;
}

void HoleFree(HoleTask** task) {
    if (task != nullptr) {
        PdDelete(*task);
        *task = nullptr;
    }
}

bool HolereqPush(uint32_t random, const Holereq* req, HoleTask* task) {
    Record("HolereqPush", random, req);
    return req != nullptr && task != nullptr;
}

bool HolereqUpdate(uint32_t random, const Holereq* req, HoleTask* task) {
    Record("HolereqUpdate", random, req);
    return req != nullptr && task != nullptr;
}

bool HolereqPop(const Holereq* req, HoleTask* task) {
    Record("HolereqPop", 0, req);
    return req != nullptr && task != nullptr;
}

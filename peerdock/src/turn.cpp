// turn.cpp - the relay task's stand-in: records each call and keeps nothing.
#include "turn.h"

#include <cstdio>
#include <cstring>

#include "pd_alloc.h"
#include "task_calls.h"

struct TurnTask {
    CUdxa* udxa;
};

namespace {

void Record(const char* op, const char* chn, const Turnreq* req) {
    PdTaskCall call{};
    std::strncpy(call.op, op, sizeof(call.op) - 1);
    if (req != nullptr) {
        call.ip = req->relay_ip;
        call.port = req->relay_port;
        call.ip2 = req->client_ip;
        call.port2 = req->client_port;
        std::snprintf(call.text, sizeof(call.text), "%s %s", chn != nullptr ? chn : "",
                      req->channel_name);
    } else {
        std::snprintf(call.text, sizeof(call.text), "%s", chn != nullptr ? chn : "");
    }
    PdTaskCallRecord(call);
}

}  // namespace

TurnTask* TurnInit(CUdxa* udxa) {
    TurnTask* task = PdNew<TurnTask>();
    if (task != nullptr) {
        task->udxa = udxa;
    }
    return task;
}

int TurnDeinit(TurnTask* task) {
    return task != nullptr ? 0 : -1;
}

void TurnFree(TurnTask** task) {
    if (task != nullptr) {
        PdDelete(*task);
        *task = nullptr;
    }
}

bool TurnOpenChannel(const char* chn, const Turnreq* req, TurnTask* task) {
    Record("TurnOpenChannel", chn, req);
    return chn != nullptr && req != nullptr && task != nullptr;
}

void TurnIncChnref(const char* chn, TurnTask* /*task*/) {
    Record("TurnIncChnref", chn, nullptr);
}

void TurnDecChnref(const char* chn, TurnTask* /*task*/) {
    Record("TurnDecChnref", chn, nullptr);
}

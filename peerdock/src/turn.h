// turn.h - the relay task of the cloud session: channels through relay
// servers that the cloud asks for (cloud message 11010), counted while
// relayed streams use them.
//
// The cloud session (CUdxa) owns the task: TurnInit in UdxaInit; TurnDeinit
// (stops the task's worker) before the engine is destroyed and TurnFree
// after it. The channel calls come from the engine's thread.
//
// This build's task is a stand-in: it records each call (task_calls.h) and
// starts no thread; the relay worker takes its place behind the same
// functions.
#ifndef PEERDOCK_TURN_H
#define PEERDOCK_TURN_H

#include <cstdint>

class CUdxa;
struct TurnTask;

// A relay request; addresses IPv4 and ports in network order.
struct Turnreq {
    uint32_t relay_ip = 0;
    uint16_t relay_port = 0;
    uint32_t client_ip = 0;
    uint16_t client_port = 0;
    char channel_name[130] = {};  // at most 127 characters
};

// The task, or null.
TurnTask* TurnInit(CUdxa* udxa);
// Stops the task's worker: 0, or -1 for a null task or a failed join.
int TurnDeinit(TurnTask* task);
// Frees a stopped task and nulls the handle.
void TurnFree(TurnTask** task);

// chn is the channel text "turnserver<ip:port>" of the relay server. True
// when the channel was recorded, the link requested and the cloud told.
bool TurnOpenChannel(const char* chn, const Turnreq* req, TurnTask* task);
// A relayed stream connected / a stream broke.
void TurnIncChnref(const char* chn, TurnTask* task);
void TurnDecChnref(const char* chn, TurnTask* task);

#endif  // PEERDOCK_TURN_H

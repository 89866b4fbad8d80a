// hole.h - the hole task of the cloud session: one record per punch attempt
// the cloud announces (cloud message 11101), updated by the client's own
// punches (31101) and by a stream that connects from the client's address.
//
// The cloud session (CUdxa) owns the task: HoleInit in UdxaInit; HoleDeinit
// (stops the task's worker) before the engine is destroyed and HoleFree
// after it, so no engine thread reaches a freed task. The request calls
// come from the engine's thread.
//
// This build's task is a stand-in: it records each call (task_calls.h),
// keeps no request and starts no thread; the punching worker takes its
// place behind the same functions.
#ifndef PEERDOCK_HOLE_H
#define PEERDOCK_HOLE_H

#include <cstdint>

class CUdxa;
struct HoleTask;

// A hole request. Addresses IPv4 and ports in network order; times seconds
// since 1970 (0 = not yet). The first eight bytes (punch address and two
// zero bytes) identify the client's address.
struct Holereq {
    uint32_t punch_ip = 0;
    uint16_t punch_port = 0;
    uint16_t zero = 0;
    uint32_t random = 0;
    int16_t ttl = 0;  // punches still to send
    uint32_t announced_ip = 0;
    uint16_t announced_port = 0;
    int32_t req_count = 0;
    int32_t ready_count = 0;
    int32_t punch_from_count = 0;
    int32_t punch_to_count = 0;
    uint32_t req_time = 0;
    uint32_t ready_time = 0;
    uint32_t punch_from_time = 0;
    uint32_t punch_to_time = 0;
    uint32_t connected_time = 0;
};

constexpr int16_t kHolereqTtl = 50;

// The task, or null.
HoleTask* HoleInit(CUdxa* udxa);
// Stops the task's worker: 0, or -1 for a null task or a failed join.
int HoleDeinit(HoleTask* task);
// Frees a stopped task and nulls the handle.
void HoleFree(HoleTask** task);

// A new or repeated request from the cloud: true when taken and confirmed.
bool HolereqPush(uint32_t random, const Holereq* req, HoleTask* task);
// A client punch from req's punch address: true when the request is known.
bool HolereqUpdate(uint32_t random, const Holereq* req, HoleTask* task);
// A direct stream from req's punch address connected: true when a request
// for that address is known.
bool HolereqPop(const Holereq* req, HoleTask* task);

#endif  // PEERDOCK_HOLE_H

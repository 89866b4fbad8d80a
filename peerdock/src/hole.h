// hole.h - the hole task of the cloud session: one record per punch attempt
// the cloud announces (cloud message 11101), updated by the client's own
// punches (31101) and by a stream that connects from the client's address.
//
// A new attempt is confirmed to the cloud (10101) and the worker punches
// toward the client (30101 from the engine's port) once per pass, 100 ms
// apart, 50 times; a repeated request sets the count back to 50, a stream
// from the punch address cuts it to one last punch. A record whose punches
// are spent is removed with a summary line.
//
// Ownership and threads: the cloud session creates the task in UdxaInit;
// HoleDeinit joins the worker and closes the task before the engine is
// destroyed, HoleFree frees it after, so no engine thread reaches a freed
// task and a sink call in between finds a closed task and does nothing.
// Push, update and pop come from the engine's thread.
//
// Invariants:
//  1. One task mutex is held over the whole of each push, update and pop
//     and over the worker's walk, so no thread keeps a pointer into a
//     stored record past another thread's change. Every change stores a
//     whole new copy of the record.
//  2. The owner (engine sends) is never called with the task mutex held:
//     the engine's thread calls the task from inside its sinks.
//  3. A stop wakes the worker's sleep at once.
#ifndef PEERDOCK_HOLE_H
#define PEERDOCK_HOLE_H

#include <cstdint>

class PdTaskOwner;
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

// The task with its worker running, or null.
HoleTask* HoleInit(PdTaskOwner* owner);
// Stops the task's worker and closes the task: 0, or -1 for a null task or
// a failed join.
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

// Test hook: copies of the stored records (at most max, in list order) and
// their number.
int32_t HoleRecordsForTest(HoleTask* task, Holereq* out, int32_t max);
// Test hook: one worker pass (walk and punches) on the calling thread, for
// tests that set a long pass period and step the task themselves.
void HoleRunPassForTest(HoleTask* task);
// Test hook: the passes the worker has made.
uint32_t HolePassesForTest(HoleTask* task);

#endif  // PEERDOCK_HOLE_H

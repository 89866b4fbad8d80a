// task_calls.h - a record of the calls the cloud session makes on its hole
// and relay tasks, kept by their stand-ins (hole.cpp, turn.cpp) until the
// real tasks take their place.
//
// Any thread records; tests read. A ring of the last 256 calls under one
// mutex; nothing is allocated.
#ifndef PEERDOCK_TASK_CALLS_H
#define PEERDOCK_TASK_CALLS_H

#include <cstdint>

struct PdTaskCall {
    char op[24];      // "HolereqPush", "TurnOpenChannel", ...
    uint32_t random;  // hole calls
    uint32_t ip;      // network order: punch address, or relay server
    uint16_t port;    // network order
    uint32_t ip2;     // relay calls: client address
    uint16_t port2;
    char text[160];  // relay calls: channel text, then " " and channel name
};

void PdTaskCallRecord(const PdTaskCall& call);

// Test hooks: copies the calls recorded since the last clear (oldest first,
// at most max) into out and returns their count.
int32_t PdTaskCallsForTest(PdTaskCall* out, int32_t max);
void PdTaskCallsClearForTest();

#endif  // PEERDOCK_TASK_CALLS_H

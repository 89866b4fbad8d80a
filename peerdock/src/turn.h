// turn.h - the relay task of the cloud session: channels through relay
// servers that the cloud asks for (cloud message 11010), counted while
// relayed streams use them.
//
// An open records the channel, asks the engine for a relay link and tells
// the cloud (10011). The worker passes once a second: while relayed streams
// live it holds an idle countdown at 5; with none it counts down, and the
// pass that brings it to 0 drops every channel and closes every relay link.
// So links go five passes after their last relayed stream, and an open
// whose stream never comes is dropped after about five seconds. An open in
// the pass right after a clear (countdown 0) is refused.
//
// Ownership and threads: the cloud session creates the task in UdxaInit;
// TurnDeinit joins the worker and closes the task before the engine is
// destroyed, TurnFree frees it after. Opens and counts come from the
// engine's thread.
//
// Invariants:
//  1. The reference count, the countdown and the channel list change under
//     one task mutex, so an open either lands before a clearing pass or is
//     refused as "clearing", and no count update is lost.
//  2. OpenChannel, CloseAll and the 10011 send happen without the task
//     mutex (the engine's thread calls the task from inside its sinks).
//  3. A stop wakes the worker's sleep at once.
#ifndef PEERDOCK_TURN_H
#define PEERDOCK_TURN_H

#include <cstdint>

class PdTaskOwner;
struct TurnTask;

// A relay request; addresses IPv4 and ports in network order.
struct Turnreq {
    uint32_t relay_ip = 0;
    uint16_t relay_port = 0;
    uint32_t client_ip = 0;
    uint16_t client_port = 0;
    char channel_name[130] = {};  // at most 127 characters
};

// The task with its worker running (its first pass at once), or null.
TurnTask* TurnInit(PdTaskOwner* owner);
// Stops the task's worker and closes the task: 0, or -1 for a null task or
// a failed join.
int TurnDeinit(TurnTask* task);
// Frees a stopped task and nulls the handle.
void TurnFree(TurnTask** task);

// chn is the channel text "turnserver<ip:port>" of the relay server. True
// when the channel was recorded, the link requested and the cloud told. A
// relay server that is not a unicast IPv4 address with a port is refused.
bool TurnOpenChannel(const char* chn, const Turnreq* req, TurnTask* task);
// A relayed stream connected / a stream broke.
void TurnIncChnref(const char* chn, TurnTask* task);
void TurnDecChnref(const char* chn, TurnTask* task);
// TurnIncChnref for a channel still in the list only, in one step with the
// lookup: true when counted. A relayed stream whose connect arrives after
// the pass that dropped its channel (CloseAll is about to end it) is not
// counted, since its break finds no channel to count it off again.
bool TurnIncListedChnref(const char* chn, TurnTask* task);

// Test hook: the reference count, the idle countdown and the number of
// channel entries.
struct TurnStateForTest {
    int32_t refs;
    int32_t countdown;
    int32_t channels;
};
TurnStateForTest TurnStateOfForTest(TurnTask* task);
// Test hook: one worker pass on the calling thread (clearing and CloseAll
// included), for tests that set a long pass period and step the task.
void TurnRunPassForTest(TurnTask* task);

#endif  // PEERDOCK_TURN_H

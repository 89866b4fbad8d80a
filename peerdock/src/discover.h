// discover.h - the LAN discovery thread of the cloud session.
//
// UdxaInit starts it after setting the session's discover-running flag;
// UdxaDeinit clears the flag, wakes the session's waits and joins it.
//
// This build's worker is a stand-in that answers nothing: it waits in
// steps of one second for the flag to clear (woken at once by the stop).
// The responder on UDP port 9014 takes its place behind the same entry.
#ifndef PEERDOCK_DISCOVER_H
#define PEERDOCK_DISCOVER_H

class CUdxa;

// Thread body; arg is the CUdxa.
void* DiscoverWorker(void* arg);

#endif  // PEERDOCK_DISCOVER_H

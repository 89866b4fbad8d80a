// talk.h - two-way talk (VoP2P) between a peer and the device.
//
// A logged-in peer calls (the host's OnTalkOpen decides), sends audio
// blocks that reach the host's OnTalkData with a layout-1 frame
// description, and hangs up. One talk per session: a second call is "busy"
// without asking the host. The host sends the device's audio to a session
// with P2PSDKVoP2PTalkSend, talk or no talk.
//
// The talk context is taken with an atomic exchange wherever it is closed
// (a hang-up on the receive path, the session's end on another thread), so
// OnTalkClose runs exactly once per context.
//
// Threads: answer, client audio and hang-up on the session's receive path;
// VoP2PTalkSend on a host thread holding a reference to the session.
#ifndef PEERDOCK_TALK_H
#define PEERDOCK_TALK_H

#include <cstdint>

#include "peerdock.h"

struct SoupSession;

// A call: 0 when answered, -1 when refused for want of a login (no answer).
int VoP2PAnswer(SoupSession* session, int32_t talk_chn, const char* ticket);
// A block of client audio (length bytes at payload): 0; dropped without a
// talk.
int VoP2PRecvData(SoupSession* session, const void* payload, uint32_t length, uint64_t timestamp_ms,
                  const char* enc, uint32_t sample_rate, uint32_t sample_width, uint32_t channels,
                  float compress);
// Closes the session's talk, if any, exactly once (hang-up, session end).
void VoP2PCloseTalk(SoupSession* session);

// The device's audio: length when sent; -1 for a missing argument, a
// negative length, a header that does not fit 255 characters, or a failed
// send.
int32_t VoP2PTalkSend(SoupSession* session, const P2PFrameInfo* info, const void* audio,
                      int32_t length);

#endif  // PEERDOCK_TALK_H

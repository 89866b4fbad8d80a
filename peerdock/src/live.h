// live.h - live streaming to a peer: the start of a session's live sender
// and the sender itself.
//
// A logged-in peer asks for a channel and one of three streams (streamreq);
// the session's live sender opens the stream through the host's
// OnLiveOpen, answers the start, then reads frame after frame with
// OnLiveRead and writes each behind its 40-byte head to the session's
// stream, as stream bytes whatever the session's SOUP version. A later
// start switches channel or stream (the old stream is closed before the new
// one opens); a stop closes the stream and leaves the sender idle. The
// sender ends when the session ends, a send fails, the host's read fails or
// reports more than the buffer holds, or the host cannot open a requested
// stream; the next start begins a new one (session_worker.h).
//
// Order a peer sees for a good start: the reply, then the frames. A start
// the host cannot open gets no reply.
//
// Threads: LiveStart runs on the session's receive path; the sender is the
// only caller of OnLiveOpen, OnLiveRead and OnLiveClose and the only user
// of LiveCtx and TimeOffset.
#ifndef PEERDOCK_LIVE_H
#define PEERDOCK_LIVE_H

#include <cstdint>

struct FrameFields;
struct SoupSession;

// Frame buffer sizes of streams 0, 1 and 2 (1.2, 0.3 and 0.15 MiB).
constexpr int32_t kLiveBufSize[3] = {1258291, 314572, 157286};

// A start after the login gate, with LiveCh, LiveStream and LiveStart
// stored: 0 when the sender has the request, -1 when refused (a stream
// number outside 0-2, a session that is ending, a sender that cannot
// start); nothing is sent for a refusal.
int StartLiveStream(SoupSession* session);

// Writes the head of frame into the first 40 bytes of buf, first fixing the
// session's time offset when it is 0 and the device's clock bias is not:
// 0, or -1 when an argument is missing.
int fill_live_frame_head(unsigned char* buf, const FrameFields* frame, SoupSession* session);

#endif  // PEERDOCK_LIVE_H

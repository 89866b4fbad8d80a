// soup_handlers.h - the command handlers of login, device information,
// settings and pan/tilt, and the gate of the live-stream start.
//
// SoupFilter calls them on the session's receive path with the texts of the
// message list. Each calls at most one host callback and answers by the
// reply rule (SoupReply); none keeps state between messages except the
// session's Authed flag, which DoAuth sets and nothing clears.
//
// The gate: ptz, settings and the live-stream start serve only a session
// that has logged in; otherwise they log an error line, send nothing and
// return -1 without reaching the host. auth and devinfo serve any session.
//
// Values from the peer echoed into a reply are XML-escaped, so the reply
// stays well-formed and a peer cannot add attributes to it. The password is
// echoed (the peer's format) but never logged.
#ifndef PEERDOCK_SOUP_HANDLERS_H
#define PEERDOCK_SOUP_HANDLERS_H

#include <cstddef>
#include <cstdint>

struct SoupSession;

// Reply buffers of the fixed and host-written replies; a longer reply is
// cut to the buffer less one byte. The auth and ptz replies echo the
// peer's texts and are built whole, however long those were.
constexpr size_t kDevinfoReplySize = 128;
constexpr size_t kSettingsReplySize = 1024;

// The session's Authed flag after the call (1 or 0).
int DoAuth(SoupSession* session, const char* usr, const char* psw);
// 0.
int DoDevinfo(SoupSession* session);
// 0, or -1 when refused by the gate or the host's callback failed.
int DoSettings(SoupSession* session, const char* vin, const char* method);
// 0, or -1 when a value is missing or the gate refused.
int DoPtz(SoupSession* session, const char* chl, const char* act, const char* param1,
          const char* param2, const char* ticket);
// The live-stream start of channel ch, stream number stream, after the
// gate and the stream number's check (0-2), which come before either is
// stored: the live sender's result, or -1.
int DoStreamReq(SoupSession* session, int32_t ch, int32_t stream);

#endif  // PEERDOCK_SOUP_HANDLERS_H

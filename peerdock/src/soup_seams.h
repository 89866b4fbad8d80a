// soup_seams.h - where SoupFilter hands commands to features that this
// build does not carry yet: the live sender, virtual connections, two-way
// talk and alarm pulls, and the talk send of the exports.
//
// Each seam records the call (one text line through the recorder, when a
// test has set one) and answers as a device without the feature would:
// nothing is started, nothing is sent, the result is -1. The parser and
// SoupFilter's own actions for these commands run in full before the seam.
//
// Called on the session's receive path (the talk send on the host's
// thread); the recorder may be called from several threads at once.
#ifndef PEERDOCK_SOUP_SEAMS_H
#define PEERDOCK_SOUP_SEAMS_H

#include <cstdint>

#include "peerdock.h"

struct SoupSession;
struct VconApp;

int SoupSeamLiveStart(SoupSession* session);
int SoupSeamVconCreate(SoupSession* session, const char* app_name, const VconApp* app, int32_t id);
int SoupSeamVconData(SoupSession* session, int32_t id, const void* data, int32_t len);
int SoupSeamVconDestroy(SoupSession* session, int32_t id);
int SoupSeamTalkAnswer(SoupSession* session, int32_t talk_chn, const char* ticket);
int SoupSeamTalkData(SoupSession* session, uint32_t size, uint64_t timestamp_ms,
                     uint32_t samplerate, uint32_t samplewidth, uint32_t channels,
                     float compress_ratio, const char* enc, const void* data);
int SoupSeamAlarmPull(SoupSession* session, const char* chn, const char* ticket, const char* type);
int32_t SoupSeamTalkSend(SoupSession* session, const P2PFrameInfo* info, const void* data,
                         int32_t len);

// Test hook: receives one line per seam call (null = none).
void PdSoupSetSeamRecorderForTest(void (*recorder)(const char* line));

#endif  // PEERDOCK_SOUP_SEAMS_H

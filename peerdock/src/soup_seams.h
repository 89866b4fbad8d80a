// soup_seams.h - where SoupFilter hands commands to features that this
// build does not carry yet: virtual connections.
//
// Each seam records the call (one text line through the recorder, when a
// test has set one) and answers as a device without the feature would:
// nothing is started, nothing is sent, the result is -1. The parser and
// SoupFilter's own actions for these commands run in full before the seam.
//
// Called on the session's receive path; the recorder may be called from
// several threads at once.
#ifndef PEERDOCK_SOUP_SEAMS_H
#define PEERDOCK_SOUP_SEAMS_H

#include <cstdint>

#include "peerdock.h"

struct SoupSession;
struct VconApp;

int SoupSeamVconCreate(SoupSession* session, const char* app_name, const VconApp* app, int32_t id);
int SoupSeamVconData(SoupSession* session, int32_t id, const void* data, int32_t len);
int SoupSeamVconDestroy(SoupSession* session, int32_t id);

// Test hook: receives one line per seam call (null = none).
void PdSoupSetSeamRecorderForTest(void (*recorder)(const char* line));

#endif  // PEERDOCK_SOUP_SEAMS_H

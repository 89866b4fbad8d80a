// soup_seams.cpp - the seams of features to come: record, refuse.
#include "soup_seams.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "pd_log.h"
#include "soup_session.h"

namespace {

std::atomic<void (*)(const char*)> g_recorder{nullptr};

void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...) {
    // Loaded once, so the null check and the call use the same pointer even if the recorder is
    // changed in between.
    void (*recorder)(const char*) = g_recorder.load();
    if (recorder == nullptr) {
        return;
    }
    // A longer line is cut to 511 characters. The buffer is gone when Record returns, so a
    // recorder must copy what it keeps.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    recorder(line);
}

int NotCarried(const char* feature) {
    PD_LOGT("%s: not served by this build", feature);
    return -1;
}

}  // namespace

void PdSoupSetSeamRecorderForTest(void (*recorder)(const char* line)) {
    // A call that has already loaded the previous recorder may still run it after this returns.
    g_recorder.store(recorder);
}

int SoupSeamVconCreate(SoupSession* session, const char* app_name, const VconApp* app, int32_t id) {
    Record("vcon create app=%s known=%d id=%d authed=%d", app_name, app != nullptr ? 1 : 0, id,
           session->Authed.load());
    return NotCarried("vcon");
}

int SoupSeamVconData(SoupSession* /*session*/, int32_t id, const void* data, int32_t len) {
    // The payload is recorded as present or absent; its bytes are not read.
    Record("vcon data id=%d len=%d payload=%d", id, len, data != nullptr ? 1 : 0);
    return NotCarried("vcon");
}

int SoupSeamVconDestroy(SoupSession* /*session*/, int32_t id) {
    Record("vcon destroy id=%d", id);
    return NotCarried("vcon");
}

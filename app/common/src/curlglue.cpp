// libcurl set-up and reply collection (see common/curlglue.h).
#include "common/curlglue.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>

namespace {

// Sets libcurl up once per process, tears it down, and collects replies into a capped buffer. The
// once flag lets a single thread run the set-up while others wait for it; the atomics record
// whether it succeeded and whether cleanup has run. After a cleanup, a first set-up call does
// nothing.
std::once_flag g_initOnce;
std::atomic<int> g_initCount{0};
std::atomic<bool> g_initialised{false};
std::atomic<bool> g_cleanedUp{false};

}  // namespace

void CurlGlobalInitOnce() {
    std::call_once(g_initOnce, [] {
        if (g_cleanedUp.load()) {
            return;
        }
        g_initCount.fetch_add(1);
        if (curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK) {
            g_initialised.store(true);
        }
    });
}

void CurlGlobalCleanup() {
    // The exchange lets one caller see true, so curl_global_cleanup runs at most once, and only
    // after a successful set-up.
    if (g_initialised.exchange(false)) {
        curl_global_cleanup();
    }
    g_cleanedUp.store(true);
}

void CurlHandleCleanup(CURL* handle) {
    if (handle != nullptr) {
        curl_easy_cleanup(handle);
    }
}

size_t CurlWriteCallback(char* data, size_t size, size_t count, void* userp) {
    auto* reply = static_cast<CurlReply*>(userp);
    if (reply == nullptr) {
        return 0;
    }
    if (size != 0 && count > static_cast<size_t>(-1) / size) {
        reply->overCap = true;  // no reply can be that long
        return 0;
    }
    const size_t bytes = size * count;
    if (bytes == 0) {
        return 0;
    }
    // Testing the size first keeps the subtraction from wrapping. With a cap of 100 and 90 bytes
    // held, 10 more fit, while 11 are refused whole.
    if (reply->data.size() > reply->cap || bytes > reply->cap - reply->data.size()) {
        reply->overCap = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    reply->data.append(data, bytes);
    return bytes;
}

namespace qvcommon::test {
int CurlGlobalInitCount() {
    return g_initCount.load();
}
}  // namespace qvcommon::test

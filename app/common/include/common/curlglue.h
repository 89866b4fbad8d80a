// common/curlglue.h - the process-wide libcurl set-up and reply collection.
//
// The HTTPS form posts to the installer-tool platform (HttpPostByCurl, a
// later module) call CurlGlobalInitOnce before making their handle and
// collect the reply through CurlWriteCallback into a CurlReply. They run on
// the UI thread and on the device manager's upload thread; either may be
// first.
//
// Promises:
//  (1) curl_global_init(CURL_GLOBAL_ALL) runs once per process, also when two
//      threads call CurlGlobalInitOnce at the same moment (the second waits).
//  (2) A reply is collected whole and in order, up to the collector's cap
//      (1 MiB unless set otherwise). A part that would pass the cap is not
//      appended: the collector is marked over the cap and the callback
//      returns 0, so libcurl ends the transfer with CURLE_WRITE_ERROR and
//      the caller sees a failure, never a cut reply taken for a whole one.
//  (3) size * count is checked for overflow; a zero-length part appends
//      nothing and returns 0.
#pragma once

#include <cstddef>
#include <string>

typedef void CURL;

struct CurlReply {
    static constexpr size_t kDefaultCap = 1024 * 1024;

    std::string data;
    size_t cap = kDefaultCap;
    bool overCap = false;  // the transfer was cut because of the cap
};

void CurlGlobalInitOnce();
// libcurl's global clean-up, when the initialisation was done. After it the
// process does not initialise libcurl again.
void CurlGlobalCleanup();
// curl_easy_cleanup of a handle (nullptr is allowed).
void CurlHandleCleanup(CURL* handle);

// The CURLOPT_WRITEFUNCTION of the station; `userp` is a CurlReply*.
size_t CurlWriteCallback(char* data, size_t size, size_t count, void* userp);

namespace qvcommon::test {
// How many times curl_global_init has run in this process.
int CurlGlobalInitCount();
}  // namespace qvcommon::test

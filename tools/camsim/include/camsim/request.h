// camsim/request.h - what the simulated camera received: parsed requests
// and the thread-safe request log that tests read.
//
// The log keeps each request's exact bytes beside its parsed form, so a
// test can assert the request line, every header in order and the body as
// they crossed the wire, and it keeps bytes that were not part of any
// request (a stray CR LF after a request, a half request at close).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camsim {

struct Header {
    std::string name;   // as received
    std::string value;  // leading and trailing blanks removed
};

struct Request {
    uint64_t connection = 0;  // connection number within the camera, from 1
    std::string peer;         // "127.0.0.1:54321"
    std::string raw;          // exact bytes of the request, head and body
    std::string method;
    std::string target;  // exactly as received
    std::string version;
    std::vector<Header> headers;  // in order
    std::string body;

    // The target's path with a leading "/" added when missing, and its query.
    std::string Path() const;
    std::string Query() const;
    // The first header of that name (without regard to case), or nullopt.
    std::optional<std::string> HeaderValue(std::string_view name) const;
    int HeaderCount(std::string_view name) const;
    // The client asked to close after this request.
    bool WantsClose() const;
};

enum class ParseResult { Complete, NeedMore, Bad };

// Limits of one request; a larger one is Bad.
inline constexpr size_t kMaxHeadBytes = 64 * 1024;
inline constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;

// Parses one request at the front of `buffer` (Content-Length bodies only:
// a chunked request body is Bad, since no station client sends one).
// Complete: `out` filled and `consumed` bytes belong to it. Bad: `error`
// says why.
ParseResult ParseRequest(std::string_view buffer, Request& out, size_t& consumed,
                         std::string& error);

struct StrayBytes {
    uint64_t connection = 0;
    std::string bytes;
};

class RequestLog {
  public:
    void Add(const Request& request);
    void AddStray(uint64_t connection, std::string bytes);

    std::vector<Request> Snapshot() const;
    std::vector<StrayBytes> Strays() const;
    size_t Count() const;
    // Waits in real time until at least n requests have arrived; false when
    // `timeoutMs` passed first.
    bool WaitForCount(size_t n, int timeoutMs) const;
    // The same for stray byte records.
    bool WaitForStrays(size_t n, int timeoutMs) const;
    void Clear();

    // Called (on the connection's thread, outside the log's lock) for every
    // request added; the camsim program prints them.
    void SetObserver(std::function<void(const Request&)> observer);

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Request> requests_;
    std::vector<StrayBytes> strays_;
    std::function<void(const Request&)> observer_;
};

}  // namespace camsim

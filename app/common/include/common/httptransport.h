// common/httptransport.h - the station's one HTTP transport (libcurl).
//
// Every HTTP request of the station goes through HttpTransport::Perform: the
// general client HttpClient, the device REST functions (DevHttpRequest) and
// the camera requests of the test sessions. Each family is a profile of the
// same transport: its budgets, header block, agent, connection reuse, reply
// cap and how much of the reply it reads.
//
// One HttpTransport object belongs to one thread at a time; objects of
// different threads are independent. Perform blocks the calling thread.
//
// Promises:
//  (1) Exactly the caller's header lines reach the wire, each name once (the
//      first of two lines with the same name, compared without regard to
//      case), plus only the request line, Host (the block's when it has one),
//      User-Agent (when an agent is given) and Content-Length (only with a
//      body). libcurl's own Accept, Expect and form Content-Type are switched
//      off; authorisation travels only in the header block. Empty lines of
//      the block (the camera block ends with one) are dropped.
//  (2) A body goes out with its length and the caller's verb, whatever the
//      verb (a GET may carry a body); an empty body sends none.
//  (3) Nothing is sent when the target holds a space or a control byte, or
//      when the host, the agent or a header line holds CR, LF or NUL (or a
//      header line has no colon): the result is Refused. A target without a
//      leading '/' is sent with one.
//  (4) Every request ends within its hard deadline: connect attempts times
//      the connect budget plus the send and receive budgets. Besides, a
//      connect fails after the connect budget (name resolution included),
//      and a wait for sending or for data fails after the send or receive
//      budget without progress. A name lookup that the DNS server never
//      answers ends with the budget too (its resolver thread is left to
//      finish alone), as does a lookup cut by the stop flag. Budgets run in
//      real time: they bound waits on real sockets, which a test's manual
//      clock cannot speed up.
//  (5) No proxy from the environment; TLS peer verification stays on.
//  (6) The body is collected whole through the capped collector of
//      common/curlglue.h; a body over the cap is a read failure
//      (kHttpErrReplyTooLarge), never a cut body.
//  (7) Phases as the stations' WinINet client reports them: a refused or
//      timed-out connect, a failed send, and a server that closes or stays
//      silent before its header block has ended are send failures; only a
//      failure while reading the body is a read failure. A status line (or
//      header block) that cannot be parsed completes with status 0.
//  (8) Redirects are followed only when the request allows some (maxRedirects;
//      0 for every family but the platform's form POST): the request is
//      made again for the new location (a relative one taken against the
//      URL of the request that got it), https only, with libcurl's method
//      rules (307 and 308 keep the verb and the body, 301, 302 and 303 become
//      a GET without body) and without the Authorization line when the host
//      or port changes. The whole chain keeps the first request's deadline.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/curlglue.h"

namespace qvcommon {

// Transport error codes: the WinINet numbers, so logs read as on a station.
inline constexpr int kHttpErrTimeout = 12002;          // ERROR_INTERNET_TIMEOUT
inline constexpr int kHttpErrNameNotResolved = 12007;  // ERROR_INTERNET_NAME_NOT_RESOLVED
inline constexpr int kHttpErrCannotConnect = 12029;    // ERROR_INTERNET_CANNOT_CONNECT
inline constexpr int kHttpErrAborted = 12030;          // ERROR_INTERNET_CONNECTION_ABORTED
inline constexpr int kHttpErrReset = 12031;            // ERROR_INTERNET_CONNECTION_RESET
inline constexpr int kHttpErrInvalidResponse = 12152;  // ERROR_HTTP_INVALID_SERVER_RESPONSE
inline constexpr int kHttpErrSecureFailure = 12175;    // ERROR_INTERNET_SECURE_FAILURE
inline constexpr int kHttpErrReplyTooLarge = 122;      // ERROR_INSUFFICIENT_BUFFER: over the cap
inline constexpr int kHttpErrNoMemory = 8;             // ERROR_NOT_ENOUGH_MEMORY: no handle
// HttpClient's result when no request could be opened (handle not created,
// target or header refused).
inline constexpr int kHttpErrNoRequest = 2515;

struct HttpBudgets {
    uint32_t connectMs = 3000;  // per attempt, name resolution included
    uint32_t sendMs = 3000;     // longest wait while sending without progress
    uint32_t receiveMs = 3000;  // longest wait for data
    int connectAttempts = 1;

    uint64_t HardDeadlineMs() const;
};

enum class BodyRead {
    Always,  // read the body whatever the status
    On200,   // read it only after status 200; otherwise stop at the headers
    Never,   // stop at the headers
};

struct HttpRequestSpec {
    std::string_view verb = "GET";
    bool https = false;       // TLS with peer verification (no switch to turn it off)
    std::string_view caFile;  // https: the CA bundle; empty: the system's
    std::string_view host;
    uint16_t port = 0;             // 0: the scheme's default port
    std::string_view target;       // path and query, sent as given
    std::string_view headerBlock;  // lines ending in CR LF
    std::string_view agent;        // User-Agent; empty: none
    std::string_view body;         // empty: no body
    BodyRead bodyRead = BodyRead::Always;
    HttpBudgets budgets;
    size_t replyCap = CurlReply::kDefaultCap;
    // When set, the transfer ends with kHttpErrAborted as soon as the flag
    // reads 0 (checked at least every 100 ms): a stopping thread never waits
    // out the budgets.
    const std::atomic<int32_t>* keepRunning = nullptr;
    // Redirects to follow (promise 8); 0: a redirect is a reply like any other.
    int maxRedirects = 0;
};

enum class HttpPhase {
    Complete,    // a status arrived (0 when it could not be parsed)
    NotCreated,  // no handle could be created; error kHttpErrNoMemory
    Refused,     // target, host, agent or header refused; nothing sent
    SendFailed,  // see promise 7; error is a transport code
    ReadFailed,  // the body could not be read whole; error is a transport code
};

struct HttpOutcome {
    HttpPhase phase = HttpPhase::NotCreated;
    int status = 0;
    int error = 0;
    bool bodyRead = false;  // `body` holds the whole body
    std::string body;       // raw bytes, chunked framing removed
    int socketsOpened = 0;  // connect attempts made (sockets opened)
    // libcurl's result of the transfer as a libcurl caller would see it:
    // CURLE_OPERATION_TIMEDOUT when a budget or the deadline ended it,
    // CURLE_ABORTED_BY_CALLBACK for the stop flag, CURLE_URL_MALFORMAT when
    // refused, CURLE_TOO_MANY_REDIRECTS past maxRedirects,
    // CURLE_UNSUPPORTED_PROTOCOL for a redirect to anything but https.
    int curlCode = 0;
    int redirects = 0;  // redirects followed
};

class HttpTransport {
  public:
    // keepConnection: later requests of this object may reuse the
    // connection; otherwise every request opens and closes its own.
    explicit HttpTransport(bool keepConnection);
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    HttpOutcome Perform(const HttpRequestSpec& spec);
    // Drops a kept connection.
    void CloseConnection();

  private:
    // One request; `deadline` 0 is set from the budgets once the handle
    // exists (the first hop), otherwise kept (the hops of a redirect).
    HttpOutcome PerformHop(const HttpRequestSpec& spec, uint64_t& deadline,
                           std::string& redirectUrl);

    struct Handles;
    Handles* handles_ = nullptr;
    bool keepConnection_;
};

// The reply text as the stations' line reader builds it: every LF byte is
// dropped, every CR stays ("a\r\nb\n" gives "a\rb").
std::string JoinReplyLines(std::string_view body);

// Checks of promise 3 (also used by the families before they build a block).
bool IsSafeTarget(std::string_view target);
bool IsSafeHeaderText(std::string_view text);  // no CR, LF or NUL
// Splits a header block into its lines (empty lines dropped); false when a
// line holds a lone CR, LF or NUL or has no name before a colon.
bool SplitHeaderBlock(std::string_view block, std::vector<std::string>& lines);

// The port of a port text: its leading decimal digits taken into 16 bits
// (as the stations' atoi and cast did); no digits gives 0, which the
// transport turns into the default port.
uint16_t PortFromText(std::string_view text);

// An absolute https URL split for a request: the host (an IPv6 address
// without its brackets), the port (443 when the URL names none, else
// PortFromText of its text) and the target (the path, plus "?" and the query
// when there is one).
struct HttpsUrlParts {
    std::string host;
    uint16_t port = 443;
    std::string target;
};
enum class HttpsUrlSplit {
    Ok,         // `parts` filled; the host may be empty, which the caller judges
    Malformed,  // empty, a NUL inside, or not a URL libcurl parses
    NotHttps,   // a URL of another scheme
    NoMemory,   // libcurl could not make its URL handle
};
HttpsUrlSplit SplitHttpsUrl(std::string_view url, HttpsUrlParts& parts);

// A configured server address, "host" or "host:port", as every server-host
// setting of the station accepts it. The port is 1 to 65535 in decimal
// digits only (default 80 without one). Refused (false, `host` empty):
// an empty host, a blank, "/", "@", CR, LF or another control byte in the
// text, a host of more than 253 characters or with anything but letters,
// digits, ".", "-" and "_", an empty, zero, oversize or non-decimal port,
// more than one ":".
bool SplitHostPort(std::string_view text, std::string& host, uint16_t& port);

}  // namespace qvcommon

namespace qvcommon::test {
// The next n handle creations of the transport fail (NotCreated).
void FailNextHttpHandles(int n = 1);
}  // namespace qvcommon::test

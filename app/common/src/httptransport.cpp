// The HTTP transport over libcurl's multi interface (see common/httptransport.h).
//
// Why the multi interface: curl_easy_perform waits up to a second between
// checks of a progress callback, so it cannot enforce a 3-second wait for
// data to the millisecond, nor the 100-300 ms budgets of the tests. Here the
// loop computes each wait itself from the idle budget of the phase and the
// hard deadline, and ends a transfer the moment either passes.
#include "common/httptransport.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>

#include "monotonicms.h"

namespace qvcommon {
namespace {

std::atomic<int> g_failHandles{0};

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view NameOf(std::string_view line) {
    return line.substr(0, line.find(':'));
}

bool IsSafeVerb(std::string_view verb) {
    if (verb.empty() || verb.size() > 16) {
        return false;
    }
    return std::all_of(verb.begin(), verb.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Host names and address literals only: anything else could change what the
// URL given to libcurl means ("@", "/", "#" ...).
bool IsSafeHost(std::string_view host) {
    if (host.empty() || host.size() > 255) {
        return false;
    }
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == '_' || c == ':';
    });
}

// What one attempt of a request records from libcurl's callbacks; all of
// them run on the thread inside Perform.
struct Transfer {
    CURL* easy = nullptr;
    CurlReply reply;
    BodyRead bodyRead = BodyRead::Always;
    bool headersDone = false;       // the final header block has ended
    bool stoppedAtHeaders = false;  // the body was not wanted
    long status = 0;
    bool connected = false;
    int socketsOpened = 0;
    uint64_t lastActivityMs = 0;
    std::string location;  // the final reply's first Location value, as sent
};

// The value of a "Location:" header line, without the blanks around it;
// false for any other line.
bool LocationValue(std::string_view line, std::string& value) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !EqualsNoCase(line.substr(0, colon), "Location")) {
        return false;
    }
    std::string_view text = line.substr(colon + 1);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    value.assign(text);
    return true;
}

size_t OnHeader(char* data, size_t size, size_t count, void* userp) {
    auto* t = static_cast<Transfer*>(userp);
    const size_t bytes = size * count;
    t->lastActivityMs = MonotonicMs();
    if (t->headersDone) {
        return bytes;  // trailers of a chunked body
    }
    const std::string_view line(data, bytes);
    if (line != "\r\n" && line != "\n") {
        if (line.substr(0, 5) == "HTTP/") {
            t->location.clear();  // the status line of another (interim or final) reply
        } else if (std::string value; t->location.empty() && LocationValue(line, value)) {
            t->location = std::move(value);
        }
        return bytes;
    }
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) {
        return bytes;  // an interim reply; the final one follows
    }
    t->headersDone = true;
    t->status = code;
    if (t->bodyRead == BodyRead::Never || (t->bodyRead == BodyRead::On200 && code != 200)) {
        t->stoppedAtHeaders = true;
        return 0;  // ends the transfer; the status is all the caller wants
    }
    return bytes;
}

size_t OnBody(char* data, size_t size, size_t count, void* userp) {
    auto* t = static_cast<Transfer*>(userp);
    t->lastActivityMs = MonotonicMs();
    return CurlWriteCallback(data, size, count, &t->reply);
}

curl_socket_t OnOpenSocket(void* userp, curlsocktype, curl_sockaddr* address) {
    auto* t = static_cast<Transfer*>(userp);
    ++t->socketsOpened;
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int OnConnected(void* userp, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(userp);
    t->connected = true;
    t->lastActivityMs = MonotonicMs();
    return CURL_PREREQFUNC_OK;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The request's header list (promise 1); nullptr when the block is refused
// (`refused` set) or memory ran out.
curl_slist* BuildHeaderList(std::string_view block, bool& refused) {
    std::vector<std::string> lines;
    if (!SplitHeaderBlock(block, lines)) {
        refused = true;
        return nullptr;
    }
    std::vector<std::string> kept;
    for (std::string& line : lines) {
        const std::string_view name = NameOf(line);
        const bool seen = std::any_of(kept.begin(), kept.end(), [&](const std::string& k) {
            return EqualsNoCase(NameOf(k), name);
        });
        if (!seen) {
            kept.push_back(std::move(line));
        }
    }
    // A line "Name:" without a value tells libcurl to leave out its own.
    for (const char* own : {"Expect", "Accept", "Content-Type"}) {
        const bool given = std::any_of(kept.begin(), kept.end(), [&](const std::string& k) {
            return EqualsNoCase(NameOf(k), own);
        });
        if (!given) {
            kept.push_back(std::string(own) + ":");
        }
    }
    curl_slist* list = nullptr;
    for (const std::string& line : kept) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr) {
            curl_slist_free_all(list);
            return nullptr;
        }
        list = next;
    }
    return list;
}

void SetUp(CURL* easy, Transfer& t, const HttpRequestSpec& spec, const std::string& url,
           const std::string& target, curl_slist* headers, bool fresh, uint32_t connectMs) {
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, target.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, spec.https ? "https" : "http");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (!spec.agent.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERAGENT, std::string(spec.agent).c_str());
    }
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A name lookup runs on a resolver thread of libcurl's; ending a transfer
    // would otherwise wait for that thread, i.e. for the system resolver's own
    // time-outs (seconds per name server), far past the request's deadline
    // when the DNS server stays silent. The thread is left to finish alone.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");  // never a proxy from the environment
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(connectMs, 1u)));
    if (fresh) {
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }
    if (spec.https && !spec.caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, std::string(spec.caFile).c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &t);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
    const std::string verb(spec.verb);
    if (!spec.body.empty()) {
        // The caller's verb with a body of known length: never chunked, and
        // "Expect:" in the header list keeps libcurl from waiting for a
        // 100 Continue that cameras never send.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(spec.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, spec.body.data());
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        if (verb != "GET") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
        }
    }
}

// How often a transfer with a stop flag looks at it.
constexpr uint64_t kStopPollMs = 100;

// Runs one attempt; `timedOut` is set when an idle budget or the deadline
// ended it.
CURLcode RunAttempt(CURLM* multi, Transfer& t, const HttpBudgets& budgets, uint64_t deadline,
                    size_t bodySize, const std::atomic<int32_t>* keepRunning, bool& timedOut,
                    bool& aborted) {
    if (curl_multi_add_handle(multi, t.easy) != CURLM_OK) {
        return CURLE_OUT_OF_MEMORY;
    }
    CURLcode result = CURLE_OK;
    bool done = false;
    curl_off_t lastUp = 0;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == t.easy) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done || running == 0) {
            break;
        }
        if (keepRunning != nullptr && keepRunning->load() == 0) {
            aborted = true;
            break;
        }
        const uint64_t now = MonotonicMs();
        curl_off_t up = 0;
        curl_easy_getinfo(t.easy, CURLINFO_SIZE_UPLOAD_T, &up);
        if (up != lastUp) {
            lastUp = up;
            t.lastActivityMs = now;
        }
        if (now >= deadline) {
            timedOut = true;
            break;
        }
        uint64_t wait = deadline - now;
        if (t.connected) {
            const uint64_t idle =
                static_cast<uint64_t>(up) < bodySize ? budgets.sendMs : budgets.receiveMs;
            const uint64_t since = now - std::min(now, t.lastActivityMs);
            if (since >= idle) {
                timedOut = true;
                break;
            }
            wait = std::min(wait, idle - since);
        }
        long curlWait = -1;
        curl_multi_timeout(multi, &curlWait);
        if (curlWait >= 0) {
            wait = std::min<uint64_t>(wait, static_cast<uint64_t>(curlWait));
        }
        if (keepRunning != nullptr) {
            wait = std::min<uint64_t>(wait, kStopPollMs);
        }
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait), nullptr);
    }
    // Removing an unfinished transfer closes its connection.
    curl_multi_remove_handle(multi, t.easy);
    return result;
}

void Classify(CURLcode rc, const Transfer& t, bool timedOut, bool aborted, long osErrno,
              HttpOutcome& out) {
    auto fail = [&](int code) {
        out.phase = t.headersDone ? HttpPhase::ReadFailed : HttpPhase::SendFailed;
        out.error = code;
    };
    out.status = static_cast<int>(t.status);
    if (t.stoppedAtHeaders) {
        out.phase = HttpPhase::Complete;
        return;
    }
    if (aborted) {
        fail(kHttpErrAborted);
        return;
    }
    if (timedOut) {
        fail(kHttpErrTimeout);
        return;
    }
    switch (rc) {
        case CURLE_OK:
            out.phase = HttpPhase::Complete;
            out.bodyRead = true;
            return;
        case CURLE_UNSUPPORTED_PROTOCOL:  // "HTTP/0.9" (no status line), or a bad version
        case CURLE_WEIRD_SERVER_REPLY:    // a status line or header libcurl cannot parse
            if (!t.headersDone) {
                out.phase = HttpPhase::Complete;
                out.status = 0;
                return;
            }
            fail(kHttpErrInvalidResponse);
            return;
        case CURLE_COULDNT_RESOLVE_HOST:
            fail(kHttpErrNameNotResolved);
            return;
        case CURLE_COULDNT_CONNECT:
            fail(kHttpErrCannotConnect);
            return;
        case CURLE_OPERATION_TIMEDOUT:
            fail(kHttpErrTimeout);
            return;
        case CURLE_GOT_NOTHING:
            fail(kHttpErrInvalidResponse);
            return;
        case CURLE_RECV_ERROR:
            // A reset or another socket error, or (no system error) a body
            // libcurl cannot decode, such as a bad chunk size.
            fail(osErrno == ECONNRESET ? kHttpErrReset
                 : osErrno != 0        ? kHttpErrAborted
                                       : kHttpErrInvalidResponse);
            return;
        case CURLE_WRITE_ERROR:
            fail(t.reply.overCap ? kHttpErrReplyTooLarge : kHttpErrAborted);
            return;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            fail(kHttpErrSecureFailure);
            return;
        default:  // CURLE_SEND_ERROR, CURLE_PARTIAL_FILE, ...
            fail(kHttpErrAborted);
            return;
    }
}

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string UrlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) {
        return {};
    }
    std::string value(text);
    curl_free(text);
    return value;
}

std::string WithoutAuthorization(std::string_view block) {
    std::vector<std::string> lines;
    std::string kept;
    if (!SplitHeaderBlock(block, lines)) {
        return std::string(block);  // refused again by the hop itself
    }
    for (const std::string& line : lines) {
        if (!EqualsNoCase(NameOf(line), "Authorization")) {
            kept += line + "\r\n";
        }
    }
    return kept;
}

// Where a redirect leads: its Location resolved against the URL of the
// request that got it. libcurl's own resolution would use the URL the
// transport gives it, which ends at the host (the target travels apart), so
// a relative location would lose the request's folder. Empty when either
// cannot be parsed.
std::string ResolveLocation(const std::string& requestUrl, const std::string& location) {
    if (location.find('\0') != std::string::npos) {
        return {};
    }
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (handle == nullptr ||
        curl_url_set(handle.get(), CURLUPART_URL, requestUrl.c_str(), 0) != CURLUE_OK ||
        curl_url_set(handle.get(), CURLUPART_URL, location.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) != CURLUE_OK) {
        return {};
    }
    return UrlPart(handle.get(), CURLUPART_URL);
}

HttpOutcome RedirectFailure(int curlCode, int followed, int sockets) {
    HttpOutcome out;
    out.phase = HttpPhase::ReadFailed;
    out.error = kHttpErrInvalidResponse;
    out.curlCode = curlCode;
    out.redirects = followed;
    out.socketsOpened = sockets;
    return out;
}

}  // namespace

uint64_t HttpBudgets::HardDeadlineMs() const {
    const uint64_t attempts = static_cast<uint64_t>(std::max(connectAttempts, 1));
    return attempts * connectMs + sendMs + receiveMs;
}

struct HttpTransport::Handles {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    ~Handles() {
        if (easy != nullptr) {
            curl_easy_cleanup(easy);
        }
        if (multi != nullptr) {
            curl_multi_cleanup(multi);
        }
    }
};

HttpTransport::HttpTransport(bool keepConnection) : keepConnection_(keepConnection) {}

HttpTransport::~HttpTransport() {
    CloseConnection();
}

void HttpTransport::CloseConnection() {
    delete handles_;
    handles_ = nullptr;
}

HttpOutcome HttpTransport::Perform(const HttpRequestSpec& spec) {
    uint64_t deadline = 0;  // set by the first hop once its handle exists
    std::string redirectUrl;
    HttpOutcome out = PerformHop(spec, deadline, redirectUrl);
    if (spec.maxRedirects <= 0 || out.phase != HttpPhase::Complete || !IsRedirect(out.status)) {
        return out;
    }
    // Each hop is a request of its own (the transport sets the request target
    // itself, which libcurl would keep for a redirected request).
    HttpRequestSpec hop = spec;
    std::string verb(spec.verb), block(spec.headerBlock);
    HttpsUrlParts next;  // the hop's host and target outlive the views of `hop`
    std::string firstHost(spec.host);
    uint16_t firstPort = spec.port != 0 ? spec.port : (spec.https ? 443 : 80);
    int sockets = out.socketsOpened;
    for (int followed = 0;; ++followed) {
        if (followed >= spec.maxRedirects) {
            return RedirectFailure(CURLE_TOO_MANY_REDIRECTS, followed, sockets);
        }
        // A redirect may never leave TLS, and needs a host to go to.
        if (SplitHttpsUrl(redirectUrl, next) != HttpsUrlSplit::Ok || next.host.empty()) {
            return RedirectFailure(CURLE_UNSUPPORTED_PROTOCOL, followed, sockets);
        }
        if (out.status == 301 || out.status == 302 || out.status == 303) {
            verb = "GET";
            hop.body = {};
        }
        if (next.host != firstHost || next.port != firstPort) {
            block = WithoutAuthorization(block);  // no credential to another host
        }
        hop.https = true;
        hop.verb = verb;
        hop.host = next.host;
        hop.port = next.port;
        hop.target = next.target;
        hop.headerBlock = block;
        out = PerformHop(hop, deadline, redirectUrl);
        sockets += out.socketsOpened;
        out.socketsOpened = sockets;
        out.redirects = followed + 1;
        if (out.phase != HttpPhase::Complete || !IsRedirect(out.status)) {
            return out;
        }
    }
}

HttpOutcome HttpTransport::PerformHop(const HttpRequestSpec& spec, uint64_t& deadline,
                                      std::string& redirectUrl) {
    HttpOutcome out;
    redirectUrl.clear();
    if (!IsSafeVerb(spec.verb) || !IsSafeHost(spec.host) || !IsSafeTarget(spec.target) ||
        !IsSafeHeaderText(spec.agent)) {
        out.phase = HttpPhase::Refused;
        out.error = kHttpErrNoRequest;
        out.curlCode = CURLE_URL_MALFORMAT;
        return out;
    }
    bool refused = false;
    std::unique_ptr<curl_slist, SlistDeleter> headers(BuildHeaderList(spec.headerBlock, refused));
    if (refused) {
        out.phase = HttpPhase::Refused;
        out.error = kHttpErrNoRequest;
        out.curlCode = CURLE_URL_MALFORMAT;
        return out;
    }
    out.error = kHttpErrNoMemory;  // until a handle exists
    out.curlCode = -1;
    if (headers == nullptr) {
        return out;
    }
    int failing = g_failHandles.load();
    while (failing > 0 && !g_failHandles.compare_exchange_weak(failing, failing - 1)) {
    }
    if (failing > 0) {
        return out;
    }
    CurlGlobalInitOnce();
    if (handles_ == nullptr) {
        handles_ = new (std::nothrow) Handles;
        if (handles_ == nullptr) {
            return out;
        }
        handles_->easy = curl_easy_init();
        handles_->multi = curl_multi_init();
        if (handles_->easy == nullptr || handles_->multi == nullptr) {
            CloseConnection();
            return out;
        }
    }
    out.error = 0;
    out.curlCode = 0;

    const bool literal6 = spec.host.find(':') != std::string_view::npos;
    const uint16_t port = spec.port != 0 ? spec.port : (spec.https ? 443 : 80);
    const std::string url = std::string(spec.https ? "https://" : "http://") +
                            (literal6 ? "[" : "") + std::string(spec.host) + (literal6 ? "]" : "") +
                            ":" + std::to_string(port) + "/";
    std::string target(spec.target);
    if (target.empty() || target[0] != '/') {
        target.insert(target.begin(), '/');
    }

    if (deadline == 0) {
        // The budgets start once the handle exists, as they always did; a
        // redirect's hops keep the first hop's deadline.
        deadline = MonotonicMs() + spec.budgets.HardDeadlineMs();
    }
    const int attempts = std::max(spec.budgets.connectAttempts, 1);
    Transfer t;
    CURLcode rc = CURLE_OK;
    bool timedOut = false;
    bool aborted = false;
    int sockets = 0;
    for (int attempt = 1;; ++attempt) {
        t = Transfer{};
        t.easy = handles_->easy;
        t.bodyRead = spec.bodyRead;
        t.reply.cap = spec.replyCap;
        const uint64_t now = MonotonicMs();
        const uint64_t left = deadline > now ? deadline - now : 1;
        const uint32_t connectMs =
            static_cast<uint32_t>(std::min<uint64_t>(spec.budgets.connectMs, left));
        SetUp(handles_->easy, t, spec, url, target, headers.get(), !keepConnection_, connectMs);
        timedOut = false;
        rc = RunAttempt(handles_->multi, t, spec.budgets, deadline, spec.body.size(),
                        spec.keepRunning, timedOut, aborted);
        sockets += t.socketsOpened;
        const bool connectFailed = !t.connected && !timedOut &&
                                   (rc == CURLE_COULDNT_CONNECT || rc == CURLE_OPERATION_TIMEDOUT);
        if (aborted || !connectFailed || attempt >= attempts || MonotonicMs() >= deadline) {
            break;
        }
    }
    out.socketsOpened = sockets;
    long osErrno = 0;
    curl_easy_getinfo(handles_->easy, CURLINFO_OS_ERRNO, &osErrno);
    Classify(rc, t, timedOut, aborted, osErrno, out);
    out.curlCode = t.stoppedAtHeaders ? CURLE_OK
                   : aborted          ? CURLE_ABORTED_BY_CALLBACK
                   : timedOut         ? CURLE_OPERATION_TIMEDOUT
                                      : rc;
    if (spec.maxRedirects > 0 && out.phase == HttpPhase::Complete && IsRedirect(out.status)) {
        // "url" ends at the host: the request's own URL adds the target.
        redirectUrl = ResolveLocation(url.substr(0, url.size() - 1) + target, t.location);
        if (redirectUrl.empty()) {
            char* location = nullptr;
            curl_easy_getinfo(handles_->easy, CURLINFO_REDIRECT_URL, &location);
            if (location != nullptr) {
                redirectUrl = location;
            }
        }
    }
    if (out.phase == HttpPhase::Complete && (out.status < 100 || out.status > 999)) {
        // libcurl reads the code with sscanf: "HTTP/2 99999999999" gives a
        // number that is no status and could even look like a caller's own
        // failure code.
        out.status = 0;
        out.bodyRead = false;
    }
    if (out.bodyRead) {
        out.body = std::move(t.reply.data);
    }
    // libcurl keeps pointers to the header list and the strings of this
    // request in the handle; a kept handle must not see them after we return.
    curl_easy_setopt(handles_->easy, CURLOPT_HTTPHEADER, nullptr);
    if (!keepConnection_) {
        CloseConnection();
    }
    return out;
}

std::string JoinReplyLines(std::string_view body) {
    std::string text;
    text.reserve(body.size());
    for (char c : body) {
        if (c != '\n') {
            text.push_back(c);
        }
    }
    return text;
}

bool IsSafeTarget(std::string_view target) {
    return std::none_of(target.begin(), target.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
    });
}

bool IsSafeHeaderText(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool SplitHeaderBlock(std::string_view block, std::vector<std::string>& lines) {
    size_t pos = 0;
    while (pos < block.size()) {
        const size_t end = block.find("\r\n", pos);
        const std::string_view line =
            block.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? block.size() : end + 2;
        if (line.empty()) {
            continue;  // the empty line that ends a block
        }
        const size_t colon = line.find(':');
        if (!IsSafeHeaderText(line) || colon == std::string_view::npos || colon == 0 ||
            line.substr(0, colon).find_first_of(" \t") != std::string_view::npos) {
            return false;
        }
        lines.emplace_back(line);
    }
    return true;
}

uint16_t PortFromText(std::string_view text) {
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = (value * 10 + static_cast<uint32_t>(c - '0')) & 0xFFFFu;
    }
    return static_cast<uint16_t>(value);
}

HttpsUrlSplit SplitHttpsUrl(std::string_view url, HttpsUrlParts& parts) {
    parts = HttpsUrlParts{};
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (handle == nullptr) {
        return HttpsUrlSplit::NoMemory;
    }
    // Any scheme is parsed, so that another scheme is told from a malformed
    // URL; libcurl reads a C string, which would end at a NUL.
    const std::string text(url);
    if (text.empty() || text.find('\0') != std::string::npos ||
        curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
            CURLUE_OK) {
        return HttpsUrlSplit::Malformed;
    }
    if (UrlPart(handle.get(), CURLUPART_SCHEME) != "https") {
        return HttpsUrlSplit::NotHttps;
    }
    parts.host = UrlPart(handle.get(), CURLUPART_HOST);
    if (parts.host.size() > 2 && parts.host.front() == '[' && parts.host.back() == ']') {
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    }
    const std::string portText = UrlPart(handle.get(), CURLUPART_PORT);
    parts.port = portText.empty() ? 443 : PortFromText(portText);
    parts.target = UrlPart(handle.get(), CURLUPART_PATH);
    const std::string query = UrlPart(handle.get(), CURLUPART_QUERY);
    if (!query.empty()) {
        parts.target += "?" + query;
    }
    return HttpsUrlSplit::Ok;
}

bool SplitHostPort(std::string_view text, std::string& host, uint16_t& port) {
    host.clear();
    port = 80;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // A blank, "/" or "@" would let the setting change the request's
        // target or carry a user; control bytes would end a header line.
        if (u <= 0x20 || u == 0x7F || c == '/' || c == '@') {
            return false;
        }
    }
    const size_t colon = text.find(':');
    std::string_view name = text.substr(0, colon);
    if (name.empty() || name.size() > 253) {
        return false;
    }
    for (char c : name) {
        // A host name or a dotted address: nothing that a URL would read as
        // a query, a fragment or an escape.
        const bool hostChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!hostChar) {
            return false;
        }
    }
    if (colon != std::string_view::npos) {
        const std::string_view digits = text.substr(colon + 1);
        if (digits.empty() || digits.size() > 5) {
            return false;
        }
        uint32_t value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') {
                return false;  // also a second ":"
            }
            value = value * 10 + static_cast<uint32_t>(c - '0');
        }
        if (value == 0 || value > 65535) {
            return false;
        }
        port = static_cast<uint16_t>(value);
    }
    host.assign(name);
    return true;
}

}  // namespace qvcommon

namespace qvcommon::test {
void FailNextHttpHandles(int n) {
    g_failHandles.store(n);
}
}  // namespace qvcommon::test

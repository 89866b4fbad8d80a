// Request parsing and the request log (see camsim/request.h).
#include "camsim/request.h"

#include <algorithm>
#include <cctype>

namespace camsim {
namespace {

// Both characters go through unsigned char because std::tolower is undefined for negative values,
// which plain char can hold for bytes above 0x7F. The size test comes first, so std::equal cannot
// run past the end of b.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips blanks and tabs only, so any other control character stays in a header value. The result
// is a view into the caller's text and must not outlive it.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

std::string NormalisedTarget(const std::string& target) {
    return (!target.empty() && target[0] == '/') ? target : "/" + target;
}

}  // namespace

// The leading slash is supplied here and `target` stays as received: "a/b?x=1" and "/a/b?x=1" both
// give "/a/b", and an empty target gives "/". Without a '?', find returns npos and substr keeps
// the whole text.
std::string Request::Path() const {
    const std::string t = NormalisedTarget(target);
    return t.substr(0, t.find('?'));
}

// Splits at the first '?', so "/a?b=1?c" gives "b=1?c". A target without a query and one ending in
// '?' both give an empty string.
std::string Request::Query() const {
    const size_t q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// The first header of that name wins, and later duplicates show only in HeaderCount. A header
// present with an empty value gives an empty string, not nullopt.
std::optional<std::string> Request::HeaderValue(std::string_view name) const {
    for (const Header& h : headers) {
        if (EqualsNoCase(h.name, name)) {
            return h.value;
        }
    }
    return std::nullopt;
}

int Request::HeaderCount(std::string_view name) const {
    return static_cast<int>(std::count_if(headers.begin(), headers.end(), [&](const Header& h) {
        return EqualsNoCase(h.name, name);
    }));
}

bool Request::WantsClose() const {
    const std::optional<std::string> connection = HeaderValue("Connection");
    if (connection && EqualsNoCase(*connection, "close")) {
        return true;
    }
    // HTTP/1.0 closes unless the client asks for keep-alive; HTTP/1.1 stays open unless it asks
    // for close.
    return version == "HTTP/1.0" && !(connection && EqualsNoCase(*connection, "keep-alive"));
}

ParseResult ParseRequest(std::string_view buffer, Request& out, size_t& consumed,
                         std::string& error) {
    const size_t headEnd = buffer.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) {
        // An unfinished head may wait for more bytes only up to the limit, which keeps a client
        // that sends no blank line from growing the buffer without end.
        if (buffer.size() > kMaxHeadBytes) {
            error = "request head too large";
            return ParseResult::Bad;
        }
        return ParseResult::NeedMore;
    }
    // The same limit again, for a head that arrived complete and so skipped the test above.
    if (headEnd > kMaxHeadBytes) {
        error = "request head too large";
        return ParseResult::Bad;
    }
    const std::string_view head = buffer.substr(0, headEnd);
    Request r;
    size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const size_t sp1 = requestLine.find(' ');
    // When there is no first space, npos is carried over, because npos + 1 would wrap to 0 and
    // search from the start.
    const size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    // Exactly two spaces are accepted, with a non-empty method and target. In "GET /a HTTP/1.1"
    // sp1 is 3 and sp2 is 6, so the target is the 2 characters from index 4.
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos || sp1 == 0 ||
        sp2 == sp1 + 1 || requestLine.find(' ', sp2 + 1) != std::string_view::npos) {
        error = "malformed request line";
        return ParseResult::Bad;
    }
    r.method = std::string(requestLine.substr(0, sp1));
    r.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
    r.version = std::string(requestLine.substr(sp2 + 1));
    if (r.version != "HTTP/1.1" && r.version != "HTTP/1.0") {
        error = "unsupported version";
        return ParseResult::Bad;
    }
    // `lineEnd` is the CRLF before the next header line. The head was cut before its closing blank
    // line, so the last header has no CRLF after it and npos ends the loop; a request without
    // headers skips it.
    while (lineEnd != std::string_view::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line = head.substr(
            start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        // Only the first colon separates, so "Host: cam:80" keeps "cam:80" as its value.
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            error = "malformed header line";
            return ParseResult::Bad;
        }
        r.headers.push_back(
            Header{std::string(line.substr(0, colon)), std::string(Trim(line.substr(colon + 1)))});
    }
    // Content-Length is the only body length understood here. Taking such a request would leave
    // its body in the buffer to be parsed as the next request.
    if (r.HeaderValue("Transfer-Encoding")) {
        error = "chunked request bodies are not accepted";
        return ParseResult::Bad;
    }
    size_t bodyLength = 0;
    bool lengthSeen = false;
    for (const Header& h : r.headers) {
        if (!EqualsNoCase(h.name, "Content-Length")) {
            continue;
        }
        // Nine digits at most keep the value at or below 999999999, which fits a 32-bit unsigned
        // long, so std::stoul cannot throw. The digit test also refuses signs and inner blanks.
        if (h.value.empty() || h.value.size() > 9 ||
            !std::all_of(h.value.begin(), h.value.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            error = "bad Content-Length";
            return ParseResult::Bad;
        }
        const size_t value = std::stoul(h.value);
        // Repeats are compared by value: "5" and "05" agree, while 5 and 6 leave the end of the
        // body undecided.
        if (lengthSeen && value != bodyLength) {
            error = "conflicting Content-Length";
            return ParseResult::Bad;
        }
        bodyLength = value;
        lengthSeen = true;
    }
    if (bodyLength > kMaxBodyBytes) {
        error = "request body too large";
        return ParseResult::Bad;
    }
    // The 4 is the blank-line terminator: with headEnd 40 and a body of 5 bytes the request takes
    // 49 bytes.
    const size_t total = headEnd + 4 + bodyLength;
    if (buffer.size() < total) {
        return ParseResult::NeedMore;
    }
    r.body = std::string(buffer.substr(headEnd + 4, bodyLength));
    r.raw = std::string(buffer.substr(0, total));
    // `consumed` and `out` are written only on Complete, so NeedMore and Bad leave the caller's
    // values alone. Bytes after `total` belong to whatever follows on the connection.
    consumed = total;
    out = std::move(r);
    return ParseResult::Complete;
}

// The observer is copied under the lock and called after it is released, so it may itself call
// Snapshot or Count; with the mutex held that would deadlock. Calls from several connections can
// overlap, and a waiter may wake before the observer has run.
void RequestLog::Add(const Request& request) {
    std::function<void(const Request&)> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        observer = observer_;
    }
    changed_.notify_all();
    if (observer) {
        observer(request);
    }
}

void RequestLog::AddStray(uint64_t connection, std::string bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        strays_.push_back(StrayBytes{connection, std::move(bytes)});
    }
    changed_.notify_all();
}

std::vector<Request> RequestLog::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<StrayBytes> RequestLog::Strays() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return strays_;
}

size_t RequestLog::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

// Returns at once when n requests are already logged, and false if the time runs out first. The
// count is the total since the last Clear, not the number of new arrivals.
bool RequestLog::WaitForCount(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return requests_.size() >= n; });
}

bool RequestLog::WaitForStrays(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return strays_.size() >= n; });
}

// The observer stays set, and later waits count from zero again.
void RequestLog::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
    strays_.clear();
}

void RequestLog::SetObserver(std::function<void(const Request&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

}  // namespace camsim

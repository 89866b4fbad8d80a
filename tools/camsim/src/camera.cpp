// The simulated camera: HTTP serving, authorisation, routing and modes (see
// camsim/camera.h).
#include "camsim/camera.h"

#include <cjson/cJSON.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace camsim {
namespace {

// The unsigned char parameter matters: std::tolower on a negative char value is undefined, and a
// path may carry bytes above 127.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// An empty path becomes "/", so stored route paths and document keys begin with a slash.
std::string WithSlash(std::string path) {
    return (!path.empty() && path[0] == '/') ? path : "/" + path;
}

// Base64 decoding with OpenSSL (the station's own decoder is what this peer
// checks, so it must not be used here); nullopt when the text is not Base64.
std::optional<std::string> DecodeBase64(const std::string& text) {
    // Base64 text comes in groups of four characters. Empty text passes this test and decodes to
    // an empty string.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    // Four characters give three bytes, so this is the largest decoded size, plus one byte to
    // spare. The resize below cuts it back.
    std::string out(text.size() / 4 * 3 + 1, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) {
        return std::nullopt;
    }
    // For "YTo=" the decoder reports 3 bytes. The one "=" at the end takes the length down to 2,
    // which leaves "a:". Without this step a decoded credential with padding would end in zero
    // bytes and fail the comparison in AuthOk.
    size_t length = static_cast<size_t>(n);
    for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && length > 0; --i) {
        --length;  // EVP_DecodeBlock counts the padding as zero bytes
    }
    out.resize(length);
    return out;
}

Reply NotFoundPage(const Request& request) {
    return Reply::Text(404,
                       "<html>\r\n<head><title>404 Not Found</title></head>\r\n<body>\r\n"
                       "<h1>Not Found</h1>\r\n<p>" +
                           request.Path() + " is not here.</p>\r\n</body>\r\n</html>\r\n",
                       "text/html");
}

// The WWW-Authenticate header names the Basic scheme, the one AuthOk accepts.
Reply UnauthorisedPage() {
    Reply r =
        Reply::Text(401, "<html><body><h1>401 Unauthorized</h1></body></html>\r\n", "text/html");
    r.headers.push_back(Header{"WWW-Authenticate", "Basic realm=\"camsim\""});
    return r;
}

bool IsJson(const std::string& text) {
    cJSON* doc = cJSON_ParseWithLength(text.data(), text.size());
    const bool ok = doc != nullptr;
    cJSON_Delete(doc);
    return ok;
}

}  // namespace

// A registered route with its matching keys worked out once. Slots are held by shared_ptr, so
// Decide can go on using a match after it has released the lock, even when ClearRoutes empties the
// list meanwhile.
struct Camera::Slot {
    Route route;
    std::string path;   // lower case, leading "/"
    std::string query;  // after "?"
    // For a route that does not cycle this keeps counting past the last reply, so readers must
    // clamp it as Decide does.
    size_t next = 0;    // next reply of the sequence (guarded by Camera::mutex_)
};

// What Decide hands to Serve: either a reply to send or, when takeOver is set, a function that
// gets the connection itself. In the second case the reply is ignored.
struct Camera::Decision {
    Reply reply;
    TakeOver takeOver;
};

Camera::Camera() = default;

// The listener's callback runs Serve on this object, so the listeners are stopped before the
// members that Serve uses are destroyed.
Camera::~Camera() {
    Stop();
}

int Camera::Start(const std::string& address, uint16_t port) {
    // Assigning a new listener destroys an earlier one, so a second Start moves the camera to
    // another listener. Routes, documents and log belong to the camera and stay.
    http_ = std::make_unique<TcpListener>([this](Connection& c) { Serve(c); });
    // A camera already set to Refuse opens its port without accepting, so the mode may be chosen
    // before Start.
    const int rc = http_->Open(address, port, mode_.load() != Mode::Refuse);
    if (rc != 0) {
        // After a failed open there is no listener: Port() gives 0 and Address() an empty string.
        http_.reset();
    }
    return rc;
}

void Camera::Stop() {
    // The listener object is kept after the stop. The null test covers a camera that was not
    // started or whose Start failed.
    if (http_ != nullptr) {
        http_->Stop();
    }
    for (auto& listener : attached_) {
        listener->Stop();
    }
}

// Gives the peer the same port number on another address. The number was picked for this camera's
// address and may be taken on the peer's, in which case this camera restarts and the new number is
// tried. Callers must therefore read Port() again afterwards.
int Camera::StartPeerOnOwnPort(Camera& peer, const std::string& address) {
    constexpr int kAttempts = 8;
    // This is also the result when the camera has no listener, as the loop body then does not run.
    int rc = EADDRINUSE;
    for (int attempt = 0; attempt < kAttempts && http_ != nullptr; ++attempt) {
        rc = peer.Start(address, Port());
        // Success and errors other than a busy port end the search, since another port number
        // would not change them.
        if (rc != EADDRINUSE) {
            return rc;
        }
        // Start replaces http_, so Port() in the next round gives the new number. If the restart
        // fails, its error is returned and this camera is left without a listener.
        if (const int moved = Start(Address()); moved != 0) {
            return moved;
        }
    }
    return rc;
}

uint16_t Camera::Port() const {
    return http_ != nullptr ? http_->Port() : 0;
}

std::string Camera::Address() const {
    return http_ != nullptr ? http_->Address() : std::string();
}

// The mode is stored before the listener is told. Serve reads it again after each parsed request,
// so a change to or from Silent also reaches connections that are already open.
void Camera::SetMode(Mode mode) {
    mode_.store(mode);
    if (http_ != nullptr) {
        http_->SetAccepting(mode != Mode::Refuse);
    }
}

void Camera::SetAuth(const AuthPolicy& auth) {
    std::lock_guard<std::mutex> lock(mutex_);
    auth_ = auth;
}

void Camera::SetChaos(std::optional<ChaosPolicy> policy) {
    // A new Chaos object starts with fresh counts and draws, so setting the same policy again
    // replays it from the beginning. Passing nullopt removes the layer.
    auto chaos = policy ? std::make_shared<Chaos>(*policy) : nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    chaos_ = std::move(chaos);
}

void Camera::SetReplyFilter(ReplyFilter filter) {
    // The filter is shared as a const object. A connection that has copied the pointer finishes
    // its request with the old filter while a new one is put in place.
    auto shared = filter ? std::make_shared<const ReplyFilter>(std::move(filter)) : nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    filter_ = std::move(shared);
}

std::array<int, kChaosAnswerCount> Camera::ChaosCounts() const {
    // The pointer is copied under the camera's lock and the counts are read under the lock of
    // Chaos, so the two locks are not held together here.
    std::shared_ptr<Chaos> chaos;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        chaos = chaos_;
    }
    return chaos ? chaos->Counts() : std::array<int, kChaosAnswerCount>{};
}

void Camera::AddRoute(Route route) {
    auto slot = std::make_shared<Slot>();
    const std::string full = WithSlash(route.path);
    // The path "NetSDK/Video?ch=1" gives the path "/netsdk/video" and the query "ch=1". Only the
    // path is lowered; the query keeps its case. Without a "?" the position is npos and substr
    // takes the whole text.
    const size_t q = full.find('?');
    slot->path = Lower(full.substr(0, q));
    slot->query = q == std::string::npos ? std::string() : full.substr(q + 1);
    slot->route = std::move(route);
    std::lock_guard<std::mutex> lock(mutex_);
    // Decide searches from the back, so a route added later overrides an earlier one that matches
    // the same request.
    slots_.push_back(std::move(slot));
}

// Only the routes go; the documents in state_ stay. A request that has already found its slot
// still holds it.
void Camera::ClearRoutes() {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.clear();
}

// Stores the document in the camera's state and adds a handler that reads and replaces it there.
// Other code can change what GET returns by writing to the same key, as the setters of the custom
// profile do.
void Camera::AddJsonResource(const std::string& path, const std::string& document,
                             const std::string& putResult) {
    // The key is the lower-case path without its query, whatever case the caller used. Code that
    // reaches the document directly has to use this form.
    const std::string key = Lower(WithSlash(path.substr(0, path.find('?'))));
    state_.Update([&](StateData& d) { d.documents[key] = document; });
    Route route;
    route.path = path;
    // Key and putResult are captured by value because the handler outlives this call.
    route.handler = [key, putResult](const Request& request, CameraState& state) {
        if (request.method == "GET") {
            std::string doc;
            state.Read([&](const StateData& d) {
                const auto it = d.documents.find(key);
                doc = it == d.documents.end() ? std::string() : it->second;
            });
            return Reply::Json(doc);
        }
        // A PUT replaces the whole document and does not merge members. A body that is not JSON
        // gets a 400 and leaves the stored document as it was.
        if (request.method == "PUT") {
            if (!IsJson(request.body)) {
                return Reply::Json("{\"statusCode\":-1,\"statusMessage\":\"bad json\"}", 400);
            }
            state.Update([&](StateData& d) { d.documents[key] = request.body; });
            return Reply::Json(putResult);
        }
        return Reply::Text(405, "method not allowed\r\n");
    };
    AddRoute(std::move(route));
}

void Camera::AddDeviceInfoRoute(const std::string& path) {
    Route route;
    route.method = "GET";
    route.path = path;
    // The answer is built from the identity at the time of each request, so a later change of
    // identity shows up in the next GET.
    route.handler = [](const Request&, CameraState& state) {
        return Reply::Json(DeviceInfoJson(state.GetIdentity()));
    };
    AddRoute(std::move(route));
}

// The camera takes ownership, and Stop ends the listener after the HTTP port. Nothing is started
// here.
void Camera::Attach(std::unique_ptr<Listener> listener) {
    attached_.push_back(std::move(listener));
}

bool Camera::AuthOk(const Request& request) {
    // The policy is copied so that the decoding and comparing below run without the lock.
    AuthPolicy auth;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auth = auth_;
    }
    if (auth.kind == AuthPolicy::Kind::AcceptAny) {
        return true;
    }
    // Exactly one Authorization header, of the Basic scheme.
    if (request.HeaderCount("Authorization") != 1) {
        return false;
    }
    const std::string value = *request.HeaderValue("Authorization");
    if (value.rfind("Basic", 0) != 0) {
        return false;
    }
    // What follows "Basic" must be empty or begin with a space, so "Basicabc" is refused. Further
    // leading spaces are dropped, and a header of only "Basic" leaves an empty credential.
    std::string credential = value.substr(5);
    if (!credential.empty() && credential[0] != ' ') {
        return false;
    }
    credential.erase(0, credential.find_first_not_of(' ') == std::string::npos
                            ? credential.size()
                            : credential.find_first_not_of(' '));
    // Here the header must be present with nothing after the scheme; a request without the header
    // was refused above.
    if (auth.kind == AuthPolicy::Kind::RequireEmpty) {
        return credential.empty();
    }
    // The decoded text is compared as a whole with "user:password", so it need not be split at the
    // colon. Text that is not Base64 is refused.
    const std::optional<std::string> decoded = DecodeBase64(credential);
    return decoded && *decoded == auth.user + ":" + auth.password;
}

// Picks the answer for one request. The route is looked up before authorisation, because only the
// route can say that it is open. Handlers and takeovers are used without mutex_ held.
Camera::Decision Camera::Decide(const Request& request) {
    const std::string path = Lower(request.Path());
    const std::string query = request.Query();
    std::shared_ptr<Slot> match;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The newest route is tried first and the first match wins. An empty method matches every
        // method, and a prefix route matches by the start of the path.
        for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) {
            const Slot& s = **it;
            if (!s.route.method.empty() && s.route.method != request.method) {
                continue;
            }
            const bool pathOk = s.route.prefix ? path.rfind(s.path, 0) == 0 : path == s.path;
            if (!pathOk || (s.route.query == QueryMatch::Exact && query != s.query)) {
                continue;
            }
            match = *it;
            break;
        }
    }
    // An unknown path also needs authorisation, so without it the client sees 401 and not 404.
    if (!(match != nullptr && match->route.open) && !AuthOk(request)) {
        return {UnauthorisedPage(), {}};
    }
    if (match == nullptr) {
        return {NotFoundPage(request), {}};
    }
    // When a route has several kinds of answer set, takeOver comes before the handler and the
    // handler before the scripted replies.
    if (match->route.takeOver) {
        return {Reply{}, match->route.takeOver};
    }
    if (match->route.handler) {
        return {match->route.handler(request, state_), {}};
    }
    if (match->route.replies.empty()) {
        return {Reply::Text(500, "route without a reply\r\n"), {}};
    }
    // Only an authorised request takes its step of the sequence.
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<Reply>& seq = match->route.replies;
    // With the replies A, B and C, a route that does not cycle answers A, B, C, C and so on, since
    // the index is held at the last one. A cycling route goes back to A, because next is set to 0
    // once it reaches 3.
    Reply scripted = seq[std::min(match->next, seq.size() - 1)];
    ++match->next;
    if (match->route.cycle && match->next >= seq.size()) {
        match->next = 0;
    }
    return {std::move(scripted), {}};
}

// Writes one reply segment by segment and returns true when Serve must end the connection.
bool Camera::SendReply(Connection& connection, const Reply& reply, bool requestWantsClose) {
    const bool closing = requestWantsClose || ClosesConnection(reply);
    std::vector<WireSegment> segments = Serialise(reply, closing);
    // The budget is the number of bytes that may go out. With closeAfter at 10 and segments of 6
    // and 8 bytes, the first goes whole, the second is cut to 4 and the rest is skipped, pauses
    // included. A reset without closeAfter sends nothing at all.
    size_t budget = reply.closeAfter.value_or(reply.reset ? 0 : SIZE_MAX);
    for (WireSegment& segment : segments) {
        if (budget == 0) {
            break;
        }
        // A false result from Pause or Send means that the connection fails or the listener stops,
        // so Serve has to leave its loop.
        if (!connection.Pause(segment.pauseBeforeMs)) {
            return true;
        }
        if (segment.bytes.size() > budget) {
            segment.bytes.resize(budget);
        }
        budget -= segment.bytes.size();
        if (!connection.Send(segment.bytes)) {
            return true;
        }
    }
    if (reply.reset) {
        connection.Reset();
    }
    return closing;
}

// One connection of the HTTP port: read requests, log each, answer them
// (or not, in the silent mode) until the peer or the camera ends it.
void Camera::Serve(Connection& connection) {
    for (;;) {
        // Bytes received but not yet parsed live in the connection, so several requests that
        // arrive together are answered one after another without a new Receive.
        std::string& pending = connection.pending();
        // Empty lines before a request are no part of it: kept as stray.
        size_t blanks = 0;
        while (blanks < pending.size() && (pending[blanks] == '\r' || pending[blanks] == '\n')) {
            ++blanks;
        }
        if (blanks > 0) {
            log_.AddStray(connection.id(), pending.substr(0, blanks));
            pending.erase(0, blanks);
        }
        Request request;
        size_t consumed = 0;
        std::string error;
        const ParseResult parsed = ParseRequest(pending, request, consumed, error);
        if (parsed == ParseResult::NeedMore) {
            // The request is incomplete, so more bytes are read and parsing starts again from the
            // beginning of pending. At the end of the connection an unfinished request is logged
            // as stray.
            if (connection.Receive() <= 0) {
                if (!pending.empty()) {
                    log_.AddStray(connection.id(), pending);
                }
                return;
            }
            continue;
        }
        // After a malformed request the start of the next one is unknown, so the connection is
        // closed behind the 400.
        if (parsed == ParseResult::Bad) {
            log_.AddStray(connection.id(), pending);
            Reply bad = Reply::Text(400, error + "\r\n");
            bad.framing = Framing::Close;
            SendReply(connection, bad, true);
            return;
        }
        pending.erase(0, consumed);
        request.connection = connection.id();
        request.peer = connection.peer();
        log_.Add(request);
        // The request is already logged but takes no chaos draw and no step of a reply sequence.
        if (mode_.load() == Mode::Silent) {
            continue;  // read on, answer nothing
        }
        std::shared_ptr<Chaos> chaos;
        // The pointers are copied under the lock and used outside it. Decide locks mutex_ itself,
        // and a std::mutex must not be locked twice by one thread.
        std::shared_ptr<const ReplyFilter> filter;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            chaos = chaos_;
            filter = filter_;
        }
        Decision decision;
        const Chaos::Draw draw = chaos ? chaos->Next(request) : Chaos::Draw{};
        // Only the Route answer reaches Decide. The other answers skip authorisation and leave
        // reply sequences where they are.
        switch (draw.answer) {
            case ChaosAnswer::Route:
                decision = Decide(request);
                break;
            case ChaosAnswer::Silence:
                // Read on (and drop) until the client gives up.
                while (connection.Receive() > 0) {
                    connection.pending().clear();
                }
                return;
            case ChaosAnswer::Reset:
                connection.Reset();
                return;
            default:
                decision.reply = draw.reply;
                break;
        }
        // The function now owns the talk with the client; the reply filter is not applied and the
        // connection ends when it returns.
        if (decision.takeOver) {
            decision.takeOver(connection, request);
            return;
        }
        // The filter sees the replies of the chaos layer and the 401 and 404 pages too, but not
        // the 400 for a malformed request.
        if (filter != nullptr) {
            decision.reply = (*filter)(request, std::move(decision.reply));
        }
        if (SendReply(connection, decision.reply, request.WantsClose())) {
            // Bytes sent after the last answered request will not be parsed any more, so they are
            // kept as stray.
            if (!connection.pending().empty()) {
                log_.AddStray(connection.id(), connection.pending());
            }
            return;
        }
    }
}

}  // namespace camsim

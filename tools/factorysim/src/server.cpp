// The simulated factory server (see factorysim/server.h).
#include "factorysim/server.h"

namespace factorysim {

namespace {

constexpr char kNotFoundPage[] =
    "<html>\r\n<head><title>404 Not Found</title></head>\r\n"
    "<body>\r\n<h1>Not Found</h1>\r\n<p>The requested URL was not found on this server.</p>\r\n"
    "</body>\r\n</html>\r\n";

constexpr char kNotAllowedPage[] =
    "<html>\r\n<head><title>405 Method Not Allowed</title></head>\r\n"
    "<body>\r\n<h1>Method Not Allowed</h1>\r\n</body>\r\n</html>\r\n";

// compare limits itself to the text's own length, so a text shorter than head is unequal rather
// than an error.
bool StartsWith(const std::string& text, std::string_view head) {
    return text.compare(0, head.size(), head) == 0;
}

// The request's path without the leading "/" and without the query.
std::string RoutePath(const camsim::Request& request) {
    // Without a query, find gives npos and substr keeps the whole target. No percent-decoding
    // happens, so an encoded path does not match its plain key.
    std::string path = request.target.substr(0, request.target.find('?'));
    if (!path.empty() && path[0] == '/') {
        path.erase(0, 1);
    }
    return path;
}

// The operations whose method the station's flow fixes: asked with another
// method they get 405, as a server that routes by method answers, never the
// stateful or the generic acceptance.
const char* FixedMethod(const std::string& path) {
    static const std::pair<const char*, const char*> kMethods[] = {
        {"ProductionApi/distributeWmac", "POST"},
        {"ProductionApi/wmacBurnNotify", "POST"},
        {"OldProductionApi/getFuselageMarkSn", "GET"},
        {"ProductionApi/recordPrinterLogo", "GET"},
        {"ProductionApi/login", "GET"},
        {"ProductionApi/getUid", "GET"},
        {"ProductionApi/getUidBySn", "GET"},
        {"ProductionApi/getProcess", "GET"},
        {"ProductionApi/getProductModelBySn", "GET"},
        {"OldProductionApi/uploadIccidDeviceId", "GET"},
    };
    // Names are compared whole. A path that is not in the table gives nullptr, which leaves its
    // method unchecked.
    for (const auto& [name, method] : kMethods) {
        if (path == name) {
            return method;
        }
    }
    return nullptr;
}

// The HTTP status is 200 even for a refusal; the station has to read the result from ack in the
// body.
camsim::Reply Json(const std::string& body) {
    return camsim::Reply::Json(body, 200);
}

// A scripted text goes out as it is: JSON escapes are the script's business.
std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

// Starts after the first question mark, and a target without one gives no pairs.
QueryPairs DecodeQuery(std::string_view target) {
    const size_t mark = target.find('?');
    return mark == std::string_view::npos ? QueryPairs{}
                                          : camsim::DecodeForm(target.substr(mark + 1));
}

// The first match wins. A missing name and an empty value both come back as an empty text.
std::string Record::Value(std::string_view name) const {
    for (const auto& [key, value] : values) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

// One catch-all route sends the requests to Answer_. The handler holds this, so the server must
// stay at its address while camera_ can call it.
Server::Server() {
    camera_.AddRoute(camsim::Route::CatchAll(
        [this](const camsim::Request& request, camsim::CameraState&) { return Answer_(request); }));
}

// Stops camera_ before the members that Answer_ uses are destroyed.
Server::~Server() {
    Stop();
}

// Returns 0 on success; the main program passes other values to strerror.
int Server::Start(const std::string& address, uint16_t port) {
    return camera_.Start(address, port);
}

void Server::Stop() {
    camera_.Stop();
}

uint16_t Server::Port() const {
    return camera_.Port();
}

std::string Server::Address() const {
    return camera_.Address();
}

void Server::Script(const std::string& method, const std::string& path,
                    std::vector<Answer> answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string key = path;
    if (!key.empty() && key[0] == '/') {
        key.erase(0, 1);
    }
    auto& list = scripts_[key];
    // There is one script per method and path. Replacing one restarts it at its first answer and
    // moves it to the end of the list, which matters because Answer_ takes the first script that
    // fits.
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->method == method) {
            list.erase(it);
            break;
        }
    }
    list.push_back({method, std::move(answers), 0});
}

void Server::ClearScripts() {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_.clear();
}

void Server::SetSilent(bool silent) {
    camera_.SetMode(silent ? camsim::Mode::Silent : camsim::Mode::Normal);
}

// Adds to the pool and leaves poolNext_ alone, so a used-up pool goes on with the new entries:
// after two of two are handed out, a third added later is the next one given.
void Server::AddWmacPool(const std::string& batch, std::vector<std::string> macs) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& pool = pools_[batch];
    pool.insert(pool.end(), macs.begin(), macs.end());
}

void Server::AddFuselageSerials(std::vector<std::string> serials) {
    std::lock_guard<std::mutex> lock(mutex_);
    serials_.insert(serials_.end(), serials.begin(), serials.end());
    // Set even for an empty list, which turns the generic acceptance of getFuselageMarkSn into a
    // refusal.
    serialsGiven_ = true;
}

std::vector<Record> Server::BurnNotices() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return burnNotices_;
}

std::vector<Record> Server::PrinterLogos() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return printerLogos_;
}

void Server::AcceptLogin(const std::string& userId, const std::string& positionId) {
    std::lock_guard<std::mutex> lock(mutex_);
    acceptedLogins_.emplace_back(userId, positionId);
}

std::vector<Server::LoginRecord> Server::Logins() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return logins_;
}

// Handles the operations that keep state, and returns false for a path it leaves to the generic
// answer. It must be called with mutex_ held, as Answer_ does, since it changes the pools and
// lists without locking.
bool Server::AnswerStateful(const std::string& path, const camsim::Request& request,
                            camsim::Reply& reply) {
    Record record{request.method, path, DecodeQuery(request.target)};
    // A form body carries values too (POST operations).
    if (!request.body.empty()) {
        // The added question mark lets DecodeQuery read the body as a form, whatever its
        // Content-Type. Body values go after the query's, so Value prefers the query when both
        // carry a name.
        const QueryPairs form = DecodeQuery("?" + request.body);
        record.values.insert(record.values.end(), form.begin(), form.end());
    }
    if (path == "ProductionApi/distributeWmac") {
        const std::string batch = record.Value("batch_num");
        auto pool = pools_.find(batch);
        size_t& next = poolNext_[batch];
        // An unknown batch and a used-up one get the same refusal. The position moves only when an
        // entry is handed out.
        if (pool == pools_.end() || next >= pool->second.size()) {
            reply = Json("{\"ack\":\"530\"}");
        } else {
            reply = Json("{\"ack\":\"200\",\"data\":{\"wmac\":" + JsonText(pool->second[next++]) +
                         "}}");
        }
        return true;
    }
    if (path == "ProductionApi/login" && request.method == "GET") {
        LoginRecord login;
        login.method = request.method;
        login.userId = record.Value("user_id");
        login.positionId = record.Value("position_id");
        login.host = request.HeaderValue("Host").value_or("");
        login.authorization = request.HeaderValue("Authorization").value_or("");
        // With no accepted pairs each login is refused. Both parts must come from the same pair:
        // with 7/12 and 8/13 accepted, 7/13 fails.
        for (const auto& pair : acceptedLogins_) {
            login.accepted =
                login.accepted || (pair.first == login.userId && pair.second == login.positionId);
        }
        reply = Json(login.accepted ? "{\"ack\":\"200\",\"data\":{}}"
                                    : "{\"ack\":\"401\",\"msg\":\"login refused\"}");
        // Refused logins are kept as well, told apart by accepted.
        logins_.push_back(std::move(login));
        return true;
    }
    if (path == "ProductionApi/wmacBurnNotify") {
        burnNotices_.push_back(std::move(record));
        reply = Json("{\"ack\":\"200\",\"data\":{}}");
        return true;
    }
    if (path == "ProductionApi/recordPrinterLogo") {
        printerLogos_.push_back(std::move(record));
        reply = Json("{\"ack\":\"200\",\"data\":{}}");
        return true;
    }
    if (path == "OldProductionApi/getFuselageMarkSn" && serialsGiven_) {
        if (serialNext_ >= serials_.size()) {
            reply = Json("{\"ack\":\"530\"}");
        } else {
            reply = Json("{\"ack\":\"200\",\"data\":{\"sn\":" + JsonText(serials_[serialNext_++]) +
                         "}}");
        }
        return true;
    }
    return false;
}

// The order of the checks decides who answers: a script, the fixed-method refusal, record mode,
// the units, the stateful operations, then the generic acceptance or 404. A script can thus answer
// a method that would otherwise get 405. In record mode recordPrinterLogo is counted by
// AnswerUploadRecord and does not reach PrinterLogos.
camsim::Reply Server::Answer_(const camsim::Request& request) {
    const std::string path = RoutePath(request);
    // Held for the whole answer, so the helpers called below must not lock mutex_ again. Delays
    // are only noted in the reply, not slept through here.
    std::lock_guard<std::mutex> lock(mutex_);
    auto scripted = scripts_.find(path);
    if (scripted != scripts_.end()) {
        for (Script_& script : scripted->second) {
            if (!script.method.empty() && script.method != request.method) {
                continue;
            }
            // An empty script ends the search, so later scripts for the path are not tried and the
            // built-in answers take over. The check also keeps size() - 1 below from wrapping
            // around.
            if (script.answers.empty()) {
                break;
            }
            // The last answer repeats once the script has run through. With two answers, next goes
            // 0, 1, 2 and then stays at 2, which gives answers 0, 1, 1 and 1 again.
            const Answer& a = script.answers[std::min(script.next, script.answers.size() - 1)];
            if (script.next < script.answers.size()) {
                ++script.next;
            }
            camsim::Reply reply = camsim::Reply::Text(a.status, a.body, a.contentType);
            reply.delayMs = a.delayMs;
            if (a.close || a.reset) {
                // Both faults set closeAfter to 0; only reset also sets the reset flag, so a reply
                // with both counts as a reset.
                reply.closeAfter = 0;
                reply.reset = a.reset;
            }
            return reply;
        }
    }
    if (const char* method = FixedMethod(path); method != nullptr && request.method != method) {
        camsim::Reply refused = camsim::Reply::Text(405, kNotAllowedPage, "text/html");
        refused.headers.push_back(camsim::Header{"Allow", method});
        return refused;
    }
    camsim::Reply reply;
    if (AnswerUploadRecord(path, request, reply)) {
        return reply;
    }
    if (AnswerUnit(path, request, reply)) {
        return reply;
    }
    if (AnswerStateful(path, request, reply)) {
        return reply;
    }
    // An operation under these two prefixes that nothing above has claimed is accepted with empty
    // data, whatever it carried. Other paths get the 404 page.
    if (StartsWith(path, "ProductionApi/") || StartsWith(path, "OldProductionApi/")) {
        return Json("{\"ack\":\"200\",\"data\":{}}");
    }
    return camsim::Reply::Text(404, kNotFoundPage, "text/html");
}

}  // namespace factorysim

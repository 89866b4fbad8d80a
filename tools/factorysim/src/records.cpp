// The record mode of the simulated factory server (see factorysim/server.h):
// what the durability tests count.
#include <algorithm>

#include "factorysim/server.h"

namespace factorysim {

namespace {

// Passing 0 as the start makes rfind a prefix test, so ProductionApi/recordPrinterLogo matches and
// OldProductionApi/record does not.
bool IsRecordOperation(const std::string& path) {
    return path.rfind("ProductionApi/record", 0) == 0 || path == "ProductionApi/burnNotity";
}

}  // namespace

void Server::SetRecordMode(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    recordMode_ = on;
}

// The key loses one leading slash because Answer_ looks paths up without it. Setting a pattern
// also restarts its count, so the next call gets the first entry.
void Server::SetAcceptPattern(const std::string& path, std::vector<bool> pattern) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string key = path;
    if (!key.empty() && key[0] == '/') {
        key.erase(0, 1);
    }
    patterns_[key] = std::move(pattern);
    calls_[key] = 0;
}

void Server::SetRecordDelay(int delayMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    recordDelayMs_ = delayMs;
}

std::vector<Server::UploadRecord> Server::UploadRecords() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<UploadRecord> list;
    for (const auto& [key, record] : records_) {
        list.push_back(record);
    }
    return list;
}

std::vector<Server::HeaderPresence> Server::Presence() {
    std::vector<HeaderPresence> list;
    for (const camsim::Request& r : Log().Snapshot()) {
        list.push_back(
            {r.target, r.HeaderCount("Authorization") != 0, r.HeaderCount("Content-Type") != 0});
    }
    return list;
}

// Called with mutex_ held.
bool Server::AnswerUploadRecord(const std::string& path, const camsim::Request& request,
                                camsim::Reply& reply) {
    if (!recordMode_ || !IsRecordOperation(path)) {
        return false;
    }
    std::string serial;
    for (const auto& [name, value] : DecodeQuery(request.target)) {
        // The last sn in the query wins, and a request without one is counted under the empty
        // serial.
        if (name == "sn") {
            serial = value;
        }
    }
    bool accept = true;
    const auto pattern = patterns_.find(path);
    if (pattern != patterns_.end() && !pattern->second.empty()) {
        // The count belongs to the path, not to the serial, and the pattern repeats: {false, true}
        // refuses call 0, accepts call 1 and refuses call 2. A path with no pattern, or an empty
        // one, accepts.
        size_t& call = calls_[path];
        accept = pattern->second[call % pattern->second.size()];
        ++call;
    }
    // A refused request also replaces the stored target and body, so these show the latest
    // attempt.
    UploadRecord& record = records_[{path, serial}];
    record.path = path;
    record.serial = serial;
    record.target = request.target;
    record.body = request.body;
    ++record.received;
    if (accept) {
        ++record.accepted;
        // Only accepted bytes are remembered, so a retry after a refusal is no repeat. The same
        // request refused, accepted and accepted again adds 3 to received, 2 to accepted and 1 to
        // repeats.
        auto& seen = acceptedBytes_[{path, serial}];
        const std::string bytes = request.target + "\n" + request.body;
        if (std::find(seen.begin(), seen.end(), bytes) != seen.end()) {
            ++record.repeats;
        } else {
            seen.push_back(bytes);
        }
    }
    reply =
        camsim::Reply::Json(accept ? "{\"ack\":\"200\",\"data\":{}}" : "{\"ack\":\"530\"}", 200);
    reply.delayMs = recordDelayMs_;
    return true;
}

}  // namespace factorysim

// The platform simulator as a test peer (platformsim_peer.h).
#include "platformsim_peer.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "qvtest/files.h"

namespace platformtest {
namespace {

std::string Text(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsString(item) ? item->valuestring : "";
}

// Reads an array of [name, value] pairs. Order and repeated names are kept; a pair with a part
// that is not a text is dropped, and a missing member gives an empty list.
std::vector<std::pair<std::string, std::string>> Pairs(const cJSON* object, const char* name) {
    std::vector<std::pair<std::string, std::string>> out;
    const cJSON* pair = nullptr;
    cJSON_ArrayForEach(pair, cJSON_GetObjectItemCaseSensitive(object, name)) {
        const cJSON* a = cJSON_GetArrayItem(pair, 0);
        const cJSON* b = cJSON_GetArrayItem(pair, 1);
        if (cJSON_IsString(a) && cJSON_IsString(b)) {
            out.emplace_back(a->valuestring, b->valuestring);
        }
    }
    return out;
}

// The log holds the bytes as latin-1 code points; give them back as bytes.
std::string Bytes(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // C2 and C3 are the lead bytes of U+0080 to U+00FF in UTF-8. Byte E9 stands in the log as
        // C3 A9: (C3 & 03) << 6 gives C0, A9 & 3F gives 29, together E9 again. ASCII passes
        // through unchanged.
        if (c >= 0xC2 && c <= 0xC3 && i + 1 < utf8.size()) {
            out.push_back(static_cast<char>(((c & 0x03) << 6) | (utf8[++i] & 0x3F)));
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace

// Returns the first field of that exact name; the marker text for a missing field keeps it apart
// from one sent empty.
std::string SimRequest::Field(std::string_view name) const {
    for (const auto& [k, v] : fields) {
        if (k == name) {
            return v;
        }
    }
    return "<missing>";
}

bool SimRequest::HasHeader(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        // The sizes are compared first because std::equal reads name for the length of k and would
        // run past a shorter one.
        if (k.size() == name.size() &&
            std::equal(k.begin(), k.end(), name.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
            return true;
        }
    }
    return false;
}

PlatformSim::PlatformSim(const std::string& folder) : folder_(folder) {
    if (!qvtest::MakeTestCerts(folder_, certs_, error_)) {
        return;
    }
    // The scenario has to exist before the child starts with its path; {} means no scripted
    // routes.
    Script("{}");
    child_ = std::make_unique<qvtest::Child>(std::vector<std::string>{
        "python3", QV_PLATFORMSIM, "--scenario", folder_ + "/scenario.json", "--cert",
        certs_.serverCert, "--key", certs_.serverKey, "--sign-key", kSignKey, "--log",
        folder_ + "/requests.jsonl"});
    // Waits for the child's first line, which tells the ports it listens on. No line, or one of
    // another form, sets error_ and leaves the ports unassigned.
    std::optional<std::string> line = child_->ReadLine();
    int http = 0, https = 0;
    if (!line || std::sscanf(line->c_str(), "LISTEN http=%d https=%d", &http, &https) != 2) {
        error_ = "platformsim did not start";
        return;
    }
    httpPort_ = static_cast<uint16_t>(http);
    httpsPort_ = static_cast<uint16_t>(https);
}

PlatformSim::~PlatformSim() = default;  // the child is killed and reaped

void PlatformSim::Script(std::string_view routesJson) {
    qvtest::WriteFile(folder_ + "/scenario.json",
                      std::string("{\"routes\": ") + std::string(routesJson) + "}");
}

void PlatformSim::ClearLog() {
    // The child keeps running, so this relies on it opening the log by name for each entry; a
    // handle kept open would go on writing to the removed file.
    std::remove((folder_ + "/requests.jsonl").c_str());
}

std::vector<SimRequest> PlatformSim::Requests() const {
    std::vector<SimRequest> out;
    // A log file that does not exist, as after ClearLog, reads as no requests.
    std::istringstream lines(qvtest::ReadFile(folder_ + "/requests.jsonl").value_or(""));
    for (std::string line; std::getline(lines, line);) {
        cJSON* json = cJSON_Parse(line.c_str());
        if (json == nullptr) {
            continue;
        }
        SimRequest r;
        r.listener = Text(json, "listener");
        r.requestLine = Bytes(Text(json, "requestLine"));
        r.target = Bytes(Text(json, "target"));
        r.head = Bytes(Text(json, "head"));
        r.body = Bytes(Text(json, "body"));
        for (auto& [k, v] : Pairs(json, "headers")) {
            r.headers.emplace_back(Bytes(k), Bytes(v));
        }
        for (auto& [k, v] : Pairs(json, "fields")) {
            r.fields.emplace_back(Bytes(k), Bytes(v));
        }
        const cJSON* sign = cJSON_GetObjectItemCaseSensitive(json, "signOk");
        r.signOk = cJSON_IsBool(sign) ? (cJSON_IsTrue(sign) ? 1 : 0) : -1;
        const cJSON* ids = cJSON_GetObjectItemCaseSensitive(json, "ids");
        if (cJSON_IsArray(ids)) {
            // An empty array is still valid, so idsValid tells it from a missing member. An id of
            // another type keeps its place as a marker text, so positions and the count stay
            // right.
            r.idsValid = true;
            const cJSON* id = nullptr;
            cJSON_ArrayForEach(id, ids) {
                r.ids.push_back(cJSON_IsString(id) ? Bytes(id->valuestring) : "<not a string>");
            }
        }
        out.push_back(std::move(r));
        cJSON_Delete(json);
    }
    return out;
}

}  // namespace platformtest

// The camera's production record (see camsim/productionrecord.h).
#include "camsim/productionrecord.h"

#include <cjson/cJSON.h>

namespace camsim {

namespace {

// Keeps the production record as raw JSON texts among the camera's state values, each under this
// prefix plus its member name. A GET on the record's path joins the members into one object, and a
// PUT on a path one level below stores one member. Since bodies are joined without being parsed
// again, what is stored must already be valid JSON.
constexpr char kMemberPrefix[] = "production.";

bool ParsesAsJson(const std::string& text) {
    cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
    cJSON_Delete(root);
    return root != nullptr;
}

std::string RecordDocument(const CameraState& state) {
    std::string document = "{";
    for (const auto& [name, body] : ProductionRecordMembers(state)) {
        // Anything beyond the opening brace means a member came before, so a comma is due. Two
        // members give {"a":1,"b":2}, none gives {}.
        if (document.size() > 1) {
            document += ',';
        }
        // The name is printed through cJSON to get its quotes and escapes; the body goes in as it
        // was stored.
        cJSON* key = cJSON_CreateString(name.c_str());
        char* printed = cJSON_PrintUnformatted(key);
        document += printed;
        cJSON_free(printed);
        cJSON_Delete(key);
        document += ':';
        document += body;
    }
    return document + "}";
}

}  // namespace

// Stores json unchecked, replacing an earlier value of that name; the PUT handler tests the body
// before it calls this.
void SetProductionRecordMember(CameraState& state, const std::string& name,
                               const std::string& json) {
    state.Update([&](StateData& d) { d.values[kMemberPrefix + name] = json; });
}

std::map<std::string, std::string> ProductionRecordMembers(const CameraState& state) {
    std::map<std::string, std::string> members;
    const std::string prefix = kMemberPrefix;
    state.Read([&](const StateData& d) {
        // The values are sorted by key, so those sharing the prefix lie together: the walk starts
        // at the first and stops at the first key without it.
        for (auto it = d.values.lower_bound(prefix);
             it != d.values.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
            members[it->first.substr(prefix.size())] = it->second;
        }
    });
    return members;
}

void AddProductionRecord(Camera& camera) {
    Route route;
    route.path = kProductionRecordPath;
    route.prefix = true;
    route.query = QueryMatch::Ignore;
    route.handler = [](const Request& request, CameraState& state) {
        std::string path = request.target.substr(0, request.target.find('?'));
        if (path.empty() || path[0] != '/') {
            path.insert(0, "/");
        }
        const std::string base = kProductionRecordPath;
        // The route has already matched the base path, so only the length is compared here. A PUT
        // to the base plus "/mac" leaves "/mac" and stores member "mac"; an empty name or a second
        // slash falls through to the 405.
        const std::string rest = path.size() > base.size() ? path.substr(base.size()) : "";
        if (request.method == "GET" && (rest.empty() || rest == "/")) {
            return Reply::Json(RecordDocument(state));
        }
        if (request.method == "PUT" && rest.size() > 1 && rest[0] == '/' &&
            rest.find('/', 1) == std::string::npos) {
            if (!ParsesAsJson(request.body)) {
                return Reply::Json("{\"statusCode\":-1,\"statusMessage\":\"bad json\"}", 400);
            }
            SetProductionRecordMember(state, rest.substr(1), request.body);
            return Reply::Json(kDefaultPutResult);
        }
        return Reply::Text(405, "method not allowed\r\n");
    };
    camera.AddRoute(std::move(route));
}

}  // namespace camsim

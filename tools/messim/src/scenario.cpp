// MES scenarios (see messim/scenario.h and examples/README.md).
#include "messim/scenario.h"

#include <cjson/cJSON.h>

#include <array>
#include <memory>

namespace messim {

namespace {

// Turns a JSON scenario into settings on a Server and a Place. ApplyScenario reads and checks the
// whole text into local copies first and touches the server and place only once nothing can fail
// any more, so a rejected scenario changes neither. ReadAnswer fills one scripted reply, and Text
// reads strings for both, giving "" for a missing or non-string member.
struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};

std::string Text(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsString(item) ? item->valuestring : "";
}

bool ReadAnswer(const cJSON* item, Answer& answer, std::string& error) {
    if (!cJSON_IsObject(item)) {
        error = "a reply must be an object";
        return false;
    }
    // A missing status keeps the default 200, while one of the wrong type rejects the whole
    // scenario.
    if (const cJSON* status = cJSON_GetObjectItemCaseSensitive(item, "status")) {
        if (!cJSON_IsNumber(status)) {
            error = "status must be a number";
            return false;
        }
        answer.status = status->valueint;
    }
    // Tested for presence first, because Text alone would replace the default "PASS" with "" when
    // res is absent.
    if (cJSON_GetObjectItemCaseSensitive(item, "res") != nullptr) {
        answer.res = Text(item, "res");
    }
    answer.msg = Text(item, "msg");
    answer.raw = Text(item, "body");
    if (const cJSON* delay = cJSON_GetObjectItemCaseSensitive(item, "delayMs")) {
        answer.delayMs = cJSON_IsNumber(delay) ? delay->valueint : 0;
    }
    answer.close = Text(item, "fault") == "close";
    return true;
}

}  // namespace

bool ApplyScenario(std::string_view text, Server& server, Place& place, std::string& error) {
    // The view need not end in a NUL, so the length is passed along.
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_ParseWithLength(text.data(), text.size()));
    if (root == nullptr || !cJSON_IsObject(root.get())) {
        error = "the scenario is not a JSON object";
        return false;
    }
    // Starts from the caller's values, so a missing address or port keeps what was there.
    Place next = place;
    if (cJSON_GetObjectItemCaseSensitive(root.get(), "address") != nullptr) {
        next.address = Text(root.get(), "address");
        if (next.address.rfind("127.", 0) != 0) {
            error = "address must be a loopback address";
            return false;
        }
    }
    if (const cJSON* port = cJSON_GetObjectItemCaseSensitive(root.get(), "port")) {
        // Checked before the cast to 16 bits, which would turn 70000 into 4464.
        if (!cJSON_IsNumber(port) || port->valueint < 0 || port->valueint > 65535) {
            error = "port must be 0 to 65535";
            return false;
        }
        next.port = static_cast<uint16_t>(port->valueint);
    }
    std::vector<std::pair<std::string, std::vector<Answer>>> scripts;
    std::vector<std::array<std::string, 3>> accepted;
    const cJSON* actions = cJSON_GetObjectItemCaseSensitive(root.get(), "actions");
    if (actions != nullptr && !cJSON_IsObject(actions)) {
        error = "actions must be an object";
        return false;
    }
    const cJSON* action = nullptr;
    // The loop also walks the members of an object, with action->string as the action's name. A
    // null actions simply gives no rounds.
    cJSON_ArrayForEach(action, actions) {
        const cJSON* replies = cJSON_GetObjectItemCaseSensitive(action, "replies");
        // An empty replies list is still passed to Script; the server then skips it and goes on to
        // the table or the default answer.
        if (replies != nullptr) {
            std::vector<Answer> answers;
            const cJSON* reply = nullptr;
            cJSON_ArrayForEach(reply, replies) {
                Answer answer;
                if (!ReadAnswer(reply, answer, error)) {
                    return false;
                }
                answers.push_back(answer);
            }
            scripts.emplace_back(action->string, std::move(answers));
        }
        const cJSON* pair = nullptr;
        // Only a listed pair creates a table, so an empty accept list leaves the action without
        // one and does not refuse every pair.
        cJSON_ArrayForEach(pair, cJSON_GetObjectItemCaseSensitive(action, "accept")) {
            accepted.push_back({action->string, Text(pair, "sn"), Text(pair, "station")});
        }
    }
    place = next;
    if (cJSON_GetObjectItemCaseSensitive(root.get(), "path") != nullptr) {
        server.SetPath(Text(root.get(), "path"));
    }
    // Script replaces earlier replies for the same name, whereas Accept below adds to the pairs
    // already there.
    for (auto& [name, answers] : scripts) {
        server.Script(name, std::move(answers));
    }
    for (const auto& [name, sn, station] : accepted) {
        server.Accept(name, sn, station);
    }
    return true;
}

}  // namespace messim

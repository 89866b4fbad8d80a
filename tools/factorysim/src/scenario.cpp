// A factory server from a JSON scenario (see factorysim/scenario.h and
// examples/README.md).
#include "factorysim/scenario.h"

#include <cjson/cJSON.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace factorysim {

namespace {

// Frees the whole tree on each early return of ApplyScenario. The valuestring pointers belong to
// that tree, so texts are copied into std::string before it goes.
struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};

// Holds a parsed route until the whole scenario has been read, and only then is it handed to
// Server::Script. An empty method stands for any method.
struct ScriptEntry {
    std::string method;
    std::string path;
    std::vector<Answer> answers;
};

// The result is false in each case, so a reader can set the message and leave in one return
// statement.
bool Fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

// Appends to out and does not clear it first. After a failure out may hold the items before the
// bad one, so callers must drop it.
bool ReadTexts(const cJSON* array, std::vector<std::string>& out, const char* what,
               std::string& error) {
    if (!cJSON_IsArray(array)) {
        return Fail(error, std::string(what) + " must be an array of texts");
    }
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, array) {
        if (!cJSON_IsString(item)) {
            return Fail(error, std::string(what) + " must be an array of texts");
        }
        out.emplace_back(item->valuestring);
    }
    return true;
}

// A missing member counts as success and leaves out as it was, which is how the caller's default
// survives. Both bounds are inclusive. A member that is present but not a number, JSON null
// included, is an error.
bool ReadInt(const cJSON* object, const char* name, int low, int high, int& out,
             std::string& error) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    if (item == nullptr) {
        return true;
    }
    // The range is tested on the double, before the integer is used. A fraction inside the range
    // passes and is cut: a status of 200.7 becomes 200.
    if (!cJSON_IsNumber(item) || item->valuedouble < low || item->valuedouble > high) {
        return Fail(error, std::string(name) + " must be a number from " + std::to_string(low) +
                               " to " + std::to_string(high));
    }
    out = item->valueint;
    return true;
}

// Fills only the members the reply names, so the others keep the defaults of Answer. On failure a
// may be partly filled, and the caller throws it away.
bool ReadAnswer(const cJSON* item, Answer& a, std::string& error) {
    if (!cJSON_IsObject(item)) {
        return Fail(error, "each reply must be an object");
    }
    if (!ReadInt(item, "status", 100, 999, a.status, error) ||
        !ReadInt(item, "delayMs", 0, 600000, a.delayMs, error)) {
        return false;
    }
    const cJSON* body = cJSON_GetObjectItemCaseSensitive(item, "body");
    const cJSON* json = cJSON_GetObjectItemCaseSensitive(item, "json");
    if (body != nullptr && json != nullptr) {
        return Fail(error, "a reply has either body or json");
    }
    if (body != nullptr) {
        if (!cJSON_IsString(body)) {
            return Fail(error, "body must be a text");
        }
        a.body = body->valuestring;
    } else if (json != nullptr) {
        // The printed text is allocated by cJSON and must go back through cJSON_free once it is
        // copied; a null result gives an empty body. The json form fills only the body, so
        // contentType keeps its default unless the reply names one.
        char* printed = cJSON_PrintUnformatted(json);
        a.body = printed != nullptr ? printed : "";
        cJSON_free(printed);
    }
    const cJSON* type = cJSON_GetObjectItemCaseSensitive(item, "contentType");
    if (type != nullptr) {
        if (!cJSON_IsString(type)) {
            return Fail(error, "contentType must be a text");
        }
        a.contentType = type->valuestring;
    }
    const cJSON* fault = cJSON_GetObjectItemCaseSensitive(item, "fault");
    if (fault != nullptr) {
        // A fault that is not a text becomes an empty name here and so ends in the same error as
        // an unknown name.
        const std::string name = cJSON_IsString(fault) ? fault->valuestring : "";
        if (name == "close") {
            a.close = true;
        } else if (name == "reset") {
            a.reset = true;
        } else {
            return Fail(error, "fault must be \"close\" or \"reset\"");
        }
    }
    return true;
}

}  // namespace

// Works in two phases: it first reads and checks the JSON into local variables, then hands them to
// the server. A mistake in the JSON is therefore reported before the server has been touched. On
// failure error holds the message and place is unchanged.
bool ApplyScenario(std::string_view text, Server& server, Place& place, std::string& error) {
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_ParseWithLength(text.data(), text.size()));
    // A text that does not parse gives a null root, which cJSON_IsObject also rejects, so both
    // cases share this message.
    if (!cJSON_IsObject(root.get())) {
        return Fail(error, "the scenario is not a JSON object");
    }
    // Changes go to a copy that starts from the caller's place, so a scenario without address or
    // port keeps the caller's values.
    Place newPlace = place;
    const cJSON* address = cJSON_GetObjectItemCaseSensitive(root.get(), "address");
    if (address != nullptr) {
        if (!cJSON_IsString(address)) {
            return Fail(error, "address must be a text");
        }
        newPlace.address = address->valuestring;
        // This is a test on the text, so a host name such as localhost is refused. The main
        // program applies the same test to --address, which replaces this value later.
        if (newPlace.address.rfind("127.", 0) != 0) {
            return Fail(error, "address must be a loopback address (127.0.0.0/8)");
        }
    }
    int port = newPlace.port;
    if (!ReadInt(root.get(), "port", 0, 65535, port, error)) {
        return false;
    }
    // The cast loses nothing: the value is either the old 16-bit port or one that ReadInt held to
    // 0 to 65535.
    newPlace.port = static_cast<uint16_t>(port);

    std::vector<ScriptEntry> scripts;
    const cJSON* routes = cJSON_GetObjectItemCaseSensitive(root.get(), "routes");
    if (routes != nullptr) {
        if (!cJSON_IsArray(routes)) {
            return Fail(error, "routes must be an array");
        }
        const cJSON* route = nullptr;
        cJSON_ArrayForEach(route, routes) {
            ScriptEntry entry;
            const cJSON* method = cJSON_GetObjectItemCaseSensitive(route, "method");
            const cJSON* path = cJSON_GetObjectItemCaseSensitive(route, "path");
            const cJSON* replies = cJSON_GetObjectItemCaseSensitive(route, "replies");
            // A route that is not an object has no path member, so it fails here too. An empty
            // replies array passes; Answer_ then treats the path as if it had no script.
            if (!cJSON_IsString(path) || (method != nullptr && !cJSON_IsString(method)) ||
                !cJSON_IsArray(replies)) {
                return Fail(error, "a route needs a path text, a replies array, a method text");
            }
            entry.method = method != nullptr ? method->valuestring : "";
            entry.path = path->valuestring;
            const cJSON* reply = nullptr;
            cJSON_ArrayForEach(reply, replies) {
                Answer a;
                if (!ReadAnswer(reply, a, error)) {
                    return false;
                }
                entry.answers.push_back(std::move(a));
            }
            scripts.push_back(std::move(entry));
        }
    }
    std::map<std::string, std::vector<std::string>> pools;
    const cJSON* wmac = cJSON_GetObjectItemCaseSensitive(root.get(), "wmacPools");
    if (wmac != nullptr) {
        if (!cJSON_IsObject(wmac)) {
            return Fail(error, "wmacPools must be an object of batches");
        }
        const cJSON* batch = nullptr;
        cJSON_ArrayForEach(batch, wmac) {
            // The pool is created before its texts are read, so a batch with an empty array still
            // exists, and a batch name given twice collects both lists in file order.
            if (!ReadTexts(batch, pools[batch->string], "a wireless-MAC batch", error)) {
                return false;
            }
        }
    }
    std::vector<std::string> serials;
    // Tells an empty list from a missing one. With [] the server answers that it has no serials
    // left; without the member it gives its generic acceptance.
    bool haveSerials = false;
    const cJSON* sn = cJSON_GetObjectItemCaseSensitive(root.get(), "fuselageSerials");
    if (sn != nullptr) {
        if (!ReadTexts(sn, serials, "fuselageSerials", error)) {
            return false;
        }
        haveSerials = true;
    }
    std::vector<std::string> logins;  // user_id, position_id, in turn
    const cJSON* loginPairs = cJSON_GetObjectItemCaseSensitive(root.get(), "logins");
    if (loginPairs != nullptr) {
        if (!cJSON_IsArray(loginPairs)) {
            return Fail(error, "logins must be an array of [user_id, position_id] pairs");
        }
        const cJSON* pair = nullptr;
        cJSON_ArrayForEach(pair, loginPairs) {
            std::vector<std::string> two;
            // Each pair must have exactly two texts, because the flat list is later read in steps
            // of two. [["7","12"],["8","12"]] becomes 7, 12, 8, 12. The message here replaces the
            // one ReadTexts may have set.
            if (!ReadTexts(pair, two, "a login", error) || two.size() != 2) {
                return Fail(error, "logins must be an array of [user_id, position_id] pairs");
            }
            logins.insert(logins.end(), two.begin(), two.end());
        }
    }
    std::vector<Server::Unit> units;
    const cJSON* unitList = cJSON_GetObjectItemCaseSensitive(root.get(), "units");
    if (unitList != nullptr) {
        if (!cJSON_IsArray(unitList)) {
            return Fail(error, "units must be an array");
        }
        const cJSON* item = nullptr;
        cJSON_ArrayForEach(item, unitList) {
            Server::Unit u;
            // The table ties each JSON name to a field of this u, so it must be used before u is
            // moved into units. A new text member needs only a new row.
            const std::pair<const char*, std::string*> texts[] = {
                {"sn", &u.sn},     {"productModel", &u.productModel},
                {"uid", &u.uid},   {"mac", &u.mac},
                {"wmac", &u.wmac}, {"deviceCode", &u.deviceCode}};
            for (const auto& [name, field] : texts) {
                const cJSON* value = cJSON_GetObjectItemCaseSensitive(item, name);
                if (value != nullptr && !cJSON_IsString(value)) {
                    return Fail(error, std::string("a unit's ") + name + " must be a text");
                }
                if (value != nullptr) {
                    *field = value->valuestring;
                }
            }
            const cJSON* token = cJSON_GetObjectItemCaseSensitive(item, "uidAsToken");
            if (token != nullptr && !cJSON_IsBool(token)) {
                return Fail(error, "uidAsToken must be true or false");
            }
            // cJSON_IsTrue is false for a null item, so a missing member means false.
            u.uidAsToken = cJSON_IsTrue(token);
            const cJSON* process = cJSON_GetObjectItemCaseSensitive(item, "process");
            if (process != nullptr && !cJSON_IsObject(process)) {
                return Fail(error, "a unit's process must be an object of texts");
            }
            const cJSON* member = nullptr;
            // The loop does nothing when process is missing. The pairs keep the order of the file,
            // with the member's name first and its text second.
            cJSON_ArrayForEach(member, process) {
                if (!cJSON_IsString(member)) {
                    return Fail(error, "a unit's process must be an object of texts");
                }
                u.process.emplace_back(member->string, member->valuestring);
            }
            // The serial is the one text a unit must have, and an empty sn is refused just like a
            // missing one.
            if (u.sn.empty()) {
                return Fail(error, "a unit needs an sn");
            }
            units.push_back(std::move(u));
        }
    }
    std::string uidKey;
    const cJSON* keyFile = cJSON_GetObjectItemCaseSensitive(root.get(), "uidKeyFile");
    if (keyFile != nullptr) {
        // A key is a small regular file; anything else is refused unread.
        std::error_code ec;
        const std::string path = cJSON_IsString(keyFile) ? keyFile->valuestring : "";
        // The error_code overloads report failure through ec instead of throwing. ec is read last,
        // after file_size has had its chance to set it. A file of exactly 65536 bytes still
        // passes.
        if (path.empty() || !std::filesystem::is_regular_file(path, ec) ||
            std::filesystem::file_size(path, ec) > 65536 || ec) {
            return Fail(error, "uidKeyFile must name a readable private key file");
        }
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        uidKey = text.str();
        // The stream test catches a file that could not be opened, and the empty test one that
        // holds nothing.
        if (!in || uidKey.empty()) {
            return Fail(error, "uidKeyFile must name a readable private key file");
        }
    }
    const cJSON* silent = cJSON_GetObjectItemCaseSensitive(root.get(), "silent");
    if (silent != nullptr && !cJSON_IsBool(silent)) {
        return Fail(error, "silent must be true or false");
    }

    // From here on the server is changed. Script replaces an earlier entry with the same path and
    // method, so of two such routes in a scenario the later one stands.
    for (ScriptEntry& entry : scripts) {
        server.Script(entry.method, entry.path, std::move(entry.answers));
    }
    for (auto& [batch, macs] : pools) {
        server.AddWmacPool(batch, std::move(macs));
    }
    if (haveSerials) {
        server.AddFuselageSerials(std::move(serials));
    }
    for (size_t i = 0; i + 1 < logins.size(); i += 2) {
        server.AcceptLogin(logins[i], logins[i + 1]);
    }
    // The key text is judged only here, by the server, so this step can still fail after the JSON
    // has passed its checks.
    if (!uidKey.empty() && !server.SetUidSigningKey(uidKey)) {
        return Fail(error, "uidKeyFile holds no private key");
    }
    for (Server::Unit& u : units) {
        server.AddUnit(std::move(u));
    }
    // The mode is touched only for true; false or a missing member leaves the server's mode as it
    // is.
    if (cJSON_IsTrue(silent)) {
        server.SetSilent(true);
    }
    // Assigned last, so each return of false leaves the caller's place as it was.
    place = newPlace;
    return true;
}

}  // namespace factorysim

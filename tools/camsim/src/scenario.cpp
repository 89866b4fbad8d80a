// JSON scenarios (see camsim/scenario.h).
#include "camsim/scenario.h"

#include <cjson/cJSON.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "camsim/custom.h"
#include "camsim/factory.h"

namespace camsim {
namespace {

// Lets a unique_ptr free the whole parsed tree on each return path of ApplyScenario.
struct JsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};

// cJSON allocates the text, so it is copied and then released with cJSON_free. A failed print
// gives an empty string.
std::string Print(const cJSON* item) {
    char* text = cJSON_PrintUnformatted(item);
    std::string s = text != nullptr ? text : "";
    cJSON_free(text);
    return s;
}

// The readers String, Number and Bool share one rule: a missing key succeeds and leaves `out` as
// it was, so callers put the default there first. Only a value of the wrong kind gives false, and
// a JSON null counts as wrong.
bool String(const cJSON* object, const char* key, std::string& out) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (item == nullptr) {
        return true;
    }
    if (!cJSON_IsString(item)) {
        return false;
    }
    out = item->valuestring;
    return true;
}

// Both bounds are inclusive. The value stays a double; the callers cast it afterwards, which drops
// a fraction, so the range given here must fit the type they cast to.
bool Number(const cJSON* object, const char* key, double min, double max, double& out) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (item == nullptr) {
        return true;
    }
    if (!cJSON_IsNumber(item) || item->valuedouble < min || item->valuedouble > max) {
        return false;
    }
    out = item->valuedouble;
    return true;
}

bool Bool(const cJSON* object, const char* key, bool& out) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (item == nullptr) {
        return true;
    }
    if (!cJSON_IsBool(item)) {
        return false;
    }
    out = cJSON_IsTrue(item);
    return true;
}

// Binary mode keeps line ends as they are in the file. False means that the file could not be
// opened.
bool ReadWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Fills one scripted reply. Texts go straight into `r`, so after a failure it may be half filled,
// and ParseRoute then drops it.
bool ParseReply(const cJSON* j, Reply& r, std::string& error) {
    // The -1 for closeAfter lies outside its accepted range and marks an absent key, because 0 is
    // a valid setting of its own.
    double status = 200, delay = 0, piece = 0, pause = 0, closeAfter = -1;
    std::string framing = "length";
    if (!cJSON_IsObject(j) || !Number(j, "status", 0, 999, status) ||
        !String(j, "reason", r.reason) || !String(j, "body", r.body) ||
        !String(j, "framing", framing) || !Number(j, "delayMs", 0, 600000, delay) ||
        !Number(j, "pieceBytes", 0, 1 << 30, piece) || !Number(j, "pauseMs", 0, 600000, pause) ||
        !Number(j, "closeAfter", 0, 1 << 30, closeAfter) || !Bool(j, "reset", r.reset)) {
        error = "a reply has a value of the wrong kind";
        return false;
    }
    // "json" replaces a "body" given in the same reply, and its Content-Type comes before the
    // headers listed in the scenario.
    if (const cJSON* json = cJSON_GetObjectItemCaseSensitive(j, "json")) {
        r.body = Print(json);
        r.headers.push_back(Header{"Content-Type", "application/json"});
    }
    if (const cJSON* headers = cJSON_GetObjectItemCaseSensitive(j, "headers")) {
        const cJSON* h = nullptr;
        cJSON_ArrayForEach(h, headers) {
            // Pairs in an array, unlike the members of an object, keep a fixed order and allow the
            // same name twice, for example two Set-Cookie lines.
            if (cJSON_GetArraySize(h) != 2 || !cJSON_IsString(cJSON_GetArrayItem(h, 0)) ||
                !cJSON_IsString(cJSON_GetArrayItem(h, 1))) {
                error = "headers are [name, value] pairs";
                return false;
            }
            r.headers.push_back(Header{cJSON_GetArrayItem(h, 0)->valuestring,
                                       cJSON_GetArrayItem(h, 1)->valuestring});
        }
    }
    if (framing == "length") {
        r.framing = Framing::ContentLength;
    } else if (framing == "chunked") {
        r.framing = Framing::Chunked;
    } else if (framing == "close") {
        r.framing = Framing::Close;
    } else if (framing == "raw") {
        r.framing = Framing::Raw;
    } else {
        error = "unknown framing \"" + framing + "\"";
        return false;
    }
    // Number has already limited these values, so the casts cannot overflow; a status of 200.9
    // becomes 200.
    r.status = static_cast<int>(status);
    r.delayMs = static_cast<int>(delay);
    r.pieceBytes = static_cast<size_t>(piece);
    r.pauseMs = static_cast<int>(pause);
    // Left untouched when the key is absent, so the default of Reply applies.
    if (closeAfter >= 0) {
        r.closeAfter = static_cast<size_t>(closeAfter);
    }
    return true;
}

// Reads one route and hands it to the camera as its last step, so a route with an error adds
// nothing. There are two kinds: a "resource", whose content the camera is given, and a list of
// scripted "replies".
bool ParseRoute(const cJSON* j, Camera& camera, std::string& error) {
    Route route;
    std::string query = "exact";
    if (!cJSON_IsObject(j) || !String(j, "method", route.method) ||
        !String(j, "path", route.path) || !String(j, "query", query) ||
        !Bool(j, "prefix", route.prefix) || !Bool(j, "open", route.open) ||
        !Bool(j, "cycle", route.cycle) || route.path.empty()) {
        error = "a route needs a \"path\" and values of the right kind";
        return false;
    }
    if (query != "exact" && query != "ignore") {
        error = "\"query\" is \"exact\" or \"ignore\"";
        return false;
    }
    route.query = query == "exact" ? QueryMatch::Exact : QueryMatch::Ignore;
    // A resource ends the function here: "replies" is not looked at, and of the route's own
    // settings only the path is passed on. "putResult" has an effect only together with
    // "resource".
    if (const cJSON* resource = cJSON_GetObjectItemCaseSensitive(j, "resource")) {
        const cJSON* put = cJSON_GetObjectItemCaseSensitive(j, "putResult");
        camera.AddJsonResource(route.path, Print(resource),
                               put != nullptr ? Print(put) : std::string(kDefaultPutResult));
        return true;
    }
    const cJSON* replies = cJSON_GetObjectItemCaseSensitive(j, "replies");
    // An empty list is refused as well as a missing one, so each route added below has at least
    // one reply.
    if (!cJSON_IsArray(replies) || cJSON_GetArraySize(replies) == 0) {
        error = "route " + route.path + " needs \"replies\" or a \"resource\"";
        return false;
    }
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, replies) {
        Reply r;
        if (!ParseReply(item, r, error)) {
            // Puts the path in front of the reply's own message, as in: route /a: unknown framing
            // "x".
            error = "route " + route.path + ": " + error;
            return false;
        }
        route.replies.push_back(std::move(r));
    }
    camera.AddRoute(std::move(route));
    return true;
}

// Each mode ends in one SetAuth call. The user and password have a meaning only for "require"; in
// the other modes they are checked for their kind and then ignored.
bool ParseAuth(const cJSON* j, const std::string& baseFolder, Camera& camera, std::string& error) {
    std::string mode = "any", user = "admin", password, passwordFile;
    if (!cJSON_IsObject(j) || !String(j, "mode", mode) || !String(j, "user", user) ||
        !String(j, "password", password) || !String(j, "password_file", passwordFile)) {
        error = "\"auth\" has a value of the wrong kind";
        return false;
    }
    if (mode == "any") {
        camera.SetAuth(AuthPolicy::Any());
    } else if (mode == "empty") {
        camera.SetAuth(AuthPolicy::RequireEmpty());
    } else if (mode == "require") {
        // The file wins over a "password" in the same object. A relative name is taken from
        // `baseFolder`: with "/etc/sim" and "pw.txt" the path is "/etc/sim/pw.txt".
        if (!passwordFile.empty()) {
            const std::string path =
                passwordFile[0] == '/' ? passwordFile : baseFolder + "/" + passwordFile;
            if (!ReadWhole(path, password)) {
                error = "cannot read the password file " + path;
                return false;
            }
            // Editors usually end a file with a line break, which would otherwise become part of
            // the password. "abc\r\n" becomes "abc"; blanks at the end are kept.
            while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) {
                password.pop_back();
            }
        }
        camera.SetAuth(AuthPolicy::Require(user, password));
    } else {
        error = "unknown auth mode \"" + mode + "\"";
        return false;
    }
    return true;
}

// Builds the discovery settings in a local and moves them into `place` last, so an error leaves
// `place.discovery` as it was. The address has no default: it must be present and not empty.
bool ParseDiscovery(const cJSON* j, ScenarioPlace& place, std::string& error) {
    DiscoveryPlace d;
    std::string form = "json";
    double delay = 0, copies = 1;
    if (!cJSON_IsObject(j) || !String(j, "address", d.address) || d.address.empty() ||
        !String(j, "form", form) || !Bool(j, "multicast", d.script.answerMulticast) ||
        !Bool(j, "broadcast", d.script.answerBroadcast) || !Number(j, "delayMs", 0, 60000, delay) ||
        !Number(j, "copies", 1, 1000, copies)) {
        error = "\"discovery\" needs an \"address\" and values of the right kind";
        return false;
    }
    DiscoveryAnswer answer;
    if (form == "json") {
        answer.form = DiscoveryAnswer::Form::Json;
    } else if (form == "text") {
        answer.form = DiscoveryAnswer::Form::KeyValue;
    } else {
        error = "unknown discovery form \"" + form + "\"";
        return false;
    }
    answer.delayMs = static_cast<int>(delay);
    answer.copies = static_cast<int>(copies);
    // The script gets exactly one answer; "copies", from 1 to 1000, is a field of that answer and
    // does not add entries to the list.
    d.script.answers = {answer};
    place.discovery = std::move(d);
    return true;
}

// Two digits make one byte, the high one first: "1F" gives 1 * 16 + 15 = 31. An empty text is
// valid and gives no bytes. After a bad digit `out` holds the bytes decoded so far, so it is of
// use only when the result is true.
bool HexBytes(const std::string& hex, std::string& out) {
    if (hex.size() % 2 != 0) {
        return false;
    }
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int v = 0;
        for (size_t k = i; k < i + 2; ++k) {
            const char c = hex[k];
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0) {
                return false;
            }
            v = v * 16 + d;
        }
        out += static_cast<char>(v);
    }
    return true;
}

// Reads the whole script into a local first and creates the LiveStream only when every value has
// been accepted, so an error leaves both the camera and `place.liveStream` untouched.
bool ParseLiveStream(const cJSON* j, Camera& camera, ScenarioPlace& place, std::string& error) {
    LiveStreamScript s;
    std::string head = "ok", end = "hold";
    double interval = 0, keyStatus = 200;
    if (!String(j, "videoCodec", s.videoCodec) || !String(j, "audioCodec", s.audioCodec) ||
        !String(j, "head", head) || !String(j, "end", end) || !Bool(j, "loop", s.loop) ||
        !Number(j, "intervalMs", 0, 60000, interval) ||
        !Number(j, "keyFrameStatus", 0, 999, keyStatus)) {
        error = "liveStream: a value is not understood";
        return false;
    }
    if (head == "ok") {
        s.head = LiveHead::Ok;
    } else if (head == "notFound") {
        s.head = LiveHead::NotFound;
    } else if (head == "oneEmptyLine") {
        s.head = LiveHead::OneEmptyLine;
    } else if (head == "oversize") {
        s.head = LiveHead::Oversize;
    } else {
        error = "liveStream: unknown head " + head;
        return false;
    }
    if (end == "hold") {
        s.end = LiveEnd::Hold;
    } else if (end == "close") {
        s.end = LiveEnd::Close;
    } else if (end == "reset") {
        s.end = LiveEnd::Reset;
    } else {
        error = "liveStream: unknown end " + end;
        return false;
    }
    s.intervalMs = static_cast<int>(interval);
    if (const cJSON* packets = cJSON_GetObjectItemCaseSensitive(j, "packets")) {
        const cJSON* p = nullptr;
        cJSON_ArrayForEach(p, packets) {
            LivePacket packet;
            // Declared inside the loop so that each packet without a "type" starts from 96 again
            // and does not inherit the type of the packet before it.
            double type = 96;
            std::string hex;
            // A packet without "hex" passes this test, because the empty text decodes to an empty
            // payload.
            if (!Number(p, "type", 0, 127, type) || !String(p, "hex", hex) ||
                !HexBytes(hex, packet.payload)) {
                error = "liveStream: a packet is not understood";
                return false;
            }
            packet.payloadType = static_cast<int>(type);
            s.packets.push_back(std::move(packet));
        }
    }
    // The stream is handed the camera when it is built and is kept alive by `place`, which must
    // therefore be kept for as long as the stream is wanted.
    place.liveStream = std::make_shared<LiveStream>(camera);
    place.liveStream->SetScript(std::move(s));
    place.liveStream->SetKeyFrameReply(static_cast<int>(keyStatus));
    return true;
}

}  // namespace

// Sections are applied one by one while they are read, not collected first. The first error stops
// the work, and what was already applied to the camera or to `place` stays there, so a caller that
// gets false should not go on with that camera.
bool ApplyScenario(const std::string& json, const std::string& baseFolder, Camera& camera,
                   ScenarioPlace& place, std::string& error) {
    // The length is passed explicitly, so the text needs no terminating zero. All the cJSON
    // pointers below point into this tree and are valid only while `root` lives.
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_ParseWithLength(json.data(), json.size()));
    if (root == nullptr || !cJSON_IsObject(root.get())) {
        error = "the scenario is not a JSON object";
        return false;
    }
    const cJSON* j = root.get();
    // Port 0 is accepted and is also the value used when the key is missing.
    double port = 0;
    std::string mode = "normal";
    bool deviceInfo = false;
    if (!String(j, "address", place.address) || !Number(j, "port", 0, 65535, port) ||
        !String(j, "mode", mode) || !Bool(j, "deviceInfo", deviceInfo)) {
        error = "\"address\", \"port\", \"mode\" or \"deviceInfo\" has a value of the wrong kind";
        return false;
    }
    // The range check above makes this cast exact for whole numbers up to 65535.
    place.port = static_cast<uint16_t>(port);
    if (mode == "normal") {
        camera.SetMode(Mode::Normal);
    } else if (mode == "refuse") {
        camera.SetMode(Mode::Refuse);
    } else if (mode == "silent") {
        camera.SetMode(Mode::Silent);
    } else {
        error = "unknown mode \"" + mode + "\"";
        return false;
    }
    if (const cJSON* auth = cJSON_GetObjectItemCaseSensitive(j, "auth")) {
        if (!ParseAuth(auth, baseFolder, camera, error)) {
            return false;
        }
    }
    if (const cJSON* identity = cJSON_GetObjectItemCaseSensitive(j, "identity")) {
        // Starts from a default Identity, so a field left out gets that default and not the value
        // the camera had before; SetIdentity then replaces the whole record.
        Identity id;
        if (!cJSON_IsObject(identity) || !String(identity, "deviceName", id.deviceName) ||
            !String(identity, "deviceId", id.deviceId) ||
            !String(identity, "cloudId", id.cloudId) || !String(identity, "model", id.model) ||
            !String(identity, "mac", id.mac) || !String(identity, "wirelessMac", id.wirelessMac) ||
            !String(identity, "firmware", id.firmware) ||
            !String(identity, "releaseDate", id.releaseDate)) {
            error = "\"identity\" values are texts";
            return false;
        }
        camera.State().SetIdentity(id);
    }
    if (deviceInfo) {
        camera.AddDeviceInfoRoute();
    }
    std::string profile;
    if (!String(j, "profile", profile)) {
        error = "\"profile\" is a text";
        return false;
    }
    // A missing profile and an empty one are treated alike: neither adds anything. Any other
    // unknown name is an error.
    if (profile == "factory") {
        AddFactoryProfile(camera);
    } else if (profile == "custom") {
        // A whole camera for the customisation step: factory requests too.
        AddFactoryProfile(camera);
        AddCustomProfile(camera);
    } else if (!profile.empty()) {
        error = "unknown profile \"" + profile + "\"";
        return false;
    }
    if (const cJSON* live = cJSON_GetObjectItemCaseSensitive(j, "liveStream")) {
        if (!ParseLiveStream(live, camera, place, error)) {
            return false;
        }
    }
    if (const cJSON* discovery = cJSON_GetObjectItemCaseSensitive(j, "discovery")) {
        if (!ParseDiscovery(discovery, place, error)) {
            return false;
        }
    }
    // Routes come after the profiles and are added in the order of the list. When one is faulty,
    // the routes before it have already been added.
    if (const cJSON* routes = cJSON_GetObjectItemCaseSensitive(j, "routes")) {
        const cJSON* route = nullptr;
        cJSON_ArrayForEach(route, routes) {
            if (!ParseRoute(route, camera, error)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace camsim

// The simulated MES (see messim/server.h).
#include "messim/server.h"

#include <cjson/cJSON.h>
#include <strings.h>

#include <cctype>

namespace messim {

namespace {

// Answers the station's form POSTs as the MES, on top of a camsim::Camera that does the
// networking. The constructor sends every request to AnswerRequest, which records it, checks
// method and path, and then chooses a scripted reply, a table result or the default. mutex_ guards
// the path, scripts, tables and recorded requests, so they can be set or read while the server
// runs. This helper is applied to both the configured and the requested path, so a leading slash
// makes no difference.
std::string WithoutSlash(std::string path) {
    if (!path.empty() && path[0] == '/') {
        path.erase(0, 1);
    }
    return path;
}

// A web framework reads a POST body as a form only under the form media
// type (parameters such as "; charset=UTF-8" allowed, case ignored).
bool IsFormType(const std::string& contentType) {
    // Without a ';' find gives npos and the whole value is kept.
    // "Application/X-WWW-Form-Urlencoded ; charset=UTF-8" loses its parameter, then the blank
    // before it, then its capitals, and matches.
    std::string type = contentType.substr(0, contentType.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) {
        type.pop_back();
    }
    for (char& c : type) {
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return type == "application/x-www-form-urlencoded";
}

std::string ReplyBody(const std::string& res, const std::string& msg) {
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "res", res.c_str());
    cJSON_AddStringToObject(root, "msg", msg.c_str());
    char* printed = cJSON_PrintUnformatted(root);
    std::string body = printed;
    cJSON_free(printed);
    cJSON_Delete(root);
    return body;
}

}  // namespace

// Names match by exact case, and the first of several equal names wins. An absent field and an
// empty one look the same to the caller.
std::string MesRequest::Field(std::string_view name) const {
    for (const auto& [key, value] : fields) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

Server::Server() {
    // The handler captures this, so the object must stay where it is while the camera can call it.
    camera_.AddRoute(
        camsim::Route::CatchAll([this](const camsim::Request& request, camsim::CameraState&) {
            return AnswerRequest(request);
        }));
}

Server::~Server() {
    // camera_ is declared first and so destroyed last, after the mutex and maps its handler uses;
    // its threads must end before that.
    Stop();
}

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

void Server::SetPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = WithoutSlash(path);
}

void Server::Script(const std::string& action, std::vector<Answer> answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Scripting an action again starts over at the first reply.
    scripts_[action] = {std::move(answers), 0};
}

void Server::Accept(const std::string& action, const std::string& sn, const std::string& station) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first pair for an action switches it from passing everything to passing only listed
    // pairs.
    accepted_[action].insert({sn, station});
}

std::vector<MesRequest> Server::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

camsim::Reply Server::AnswerRequest(const camsim::Request& request) {
    MesRequest mes;
    mes.method = request.method;
    mes.target = request.target;
    mes.body = request.body;
    mes.hasAuthorization = request.HeaderCount("Authorization") != 0;
    if (const auto type = request.HeaderValue("Content-Type")) {
        mes.contentType = *type;
    }
    if (IsFormType(mes.contentType)) {
        mes.fields = DecodeForm(request.body);
    }
    const std::string path = WithoutSlash(request.target.substr(0, request.target.find('?')));
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the path check, so requests answered with 404 appear in Requests() too.
    requests_.push_back(mes);
    if (request.method != "POST" || path != path_) {
        return camsim::Reply::Text(404, "<html><body>Not Found</body></html>\r\n", "text/html");
    }
    const std::string action = mes.Field("action");
    Answer answer;
    auto scripted = scripts_.find(action);
    if (scripted != scripts_.end() && !scripted->second.first.empty()) {
        auto& [answers, next] = scripted->second;
        // With two answers, next goes 0, 1, 2 and then stays at 2, and the min turns that into
        // index 1, so the last answer repeats. The lock keeps parallel requests from taking the
        // same step.
        answer = answers[std::min(next, answers.size() - 1)];
        if (next < answers.size()) {
            ++next;
        }
    } else if (auto table = accepted_.find(action); table != accepted_.end()) {
        // CheckEmp's table holds (Emp, Station): the worker in place of the camera.
        const std::string subject = mes.Field(action == "CheckEmp" ? "Emp" : "Sn");
        // A missing field counts as "", so it passes only if the table holds such a pair.
        if (table->second.count({subject, mes.Field("Station")}) == 0) {
            answer.res = "NG";
            answer.msg = "\xE4\xB8\x8D\xE5\x9C\xA8\xE6\x9C\xAC\xE7\xAB\x99";  // 不在本站
        }
    } else if (action != "CheckRoute" && action != "Save2NextStation" && action != "BindData" &&
               action != "CheckEmp") {
        // Reached only without a script or table, so a scenario can define actions beyond the four
        // built-in names.
        answer.res = "NG";
        answer.msg = "\xE6\x9C\xAA\xE7\x9F\xA5\xE6\x93\x8D\xE4\xBD\x9C";  // 未知操作
    }
    camsim::Reply reply = camsim::Reply::Text(
        answer.status, answer.raw.empty() ? ReplyBody(answer.res, answer.msg) : answer.raw,
        "application/json");
    // The delay is only handed over here, so mutex_ is not held while it runs.
    reply.delayMs = answer.delayMs;
    if (answer.close) {
        reply.closeAfter = 0;
    }
    return reply;
}

}  // namespace messim

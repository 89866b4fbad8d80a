// messim/server.h - the simulated manufacturing execution system (MES) of
// the production line: a test peer on loopback that takes the station's form
// POSTs on one path and answers each action (CheckRoute, Save2NextStation,
// BindData, CheckEmp) with JSON {"res","msg"}.
//
//   messim::Server mes;
//   mes.SetPath("/api/mes");
//   mes.Accept("CheckRoute", "SN001", "ST-A");   // a table of accepted pairs
//   mes.Script("BindData", {messim::Answer::With(500)});  // or scripted replies
//   mes.Start();                                 // 127.0.0.1, an ephemeral port
//   ... mes.Requests() ...
//
// Promises:
//  (1) Only POST on the configured path (case counts; a leading "/" is
//      optional; the query is ignored) reaches an action; anything else is
//      404. The form body is decoded by its own decoder ("%XX", "+" as a
//      blank), each "&"-separated pair once, and only under the Content-Type
//      application/x-www-form-urlencoded, as a web framework reads a form:
//      without it the request carries no fields (so no action).
//  (2) Every request is logged before it is answered: the raw request in
//      Log(), the decoded fields in Requests().
//  (3) Answer order per action: a scripted reply (in order, the last
//      repeating); else, when the action has a table, PASS for an accepted
//      (Sn, Station) pair ((Emp, Station) for CheckEmp) and NG "不在本站"
//      (UTF-8) for any other; else PASS.
//      An unknown action gets NG "未知操作".
//  (4) Stop() (and the destructor) ends every connection and joins every
//      thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "camsim/camera.h"
#include "camsim/form.h"

namespace messim {

using Fields = camsim::FormFields;

struct Answer {
    int status = 200;
    std::string res = "PASS";
    std::string msg;     // UTF-8
    std::string raw;     // when not empty: the body as it is, instead of {"res","msg"}
    int delayMs = 0;     // silence before the status line
    bool close = false;  // close without answering

    static Answer With(int status, std::string res = "PASS", std::string msg = {},
                       std::string raw = {}) {
        Answer a;
        a.status = status;
        a.res = std::move(res);
        a.msg = std::move(msg);
        a.raw = std::move(raw);
        return a;
    }
};

// One request as the MES read it.
struct MesRequest {
    std::string method;
    std::string target;
    std::string body;
    Fields fields;
    bool hasAuthorization = false;
    std::string contentType;
    std::string Field(std::string_view name) const;  // "" when absent
};

using camsim::DecodeForm;
using camsim::FormDecode;

class Server {
  public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // 0 or an errno value.
    int Start(const std::string& address = "127.0.0.1", uint16_t port = 0);
    void Stop();
    uint16_t Port() const;
    std::string Address() const;

    void SetPath(const std::string& path);
    void Script(const std::string& action, std::vector<Answer> answers);
    void Accept(const std::string& action, const std::string& sn, const std::string& station);

    std::vector<MesRequest> Requests() const;
    camsim::RequestLog& Log() { return camera_.Log(); }

  private:
    camsim::Reply AnswerRequest(const camsim::Request& request);

    camsim::Camera camera_;
    mutable std::mutex mutex_;
    std::string path_ = "api/mes";
    std::map<std::string, std::pair<std::vector<Answer>, size_t>> scripts_;
    std::map<std::string, std::set<std::pair<std::string, std::string>>> accepted_;
    std::vector<MesRequest> requests_;
};

}  // namespace messim

// The session's camera request members: thin calls of the camera request
// core with the session's window index, address and port.
#include "common/camerarequest.h"
#include "common/logfile.h"
#include "session/devtestsession.h"

namespace {

// The main window's camera request: the same core, its lines in the main
// log without a window index. `withCode` false is the request to a given
// host, which logs a send failure without its code and no status line.
int MainWindowRequest(std::string_view host, std::string_view port, std::string_view verb,
                      std::string_view path, std::string_view authorization, std::string_view body,
                      std::string& reply, bool withCode) {
    // The result is 0 only for status 200, and only then is `reply` written; on any other outcome
    // it keeps what the caller had in it. Transport failures give -1, other statuses are returned
    // as they are: a 404 gives 404, and a 204 counts as non-zero too.
    const qvcommon::HttpOutcome out =
        qvcommon::PerformCameraRequest(host, port, verb, path, authorization, body);
    switch (out.phase) {
        // These three phases end without a line from this function; only the send failure below
        // writes one.
        case qvcommon::HttpPhase::NotCreated:
        case qvcommon::HttpPhase::Refused:
        case qvcommon::HttpPhase::ReadFailed:
            return -1;
        case qvcommon::HttpPhase::SendFailed:
            WriteLog(withCode ? "http SendRequest时发生异常，错误码:" + std::to_string(out.error)
                              : std::string("http SendRequest时发生异常"));
            return -1;
        case qvcommon::HttpPhase::Complete:
            break;
    }
    if (out.status != 200) {
        if (withCode) {
            WriteLog("HTTP返回码： " + std::to_string(out.status));
        }
        // A status of 0 must not be passed on, because callers would take the 0 for success; it
        // becomes -1 like a transport failure.
        return out.status == 0 ? -1 : out.status;
    }
    reply = qvcommon::JoinReplyLines(out.body);
    return 0;
}

}  // namespace

// All verb helpers below except HttpGetAlt pass through here, so an installed m_requestFn answers
// for them. It gets verb, path and body, but neither the authorization nor an address, and its
// result is returned unchanged.
int CDevTestSession::HttpRequest(std::string_view verb, std::string_view path,
                                 std::string_view authorization, std::string_view body,
                                 std::string& reply) {
    if (m_requestFn) {
        return m_requestFn(verb, path, body, reply);
    }
    // The address is asked for on every request rather than kept, so a changed device address
    // takes effect with the next call.
    std::string ip, port;
    GetDeviceAddress(ip, port);
    if (InMainWindowMode()) {
        return MainWindowRequest(ip, port, verb, path, authorization, body, reply, true);
    }
    return qvcommon::CameraHttpRequest(m_nWndIndex, ip, port, verb, path, authorization, body,
                                       reply, qvcommon::CameraSendLine::WithCode);
}

int CDevTestSession::HttpGet(std::string_view path, std::string_view authorization,
                             std::string_view body, std::string& reply) {
    return HttpRequest("GET", path, authorization, body, reply);
}

int CDevTestSession::HttpPut(std::string_view path, std::string_view authorization,
                             std::string_view body, std::string& reply) {
    return HttpRequest("PUT", path, authorization, body, reply);
}

int CDevTestSession::HttpPost(std::string_view path, std::string_view authorization,
                              std::string_view body, std::string& reply) {
    return HttpRequest("POST", path, authorization, body, reply);
}

int CDevTestSession::HttpDelete(std::string_view path, std::string_view authorization,
                                std::string_view body, std::string& reply) {
    return HttpRequest("DELETE", path, authorization, body, reply);
}

// For a host other than the session's own device address: GetDeviceAddress is not used and
// m_requestFn is not consulted, so a request made here goes to the network even when a request
// function is installed.
int CDevTestSession::HttpRequestTo(std::string_view verb, std::string_view path,
                                   std::string_view authorization, std::string_view body,
                                   std::string& reply, std::string_view host,
                                   std::string_view port) {
    if (InMainWindowMode()) {
        return MainWindowRequest(host, port, verb, path, authorization, body, reply, false);
    }
    return qvcommon::CameraHttpRequest(m_nWndIndex, host, port, verb, path, authorization, body,
                                       reply, qvcommon::CameraSendLine::WithoutCode);
}

// Host and port come last here and in HttpRequestTo, after the reply, but first in the request
// core. All of them are string views, so a swapped pair would still compile.
int CDevTestSession::HttpGetAlt(std::string_view path, std::string_view authorization,
                                std::string_view body, std::string& reply, std::string_view host,
                                std::string_view port) {
    return HttpRequestTo("GET", path, authorization, body, reply, host, port);
}

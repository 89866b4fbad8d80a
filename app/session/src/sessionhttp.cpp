// The session's camera request members: thin calls of the camera request
// core with the session's window index, address and port.
#include "common/camerarequest.h"
#include "session/devtestsession.h"

int CDevTestSession::HttpRequest(std::string_view verb, std::string_view path,
                                 std::string_view authorization, std::string_view body,
                                 std::string& reply) {
    if (m_requestFn) {
        return m_requestFn(verb, path, body, reply);
    }
    std::string ip, port;
    GetDeviceAddress(ip, port);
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

int CDevTestSession::HttpRequestTo(std::string_view verb, std::string_view path,
                                   std::string_view authorization, std::string_view body,
                                   std::string& reply, std::string_view host,
                                   std::string_view port) {
    return qvcommon::CameraHttpRequest(m_nWndIndex, host, port, verb, path, authorization, body,
                                       reply, qvcommon::CameraSendLine::WithoutCode);
}

int CDevTestSession::HttpGetAlt(std::string_view path, std::string_view authorization,
                                std::string_view body, std::string& reply, std::string_view host,
                                std::string_view port) {
    return HttpRequestTo("GET", path, authorization, body, reply, host, port);
}
